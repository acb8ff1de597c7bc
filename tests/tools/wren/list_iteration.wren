// The List iteration protocol called directly and through for loops, including iterators a
// loop never makes.
var list = ["a", "b", "c"]
System.print(list.iterate(null)) // expect: 0
System.print(list.iterate(0)) // expect: 1
System.print(list.iterate(2)) // expect: false
System.print(list.iterate(3)) // expect: false
System.print(list.iterate(-1)) // expect: false
System.print(list.iteratorValue(2)) // expect: c
System.print([].iterate(null)) // expect: false
var seen = ""
for (x in list) seen = seen + x
System.print(seen) // expect: abc
// A list that grows while it is walked is walked to its new end.
var grow = [1, 2]
var total = 0
for (n in grow) {
  if (n < 4) grow.add(n + 2)
  total = total + n
}
System.print(total) // expect: 15
list.iteratorValue(1.5) // expect runtime error: Iterator must be an integer.
