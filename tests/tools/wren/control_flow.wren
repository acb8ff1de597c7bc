// if / else, while, for, break, continue, return.
var i = 0
while (i < 10) {
  i = i + 1
  if (i % 2 == 0) continue
  if (i > 7) break
  System.write(i)
}
System.print() // expect: 1357

for (x in [1, 2, 3]) {
  if (x == 2) {
    System.print("two")
  } else if (x == 3) {
    System.print("three")
  } else {
    System.print("one")
  }
}
// expect: one
// expect: two
// expect: three

var total = 0
for (n in 1...5) total = total + n
System.print(total) // expect: 10

for (n in 3..1) System.write(n)
System.print() // expect: 321

class Finder {
  static first(list, f) {
    for (e in list) {
      if (f.call(e)) return e
    }
    return null
  }
}
System.print(Finder.first([3, 8, 12], Fn.new {|v| v > 5 })) // expect: 8
System.print(Finder.first([], Fn.new {|v| true })) // expect: null

// break out of nested loops only leaves the inner one
var pairs = 0
for (a in 0..2) {
  for (b in 0..2) {
    if (b > a) break
    pairs = pairs + 1
  }
}
System.print(pairs) // expect: 6

// a loop variable captured after continue keeps its value
var kept = []
for (k in 1..4) {
  var doubled = k * 2
  if (k == 2) continue
  kept.add(Fn.new { doubled })
}
System.print(kept.map {|f| f.call() }.toList) // expect: [2, 6, 8]

if (null) System.print("no") else System.print("null is false") // expect: null is false

// A body may start on the line after its condition.
if (true)
  System.print("next line") // expect: next line
else
  System.print("not this")
for (n in [7])
  System.print(n) // expect: 7
