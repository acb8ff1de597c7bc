var f = Fn.new {
  System.print("one")
  System.print("two") } // expect compile error: Error at '}': Expect newline after statement.
