// Boyle's law: particles bounce elastically inside a cylinder closed by a piston. Pushing the
// piston in never changes a particle's speed; it only leaves less room, so each one reaches a
// wall more often. The pressure is measured from the momentum the particles give the walls per
// second per unit of wall length, and P × V stays the same at one temperature.
import "kit" for Kit, Drawing, Rng

class Boyle {
  construct new() {
    _volume = 1
    reset()
  }

  controls {
    return [
      {"kind": "slider", "key": "volume", "label": "Piston position (volume)", "min": 0.3, "max": 1, "unit": " L", "default": 1}
    ]
  }

  // The cylinder: 300 × 200 canvas units at full volume; 1 L at the full width.
  static left { 40 }
  static top { 60 }
  static height { 200 }
  static fullWidth { 300 }

  reset() {
    var rng = Rng.new(99)
    _p = []
    for (i in 1..80) {
      var a = rng.next() * 2 * Num.pi
      var speed = 140
      _p.add([Boyle.left + 5 + rng.next() * (Boyle.fullWidth * _volume - 10), Boyle.top + 5 + rng.next() * (Boyle.height - 10),
              speed * a.cos, speed * a.sin])
    }
    _impulse = 0
    _elapsed = 0
    _pressure = null
    _window = []
  }

  pistonX { Boyle.left + Boyle.fullWidth * _volume }

  update(dt, settings) {
    var v = Kit.clamp(Kit.num(settings, "volume", 1), 0.3, 1)
    if (v != _volume) {
      _volume = v
      // A piston pushed in moves the particles it passes back inside, each keeping its speed.
      for (q in _p) if (q[0] > pistonX - 2) q[0] = pistonX - 2 - (q[0] - pistonX + 2).abs % (Boyle.fullWidth * _volume - 4)
      _window = []
    }
    var x1 = Boyle.left
    var x2 = pistonX
    var y1 = Boyle.top
    var y2 = Boyle.top + Boyle.height
    var gained = 0
    for (q in _p) {
      q[0] = q[0] + q[2] * dt
      q[1] = q[1] + q[3] * dt
      if (q[0] < x1) {
        q[0] = 2 * x1 - q[0]
        q[2] = -q[2]
        gained = gained + 2 * q[2].abs
      }
      if (q[0] > x2) {
        q[0] = 2 * x2 - q[0]
        q[2] = -q[2]
        gained = gained + 2 * q[2].abs
      }
      if (q[1] < y1) {
        q[1] = 2 * y1 - q[1]
        q[3] = -q[3]
        gained = gained + 2 * q[3].abs
      }
      if (q[1] > y2) {
        q[1] = 2 * y2 - q[1]
        q[3] = -q[3]
        gained = gained + 2 * q[3].abs
      }
    }
    // Pressure: momentum per second per unit wall length, over the last three seconds.
    _window.add([dt, gained])
    var t = 0
    var m = 0
    for (w in _window) {
      t = t + w[0]
      m = m + w[1]
    }
    while (t > 3 && _window.count > 1) {
      t = t - _window[0][0]
      m = m - _window[0][1]
      _window.removeAt(0)
    }
    var perimeter = 2 * (x2 - x1) + 2 * (y2 - y1)
    _pressure = t > 0.5 ? m / t / perimeter : null
  }

  draw() {
    Kit.frame(Boyle.left, Boyle.top, Boyle.fullWidth + 20, Boyle.height, Kit.ink, 2)
    Kit.box(pistonX, Boyle.top + 1, 8, Boyle.height - 2, "#8a94a6")
    Kit.box(pistonX + 8, Boyle.top + Boyle.height / 2 - 6, 400 - pistonX - 8, 12, "#8a94a6")
    for (q in _p) Kit.dot(q[0], q[1], 3, Kit.blue)
    Kit.text(12, 280, "V = %(Kit.fixed(_volume, 2)) L", 13, Kit.ink)
    if (_pressure != null) {
      Kit.text(12, 300, "P = %(Kit.fixed(_pressure, 1)) (measured at the walls)", 13, Kit.ink)
      Kit.bold(12, 320, "P × V = %(Kit.fixed(_pressure * _volume, 1))", 13, Kit.ink)
    }
  }

  status {
    if (_pressure == null) return {"message": "Measuring the pressure…", "kind": "info"}
    return {"message": "Every particle keeps its speed; at %(Kit.fixed(_volume, 2)) L they hit the walls more often, so P × V stays near %(Kit.fixed(_pressure * _volume, 0)).", "kind": "info"}
  }

  readings {
    var sum = 0
    for (q in _p) sum = sum + (q[2] * q[2] + q[3] * q[3]).sqrt
    return {"pressure": _pressure, "volume": _volume, "meanSpeed": sum / _p.count}
  }
}

var sim = Boyle.new()
