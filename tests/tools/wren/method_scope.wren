// A method sees its own locals and parameters, the module's variables and the methods of
// `this`, but not the locals of the code around its class: a bare lower-case name there is a
// call on `this`, and any other name is the module variable.
var Label = "module"
{
  var name = "outer local"
  var kind = "outer local"
  var Label = "outer local"
  class Greeter {
    construct new() {}
    name { "instance method" }
    greet { name }
    label { Label }
    later { Fn.new { name } }
    static kind { "static method" }
    static describe { kind }
  }
  System.print(Greeter.new().greet) // expect: instance method
  System.print(Greeter.new().later.call()) // expect: instance method
  System.print(Greeter.describe) // expect: static method
  System.print(Greeter.new().label) // expect: module
  System.print(name) // expect: outer local
}

// Blocks and functions inside a method still close over the method's own locals.
class Counter {
  construct new() {}
  count(n) {
    var total = 0
    var add = Fn.new {|i| total = total + i }
    for (i in 1..n) add.call(i)
    return total
  }
}
System.print(Counter.new().count(4)) // expect: 10

// Conditionals nest in the else-branch without parentheses, in the then-branch with them.
System.print(false ? 1 : true ? 2 : 3) // expect: 2
System.print(true ? (false ? 1 : 2) : 3) // expect: 2

// Sixty-four characters is the longest method name.
class Long {
  construct new() {}
  abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd { 64 }
}
System.print(Long.new().abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcd) // expect: 64

// Upper-case names may still be used before their definition.
var make = Fn.new { Later.new().value }
class Later {
  construct new() {}
  value { "defined later" }
}
System.print(make.call()) // expect: defined later
System.print(0x7fffffffffffffff) // expect: 9.2233720368548e+18
