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
