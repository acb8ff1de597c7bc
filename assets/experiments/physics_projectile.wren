// Projectile: pull back from the launcher and release. The flight is the exact solution of
// motion under gravity alone (no air), evaluated at the time since launch, so it lands at
// R = v² sin 2θ / g. A flag stands at a seeded distance; landing within 3 m of it is a hit.
//
// The launcher stands in from the corner, with room behind and below it for the whole pull: a
// full pull of 120 px (30 m/s) reaches past the farthest flag, at any angle, with a mouse or a
// finger, and 4 px of pull per m/s keeps the aim steady enough to land on the flag.
import "kit" for Kit, Drawing, Rng

class Projectile {
  construct new() {
    _rng = Rng.new(20240611)
    _g = 9.81
    reset()
  }

  controls {
    return [
      {"kind": "slider", "key": "g", "label": "Gravity (g)", "min": 1.6, "max": 25, "unit": " m/s²", "default": 9.81},
      {"kind": "toggle", "key": "trace", "label": "Show predicted path", "default": true}
    ]
  }

  // Canvas: the launcher at (120, 230); 3 px a metre, so 90 m of ground lie ahead of it.
  static scale { 3 }
  static ox { 120 }
  static oy { 230 }
  // Pixels of pull per m/s, and the speeds a pull gives.
  static pullPerSpeed { 4 }
  static minSpeed { 5 }
  static maxSpeed { 30 }
  static hitWithin { 3 }

  reset() {
    _aiming = false
    _flying = false
    _landed = false
    _t = 0
    _speed = 18
    _angle = 45
    _pullX = 0
    _pullY = 0
    _target = 40 + _rng.below(45)
    _x = 0
    _y = 0
    _range = null
  }

  update(dt, settings) {
    _g = Kit.num(settings, "g", 9.81)
    _trace = Kit.flag(settings, "trace", true)
    if (!_flying) return
    _t = _t + dt
    var th = _angle * Num.pi / 180
    var tFlight = 2 * _speed * th.sin / _g
    if (_t >= tFlight) {
      _t = tFlight
      _flying = false
      _landed = true
      _x = _speed * _speed * (2 * th).sin / _g
      _y = 0
      _range = _x
      return
    }
    _x = _speed * th.cos * _t
    _y = _speed * th.sin * _t - 0.5 * _g * _t * _t
  }

  pointer(kind, x, y) {
    if (kind == 0) {
      if (!_flying && (x - Projectile.ox).abs < 60 && (y - Projectile.oy).abs < 60) {
        _aiming = true
        _landed = false
        _range = null
        _x = 0
        _y = 0
      }
      return
    }
    if (!_aiming) return
    // Pulling back and down aims up and forward; the pull's length sets the speed.
    var px = Projectile.ox - x
    var py = y - Projectile.oy
    var len = (px * px + py * py).sqrt
    if (len > 4) {
      _angle = Kit.clamp(py.atan(px) * 180 / Num.pi, 5, 85)
      _speed = Kit.clamp(len / Projectile.pullPerSpeed, Projectile.minSpeed, Projectile.maxSpeed)
    }
    _pullX = x
    _pullY = y
    if (kind == 2) {
      _aiming = false
      _flying = true
      _t = 0
    }
  }

  predicted { _speed * _speed * (2 * _angle * Num.pi / 180).sin / _g }

  toScreen(x, y) { [Projectile.ox + x * Projectile.scale, Projectile.oy - y * Projectile.scale] }

  draw() {
    Kit.box(0, Projectile.oy, 400, 360 - Projectile.oy, "#dcebd0")
    Kit.line(0, Projectile.oy, 400, Projectile.oy, "#7a9a62", 2)
    for (m in [10, 20, 30, 40, 50, 60, 70, 80, 90]) {
      var sx = Projectile.ox + m * Projectile.scale
      Kit.line(sx, Projectile.oy, sx, Projectile.oy + 5, Kit.muted, 1)
      if (m % 20 == 0) Kit.text(sx - 12, Projectile.oy + 8, "%(m) m", 11, Kit.ink)
    }
    // The flag.
    var fx = Projectile.ox + _target * Projectile.scale
    Kit.line(fx, Projectile.oy, fx, Projectile.oy - 34, Kit.ink, 2)
    Drawing.polygon([[fx, Projectile.oy - 34], [fx + 16, Projectile.oy - 28], [fx, Projectile.oy - 22]], Kit.red, "fill")
    var th = _angle * Num.pi / 180
    if (_trace) {
      var last = toScreen(0, 0)
      var tf = 2 * _speed * th.sin / _g
      for (i in 1..24) {
        var t = tf * i / 24
        var p = toScreen(_speed * th.cos * t, _speed * th.sin * t - 0.5 * _g * t * t)
        Kit.dashed(last[0], last[1], p[0], p[1], "#8aa0c0", 1)
        last = p
      }
    }
    // The launcher and its aim.
    // A barrel long enough to show the aim beside the launcher's hub.
    var tip = [Projectile.ox + 26 * th.cos, Projectile.oy - 26 * th.sin]
    Kit.line(Projectile.ox, Projectile.oy, tip[0], tip[1], Kit.ink, 5)
    Kit.dot(Projectile.ox, Projectile.oy, 8, Kit.ink)
    if (_aiming) Kit.dashed(Projectile.ox, Projectile.oy, _pullX, _pullY, Kit.accent, 1.5)
    var b = toScreen(_x, _y)
    Kit.dot(b[0], b[1] - 5, 5, Kit.accent)
    Kit.text(10, 10, "v = %(Kit.fixed(_speed, 1)) m/s   θ = %(Kit.fixed(_angle, 0))°", 12, Kit.ink)
    Kit.text(10, 28, "R = v² sin 2θ / g = %(Kit.fixed(predicted, 1)) m", 12, Kit.muted)
    if (_flying || _landed) Kit.text(10, 46, "t = %(Kit.fixed(_t, 2)) s   x = %(Kit.fixed(_x, 1)) m", 12, Kit.muted)
  }

  status {
    if (_landed) {
      var miss = _range - _target
      if (miss.abs <= Projectile.hitWithin) return {"message": "Hit — landed at %(Kit.fixed(_range, 1)) m, the flag is at %(_target) m.", "kind": "right"}
      var word = miss > 0 ? "long" : "short"
      return {"message": "%(Kit.fixed(miss.abs, 1)) m %(word): landed at %(Kit.fixed(_range, 1)) m, the flag is at %(_target) m.", "kind": "wrong"}
    }
    if (_flying) return {"message": "In flight…", "kind": "info"}
    return {"message": "Drag back from the launcher to aim at the flag %(_target) m away.", "kind": "info"}
  }

  readings {
    return {"landed": _landed, "range": _range, "predicted": predicted, "flightTime": _t, "angle": _angle,
            "speed": _speed, "target": _target}
  }
}

var sim = Projectile.new()
