// Functions, closures and shared upvalues.
var add = Fn.new {|a, b| a + b }
System.print(add.call(2, 3)) // expect: 5
System.print(add.arity) // expect: 2

var makeCounter = Fn.new {
  var n = 0
  return Fn.new {
    n = n + 1
    return n
  }
}
var c1 = makeCounter.call()
var c2 = makeCounter.call()
c1.call()
c1.call()
System.print(c1.call()) // expect: 3
System.print(c2.call()) // expect: 1

// Two closures over one variable share it.
var getter
var setter
{
  var shared = "old"
  getter = Fn.new { shared }
  setter = Fn.new {|v| shared = v }
}
setter.call("new")
System.print(getter.call()) // expect: new

// Each loop iteration gets its own variable.
var fns = []
for (i in 1..3) fns.add(Fn.new { i * 10 })
System.print(fns.map {|f| f.call() }.toList) // expect: [10, 20, 30]

// Recursion through a module variable (declared first: it cannot be used in its own initializer).
var fib
fib = Fn.new {|n| n < 2 ? n : fib.call(n - 1) + fib.call(n - 2) }
System.print(fib.call(15)) // expect: 610

// Closures inside methods see `this` and fields.
class Box {
  construct new(v) { _v = v }
  adder() { Fn.new {|x| _v + x + this.bonus } }
  bonus { 100 }
}
System.print(Box.new(1).adder().call(2)) // expect: 103

// A block argument after a method name.
class Runner {
  static twice(f) {
    f.call()
    f.call()
  }
}
var hits = 0
Runner.twice { hits = hits + 1 }
System.print(hits) // expect: 2
