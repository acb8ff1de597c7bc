// Lower-case module variables must be defined before any use, even one inside a function.
var show = Fn.new { System.print(total) }

var total = 3 // expect compile error: Variable 'total' referenced before this definition (first use at line 2).
