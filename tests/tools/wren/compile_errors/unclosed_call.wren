System.print(1
var x = 2 // expect compile error: Expect
