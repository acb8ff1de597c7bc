// A sim that exercises every corner of the protocol; setMode(_) picks what its members answer.
foreign class Drawing {
  foreign static circle(x, y, radius, color, style, width)
  foreign static rect(x, y, w, h, color, style, width)
}

class Probe {
  construct new() {
    _mode = "normal"
    _seen = null
    _resets = 0
    _pointers = []
  }

  setMode(mode) { _mode = mode }

  controls {
    if (_mode == "controlsThrow") Fiber.abort("no controls today")
    if (_mode == "controlsMap") return {"kind": "slider"}
    return [
      7,
      {"kind": "choice", "key": "metal", "label": "Metal", "options": ["Cs", 3, "Zn"]},
      {"kind": "choice", "key": "pick", "options": ["a", "b"], "default": "b"},
      {"kind": "choice", "key": "pickNum", "options": ["a", "b"], "default": 2},
      {"kind": "toggle", "key": "lamp", "default": 1},
      {"kind": "toggle", "key": "pump", "default": true},
      {"key": "bare"},
      "not a control",
      {"kind": "number", "key": "mass", "label": 5, "min": 0, "max": 100, "unit": " g", "default": 50},
      {"kind": "dial", "key": "dial", "min": "low", "max": 9, "default": "high"}
    ]
  }

  update(dt, settings) {
    _seen = settings
    _dt = dt
    if (settings["loop"] == true) {
      var n = 0
      while (true) n = n + 1
    }
  }

  draw() {
    Drawing.circle(10, 20, 5, "#ff0000", "fill", 0)
    Drawing.rect(0, 0, 40, 30, "#00ff00", "stroke", 2)
    if (_mode == "drawFails") Fiber.abort("draw broke")
    Drawing.circle(50, 50, 5, "#0000ff", "fill", 0)
  }

  reset() { _resets = _resets + 1 }

  pointer(kind, x, y) { _pointers.add([kind, x, y]) }

  status {
    if (_mode == "statusText") return "just a string"
    if (_mode == "statusBare") return {"message": "no kind"}
    return {"message": "resets %(_resets)", "kind": "right"}
  }

  machine {
    if (_mode == "deep") {
      var v = "leaf"
      for (i in 1..14) v = [v]
      return v
    }
    if (_mode == "declText") return "a text"
    return {"seen": _seen, "dt": _dt, "resets": _resets, "pointers": _pointers, 1: "number key", "nothing": null}
  }
}

// Another class answering members the sim lacks: a probe of the sim must not find them.
class Other {
  pointer(a, b, c) {}
  zap() {}
}

var sim = Probe.new()
