// Gravity drop, declared entirely in Wren: a ball of the chosen mass and a 1 kg reference fall
// side by side, with quadratic air drag on or off. Every ball is released with its underside at
// the same height, so in vacuum they land together whatever their size; only air resistance
// (which is weaker, for its weight, on a heavier ball) makes mass matter.
import "kit" for Kit, Drawing

class Ball {
  construct new(mass) {
    _mass = mass
    _v = 0
    _landed = false
    _landing = null
    _h = Ball.releaseUnderside + Ball.radius(mass)
  }
  static releaseUnderside { 11 - Ball.radius(1) }
  static radius(mass) { Kit.clamp(0.35 * mass.cbrt, 0.18, 1.1) }
  mass { _mass }
  mass=(m) { _mass = m }
  h { _h }
  h=(v) { _h = v }
  v { _v }
  landed { _landed }
  landing { _landing }

  step(dt, g, air, clock) {
    if (_landed) return
    var a = -g
    if (air && _v != 0) a = a - 0.28 / _mass * _v * _v.abs
    _v = _v + a * dt
    _h = _h + _v * dt
    var r = Ball.radius(_mass)
    if (_h <= r) {
      _h = r
      _v = 0
      _landed = true
      _landing = clock
    }
  }
}

class GravityDrop {
  construct new() {
    _g = 9.8
    _mass = 1
    _air = false
    reset()
  }

  controls {
    return [
      {"kind": "slider", "key": "g", "label": "Gravity strength (g)", "min": 0, "max": 25, "unit": " m/s²", "default": 9.8},
      {"kind": "slider", "key": "mass", "label": "Mass", "min": 0.5, "max": 20, "unit": " kg", "default": 1},
      {"kind": "toggle", "key": "air", "label": "Air resistance", "default": false}
    ]
  }

  reset() {
    _ball = Ball.new(_mass)
    _ref = Ball.new(1)
    _clock = 0
  }

  update(dt, settings) {
    _g = Kit.num(settings, "g", 9.8)
    _air = Kit.flag(settings, "air", false)
    var m = Kit.clamp(Kit.num(settings, "mass", 1), 0.5, 20)
    if (m != _mass) {
      _mass = m
      _ball.mass = m
      if (_ball.landed) {
        _ball.h = Ball.radius(m)
      } else if (_clock == 0) {
        _ball = Ball.new(m)
      }
    }
    if (!_ball.landed || !_ref.landed) _clock = _clock + dt
    for (i in 1..4) {
      _ball.step(dt / 4, _g, _air, _clock)
      _ref.step(dt / 4, _g, _air, _clock)
    }
  }

  // 13 m of world: room above the largest ball at its release.
  static world { 13 }

  draw() {
    var k = 360 / GravityDrop.world
    for (i in 0..6) {
      var y = 360 - i * 2 * k
      Kit.line(34, y, 400, y, "rgba(107, 118, 136, 0.16)", 1)
      Kit.text(4, y - 15, "%(i * 2) m", 11, Kit.muted)
    }
    Kit.line(0, 359, 400, 359, "rgba(107, 118, 136, 0.5)", 2)
    var rr = Ball.radius(1) * k
    Kit.dot(160, 360 - _ref.h * k, rr, "rgba(42, 157, 143, 0.16)")
    Kit.ring(160, 360 - _ref.h * k, rr, "rgba(42, 157, 143, 0.8)", 2)
    Kit.centred(160, 360 - _ref.h * k - rr - 16, "1 kg", 11, Kit.tealInk)
    var r = Ball.radius(_mass) * k
    Kit.dot(248, 360 - _ball.h * k, r, Kit.accent)
    Kit.centred(248, 360 - _ball.h * k - r - 16, "%(Kit.fixed(_mass, 1)) kg", 11, "#a8641a")
    Kit.text(290, 12, "t = %(Kit.fixed(_clock, 2)) s", 12, Kit.ink)
    if (_ball.landed) Kit.text(290, 30, "ball: %(Kit.fixed(_ball.landing, 2)) s", 11, Kit.muted)
    if (_ref.landed) Kit.text(290, 46, "1 kg: %(Kit.fixed(_ref.landing, 2)) s", 11, Kit.muted)
  }

  status {
    if (!_ball.landed || !_ref.landed) return {"message": _air ? "Falling through air…" : "Falling in vacuum…", "kind": "info"}
    var gap = (_ball.landing - _ref.landing).abs
    if (gap < 0.03) return {"message": "Same time: %(Kit.fixed(_ref.landing, 2)) s. In vacuum mass doesn't matter.", "kind": "right"}
    var reason = _air ? "air resistance slows the lighter ball more" : "the balls did not start level"
    return {"message": "Different: %(Kit.fixed(_ball.landing, 2)) s against %(Kit.fixed(_ref.landing, 2)) s — %(reason).", "kind": "info"}
  }

  readings {
    return {"ballLanding": _ball.landing, "refLanding": _ref.landing, "clock": _clock,
            "ballUnderside": _ball.h - Ball.radius(_mass), "refUnderside": _ref.h - Ball.radius(1)}
  }
}

var sim = GravityDrop.new()
