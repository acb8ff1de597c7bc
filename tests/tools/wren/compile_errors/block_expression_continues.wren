// A body that starts on the line of '{' is one expression: it cannot go on after a newline.
var f = Fn.new { System.print("one") // expect compile error: Error at newline: Expect '}' at end of block.
  System.print("two")
}
