// Upvalues across several levels, local classes, super and setters inside closures.
var outer = Fn.new {
  var a = 1
  var middle = Fn.new {
    var b = 10
    return Fn.new {
      a = a + 1
      b = b + 1
      return a + b
    }
  }
  return middle.call()
}
var inner = outer.call()
inner.call()
System.print(inner.call()) // expect: 15

// A local class's methods cannot see the function's locals; the constructor takes them.
var makeClass = Fn.new {|greeting|
  class Local {
    construct new(greeting) { _greeting = greeting }
    greet(name) { _greeting + ", " + name }
  }
  return Local.new(greeting)
}
System.print(makeClass.call("hello").greet("you")) // expect: hello, you

class Base {
  construct new() { _log = [] }
  log { _log }
  note(s) { _log.add(s) }
  label { "base" }
  label=(v) { note("set " + v) }
}
class Derived is Base {
  construct new() { super() }
  label { "derived/" + super.label }
  later() { Fn.new { super.note("from closure") } }
  setLater() { Fn.new { label = "x" } }
}
var d = Derived.new()
d.later().call()
d.setLater().call()
System.print(d.label) // expect: derived/base
System.print(d.log) // expect: [from closure, set x]

class Grid {
  construct new(w, h) {
    _w = w
    _cells = List.filled(w * h, 0)
  }
  [x, y] { _cells[y * _w + x] }
  [x, y]=(v) { _cells[y * _w + x] = v }
}
var g = Grid.new(3, 2)
g[2, 1] = 7
System.print(g[2, 1]) // expect: 7

var nested = [[1, 2], [3, 4]]
nested[1][0] = 30
System.print(nested) // expect: [[1, 2], [30, 4]]

var m = {
  "one": 1,
  "two": 2,
}
System.print(m.count) // expect: 2
System.print("%(m["one"] + m["two"]) and %("(paren)")") // expect: 3 and (paren)
System.print("\x41\U0001F600") // expect: A😀

class Stats {
  static count { __count == null ? 0 : __count }
  static bump() { __count = count + 1 }
  static twice() {
    this.bump()
    bump()
  }
}
Stats.twice()
System.print(Stats.count) // expect: 2

var fns = []
var k = 0
while (k < 3) {
  var captured = k
  fns.add(Fn.new { captured })
  k = k + 1
}
System.print(fns.map {|f| f.call() }.toList) // expect: [0, 1, 2]
System.print(!fns.isEmpty) // expect: true
System.print(3 is Num == true) // expect: true
var depth
depth = Fn.new {|n| n == 0 ? 0 : 1 + depth.call(n - 1) }
System.print(depth.call(2000)) // expect: 2000
