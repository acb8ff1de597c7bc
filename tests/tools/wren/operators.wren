// Operator methods, subscripts, prefix operators and precedence.
class Vec {
  construct new(x, y) {
    _x = x
    _y = y
  }
  x { _x }
  y { _y }
  +(o) { Vec.new(_x + o.x, _y + o.y) }
  -(o) { Vec.new(_x - o.x, _y - o.y) }
  *(k) { Vec.new(_x * k, _y * k) }
  - { Vec.new(-_x, -_y) }
  ==(o) { o is Vec && _x == o.x && _y == o.y }
  [i] { i == 0 ? _x : _y }
  [i]=(v) {
    if (i == 0) {
      _x = v
    } else {
      _y = v
    }
  }
  toString { "<%(_x), %(_y)>" }
}

var a = Vec.new(1, 2)
var b = Vec.new(3, 5)
System.print(a + b) // expect: <4, 7>
System.print(b - a * 2) // expect: <1, 1>
System.print(-a) // expect: <-1, -2>
System.print(a == Vec.new(1, 2)) // expect: true
System.print(a != b) // expect: true
a[1] = 9
System.print(a[1]) // expect: 9
System.print(a) // expect: <1, 9>

System.print(1 + 2 * 3 - 4 / 2) // expect: 5
System.print((1 + 2) * 3) // expect: 9
System.print(7 % 3) // expect: 1
System.print(-2.abs) // expect: -2
System.print(!true) // expect: false
System.print(1 < 2 && 2 <= 2) // expect: true
System.print(5 & 3) // expect: 1
System.print(5 | 3) // expect: 7
System.print(5 ^ 3) // expect: 6
System.print(1 << 4) // expect: 16
System.print(~0) // expect: 4294967295
System.print(false || null) // expect: null
System.print(1 && 2) // expect: 2
System.print(null && 2) // expect: null
System.print(true ? "yes" : "no") // expect: yes
System.print(0 ? "zero is true" : "zero is false") // expect: zero is true
System.print(1 == 1 ? (2 == 3 ? "a" : "b") : "c") // expect: b
System.print(-3 * 2) // expect: -6
System.print(2 - -3) // expect: 5
System.print(-0) // expect: -0
System.print([1, 2, 3][-1]) // expect: 3
System.print(-2.abs + 1) // expect: -1
