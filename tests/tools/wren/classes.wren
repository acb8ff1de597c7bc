// Classes, inheritance, super, constructors, fields, static members, getters and setters.
class Shape {
  construct new(name) {
    _name = name
    __count = Shape.count + 1
  }
  static count { __count == null ? 0 : __count }
  name { _name }
  name=(value) { _name = value }
  area { 0 }
  describe() { "%(name) with area %(area)" }
  toString { "Shape(%(_name))" }
}

class Rect is Shape {
  construct new(w, h) {
    super("rect")
    _w = w
    _h = h
  }
  area { _w * _h }
  describe() { "a " + super.describe() }
}

class Square is Rect {
  construct new(s) {
    super(s, s)
    name = "square"
  }
}

var r = Rect.new(2, 3)
System.print(r.describe()) // expect: a rect with area 6
var s = Square.new(4)
System.print(s.describe()) // expect: a square with area 16
System.print(Shape.count) // expect: 2
System.print(s is Rect) // expect: true
System.print(s is Shape) // expect: true
System.print(r is Square) // expect: false
System.print(s.type) // expect: Square
System.print(Square.supertype) // expect: Rect
System.print(r) // expect: Shape(rect)
s.name = "box"
System.print(s.name) // expect: box

class Plain {
  construct new() {}
}
System.print(Plain.new()) // expect: instance of Plain
class Counter {
  construct new() { _n = 0 }
  construct startingAt(n) { _n = n }
  next() {
    _n = _n + 1
    return _n
  }
}
var c = Counter.startingAt(10)
c.next()
System.print(c.next()) // expect: 12
System.print(Counter.new().next()) // expect: 1
