var f = Fn.new {
  break // expect compile error: Cannot use 'break' outside of a loop.
}
