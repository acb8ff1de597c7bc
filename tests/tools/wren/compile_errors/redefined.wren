var a = 1
var a = 2 // expect compile error: Module variable is already defined.
