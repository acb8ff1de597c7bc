// A bundle whose module body never ends.
class Looping {
  construct new() {}
  controls { [] }
  update(dt, settings) {}
  draw() {}
  reset() {}
}
var n = 0
while (true) n = n + 1
var sim = Looping.new()
