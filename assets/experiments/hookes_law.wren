// Hooke's law: a mass on a spring of stiffness k. Pulling it down stretches the spring by x and
// the force F = kx is plotted against x as you go; let go and the mass oscillates with period
// T = 2π√(m/k). Weight hangs it at its equilibrium x₀ = mg/k.
import "kit" for Kit, Drawing

class Hooke {
  construct new() {
    _k = 40
    _m = 0.5
    _g = 9.81
    reset()
  }

  controls {
    return [
      {"kind": "slider", "key": "k", "label": "Spring constant (k)", "min": 10, "max": 100, "unit": " N/m", "default": 40},
      {"kind": "slider", "key": "mass", "label": "Mass", "min": 0.1, "max": 2, "unit": " kg", "default": 0.5}
    ]
  }

  reset() {
    _x = _m * _g / _k
    _v = 0
    _holding = false
    _points = []
    _time = 0
    _lastCross = null
    _period = null
  }

  equilibrium { _m * _g / _k }
  formula { 2 * Num.pi * (_m / _k).sqrt }

  update(dt, settings) {
    var k = Kit.clamp(Kit.num(settings, "k", 40), 1, 1000)
    var m = Kit.clamp(Kit.num(settings, "mass", 0.5), 0.01, 100)
    if (k != _k || m != _m) {
      _k = k
      _m = m
      reset()
    }
    if (_holding) return
    var n = 20
    var h = dt / n
    for (i in 1..n) {
      var before = _x - equilibrium
      // Semi-implicit Euler: m x'' = mg − kx (x measured downwards from the spring's natural length).
      _v = _v + (_g - _k / _m * _x) * h
      _x = _x + _v * h
      _time = _time + h
      var after = _x - equilibrium
      if (before < 0 && after >= 0) {
        var at = _time - h * after / (after - before)
        if (_lastCross != null) _period = at - _lastCross
        _lastCross = at
      }
    }
  }

  // Screen: the spring hangs from y = 30; 400 px a metre.
  pointer(kind, px, py) {
    var massY = 30 + 60 + _x * 400
    if (kind == 0) {
      if ((px - 120).abs < 40 && (py - massY).abs < 40) _holding = true
      return
    }
    if (!_holding) return
    _x = Kit.clamp((py - 90) / 400, 0, 0.55)
    _v = 0
    _points.add([_x, _k * _x])
    if (_points.count > 200) _points.removeAt(0)
    if (kind == 2) {
      _holding = false
      _time = 0
      _lastCross = null
      _period = null
    }
  }

  draw() {
    Kit.box(60, 22, 120, 8, "#8a94a6")
    var top = 30
    var bottom = 30 + 60 + _x * 400
    var coils = 14
    var last = [120, top]
    for (i in 1..coils) {
      var y = top + (bottom - top - 20) * i / coils
      var x = i == coils ? 120 : (i % 2 == 0 ? 108 : 132)
      Kit.line(last[0], last[1], x, y, Kit.ink, 1.6)
      last = [x, y]
    }
    Kit.line(last[0], last[1], 120, bottom - 20, Kit.ink, 1.6)
    Kit.box(96, bottom - 20, 48, 40, Kit.accentInk)
    Kit.text(104, bottom - 8, "%(Kit.fixed(_m, 1)) kg", 11, "#ffffff")
    // F against x.
    // The graph leaves room under it for the readings, clear of the hint along the bottom.
    Kit.axes(220, 250, 170, 210, "x / m", "F / N")
    var xs = 170 / 0.6
    var fs = 210 / 60
    Kit.dashed(220, 250, 220 + 0.6 * xs, 250 - (_k * 0.6).min(60) * fs, "#b8c2d2", 1)
    for (p in _points) Kit.dot(220 + p[0] * xs, 250 - p[1].min(60) * fs, 2, Kit.blue)
    Kit.text(200, 276, "F = kx = %(Kit.fixed(_k * _x, 1)) N", 12, Kit.ink)
    var measured = _period == null ? "let go to time it" : "%(Kit.fixed(_period, 3)) s"
    Kit.text(200, 294, "T = 2π√(m/k) = %(Kit.fixed(formula, 3)) s", 11, Kit.muted)
    Kit.text(200, 310, "measured: %(measured)", 11, Kit.muted)
  }

  status {
    if (_holding) return {"message": "Stretch %(Kit.fixed(_x, 3)) m, force %(Kit.fixed(_k * _x, 1)) N: the same k = F / x at every point.", "kind": "info"}
    if (_period != null) return {"message": "Period %(Kit.fixed(_period, 3)) s against 2π√(m/k) = %(Kit.fixed(formula, 3)) s.", "kind": "info"}
    return {"message": "Drag the mass down, then let go.", "kind": "info"}
  }

  readings { {"x": _x, "equilibrium": equilibrium, "period": _period, "formula": formula, "points": _points.count} }
}

var sim = Hooke.new()
