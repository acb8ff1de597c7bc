// Pendulum: θ'' = −(g/L) sin θ integrated in small steps (fourth-order Runge–Kutta), so the
// swing is the real one, not the small-angle sketch. The period is measured from successive
// crossings of the lowest point and shown beside 2π√(L/g). The bob's mass changes nothing.
import "kit" for Kit, Drawing

class Pendulum {
  construct new() {
    _length = 1
    _g = 9.81
    _amplitude = 5
    _mass = 1
    reset()
  }

  controls {
    return [
      {"kind": "slider", "key": "length", "label": "Length (L)", "min": 0.2, "max": 2, "unit": " m", "default": 1},
      {"kind": "slider", "key": "g", "label": "Gravity (g)", "min": 1.6, "max": 25, "unit": " m/s²", "default": 9.81},
      {"kind": "slider", "key": "amplitude", "label": "Release angle", "min": 2, "max": 60, "unit": "°", "default": 5},
      {"kind": "slider", "key": "mass", "label": "Bob mass", "min": 0.1, "max": 5, "unit": " kg", "default": 1}
    ]
  }

  reset() {
    _theta = _amplitude * Num.pi / 180
    _omega = 0
    _time = 0
    _lastCrossing = null
    _period = null
  }

  accel(theta) { -(_g / _length) * theta.sin }

  step(h) {
    var k1t = _omega
    var k1w = accel(_theta)
    var k2t = _omega + 0.5 * h * k1w
    var k2w = accel(_theta + 0.5 * h * k1t)
    var k3t = _omega + 0.5 * h * k2w
    var k3w = accel(_theta + 0.5 * h * k2t)
    var k4t = _omega + h * k3w
    var k4w = accel(_theta + h * k3t)
    var before = _theta
    _theta = _theta + h / 6 * (k1t + 2 * k2t + 2 * k3t + k4t)
    _omega = _omega + h / 6 * (k1w + 2 * k2w + 2 * k3w + k4w)
    _time = _time + h
    // A crossing of the lowest point moving the positive way: one full period since the last.
    if (before < 0 && _theta >= 0) {
      var at = _time - h * _theta / (_theta - before)
      if (_lastCrossing != null) _period = at - _lastCrossing
      _lastCrossing = at
    }
  }

  update(dt, settings) {
    var amp = Kit.num(settings, "amplitude", 5)
    var len = Kit.num(settings, "length", 1)
    var g = Kit.num(settings, "g", 9.81)
    _mass = Kit.num(settings, "mass", 1)
    var changed = amp != _amplitude || len != _length || g != _g
    _amplitude = amp
    _length = Kit.clamp(len, 0.05, 10)
    _g = Kit.clamp(g, 0.1, 100)
    if (changed) reset()
    var n = 20
    for (i in 1..n) step(dt / n)
  }

  formula { 2 * Num.pi * (_length / _g).sqrt }

  draw() {
    var px = 200
    var py = 40
    var k = 140
    var bx = px + _length * k * _theta.sin
    var by = py + _length * k * _theta.cos
    Kit.box(150, 32, 100, 8, "#8a94a6")
    Kit.dashed(px, py, px, py + _length * k + 20, "#b8c2d2", 1)
    Kit.line(px, py, bx, by, Kit.ink, 2)
    var r = 6 + 5 * _mass.cbrt
    Kit.dot(bx, by, r, Kit.accent)
    Kit.ring(bx, by, r, "#a8641a", 1.5)
    Kit.text(12, 300, "Formula 2π√(L/g) = %(Kit.fixed(formula, 3)) s", 12, Kit.muted)
    var measured = _period == null ? "measuring…" : "%(Kit.fixed(_period, 3)) s"
    Kit.bold(12, 320, "Measured period = %(measured)", 13, Kit.ink)
    Kit.text(12, 10, "θ = %(Kit.fixed(_theta * 180 / Num.pi, 1))°", 12, Kit.muted)
  }

  status {
    if (_period == null) return {"message": "Timing one full swing…", "kind": "info"}
    var diff = (_period - formula) / formula * 100
    return {"message": "Measured %(Kit.fixed(_period, 3)) s against 2π√(L/g) = %(Kit.fixed(formula, 3)) s (%(Kit.fixed(diff, 1)) \%); the %(Kit.fixed(_mass, 1)) kg bob makes no difference.", "kind": "info"}
  }

  readings { {"period": _period, "formula": formula, "theta": _theta, "time": _time} }
}

var sim = Pendulum.new()
