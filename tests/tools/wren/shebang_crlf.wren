#!/usr/bin/env wren
System.print("crlf ok") // expect: crlf ok
var a = 1 +
  1
System.print(a) // expect: 2
