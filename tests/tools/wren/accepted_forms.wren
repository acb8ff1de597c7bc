// Forms at the edges of what Wren accepts, beside the ones it rejects in compile_errors/.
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

// The largest hexadecimal literal is the largest signed 64-bit integer.
System.print(0x7fffffffffffffff) // expect: 9.2233720368548e+18
System.print(1.7976931348623157e308) // expect: 1.7976931348623e+308

// A function recurses through a module variable declared before it.
var countdown
countdown = Fn.new {|n| n == 0 ? "done" : countdown.call(n - 1) }
System.print(countdown.call(3)) // expect: done

// Bodies of one line, and a body on several lines that closes on its own line.
var one = Fn.new {|x| x * 2 }
var several = Fn.new {|x|
  var y = x + 1
  return y * 2
}
System.print(one.call(2) + several.call(2)) // expect: 10
