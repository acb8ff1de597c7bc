// A class declaration that runs more than once (inside a function) makes a new class each
// time; each keeps its own fields, getters, setters and super calls. Its methods cannot see the
// function's locals (there `tag` is the getter), so the function's factory passes the tag in.
class Point {
  construct new(x) { _x = x }
  x { _x }
  describe() { "point %(_x)" }
}

class Pair {
  construct new(x) {
    _first = "first"
    _second = x
  }
  x { _second }
  describe() { "pair %(_first) %(_second)" }
}

var make = Fn.new {|base, tag|
  class Tagged is base {
    construct new(x, tag) {
      super(x)
      _tag = tag
    }
    tag { _tag }
    tag=(value) { _tag = value }
    describe() { super.describe() + " tagged " + _tag + " (" + tag + ")" }
    closure() { Fn.new { _tag + "!" } }
  }
  return Fn.new {|x| Tagged.new(x, tag) }
}

var A = make.call(Point, "a")
var B = make.call(Pair, "b")
var C = make.call(Point, "c")
var a = A.call(1)
var b = B.call(2)
var c = C.call(3)
System.print(a.describe()) // expect: point 1 tagged a (a)
System.print(b.describe()) // expect: pair first 2 tagged b (b)
System.print(c.describe()) // expect: point 3 tagged c (c)
b.tag = "bb"
System.print(b.tag) // expect: bb
System.print(b.x) // expect: 2
System.print(a.closure().call()) // expect: a!
System.print(b.closure().call()) // expect: bb!
System.print(a.type == c.type) // expect: false
System.print(a is Point && c is Point) // expect: true
