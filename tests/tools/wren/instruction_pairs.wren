// Shapes the VM runs as one step (a field then a return or a module variable, a module
// variable then a comparison and branch, a local then a call), reached through subclasses
// whose fields follow inherited ones, and with operands that are not numbers.
var FORWARD = 1
var NAME = "b"

class Base {
  construct new(a) { _a = a }
  a { _a }
}

class Pair is Base {
  construct new(a, b, direction) {
    super(a)
    _b = b
    _direction = direction
  }
  direction { _direction }
  chosen { _direction == FORWARD ? _b : a }
  other { _direction != FORWARD ? _b : a }
  isForward { _direction == FORWARD }
  named(name) { name == NAME ? _b : null }
  twice(x) { x.count + x.count }
}

// Fields are the declaring class's own: Deeper's follow Pair's and Base's.
class Deeper is Pair {
  construct new(a, b, direction, c, d) {
    super(a, b, direction)
    _c = c
    _d = d
  }
  c { _c }
  last { direction == FORWARD ? _c : _d }
  dIsForward { _d == FORWARD }
  ownDirection { _direction }
}

var p = Pair.new("a1", "b1", 1)
var q = Pair.new("a2", "b2", 0)
System.print([p.chosen, p.other, p.isForward]) // expect: [b1, a1, true]
System.print([q.chosen, q.other, q.isForward]) // expect: [a2, b2, false]
System.print([p.named("b"), p.named("x")]) // expect: [b1, null]
System.print(p.twice([1, 2, 3])) // expect: 6
System.print(p.twice("abcd")) // expect: 8

var d = Deeper.new("a3", "b3", 1, "c3", 1)
System.print([d.a, d.chosen, d.c, d.last, d.dIsForward]) // expect: [a3, b3, c3, c3, true]
var e = Deeper.new("a4", "b4", 0, "c4", "d4")
System.print([e.chosen, e.last, e.direction, e.dIsForward]) // expect: [a4, d4, 0, false]
System.print(e.ownDirection) // expect: null

// A direction that is not a number compares through Object's == and != instead.
var s = Pair.new("a5", "b5", "forward")
System.print([s.chosen, s.other, s.isForward]) // expect: [a5, b5, false]
FORWARD = "forward"
System.print([s.chosen, s.other, s.isForward]) // expect: [b5, a5, true]

// A comparison whose left side is not a number makes the call, which fails as it should.
class Box {
  construct new() {}
  less(limit) { this < limit ? "yes" : "no" }
}
Box.new().less(3) // expect runtime error: Box does not implement '<(_)'.
