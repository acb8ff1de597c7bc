// An interactive sim that declares no machine: one slider.
class Slider {
  construct new() {}
  controls { [{"kind": "slider", "key": "x", "label": "x", "min": 0, "max": 1, "default": 0.5}] }
  update(dt, settings) {}
  draw() {}
  reset() {}
}
var sim = Slider.new()
