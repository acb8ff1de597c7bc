// A sample experiment: a pendulum with a length slider and a damping switch. It declares the
// Drawing class itself, so it is compiled on its own (no drawing runtime linked).
foreign class Drawing {
  foreign static line(x1, y1, x2, y2, color, width)
  foreign static circle(x, y, radius, color, style, width)
}

class Pendulum {
  construct new() { reset() }

  controls {
    return [
      {"kind": "slider", "key": "length", "label": "Length", "min": 50, "max": 300, "unit": "px", "default": 150},
      {"kind": "toggle", "key": "damping", "label": "Damping", "default": false}
    ]
  }

  reset() {
    _angle = 0.8
    _velocity = 0
    _length = 150
  }

  update(dt, settings) {
    var length = settings["length"]
    if (length is Num) _length = length
    var acceleration = -980 / _length * _angle.sin
    _velocity = _velocity + acceleration * dt
    if (settings["damping"] == true) _velocity = _velocity * (1 - 0.5 * dt)
    _angle = _angle + _velocity * dt
  }

  draw() {
    var x = 180 + _length * _angle.sin
    var y = 40 + _length * _angle.cos
    Drawing.line(180, 40, x, y, "#333333", 2)
    Drawing.circle(x, y, 14, "#e07a1f", "fill", 0)
  }

  status {
    var degrees = (_angle * 180 / Num.pi).round
    return {"message": "angle %(degrees)°", "kind": "info"}
  }
}

var sim = Pendulum.new()
