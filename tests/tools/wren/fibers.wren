// Scripts do not create fibers on this VM: only Fiber.abort, error and isDone exist, so a
// generator is written as an object with iterate/iteratorValue instead.
class Countdown is Sequence {
  construct new(from) { _from = from }
  iterate(i) {
    if (i == null) return _from > 0 ? _from : false
    return i > 1 ? i - 1 : false
  }
  iteratorValue(i) { i }
}
System.print(Countdown.new(3).toList) // expect: [3, 2, 1]
System.print(Countdown.new(4).map {|n| n * n }.where {|n| n % 2 == 0 }.toList) // expect: [16, 4]
Fiber.abort(null)
System.print("abort(null) goes on") // expect: abort(null) goes on
Fiber.new { 1 } // expect runtime error: Fiber metaclass does not implement 'new(_)'.
