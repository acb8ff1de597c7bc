// A sim whose update fails on every frame.
class Failing {
  construct new() {}
  controls { [] }
  update(dt, settings) { Fiber.abort("update failed") }
  draw() {}
  reset() {}
}
var sim = Failing.new()
