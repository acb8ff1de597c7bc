// Galton board: every bead meets 10 rows of pegs and goes left or right with equal chance at
// each, so the bin it ends in counts its right turns. The bins fill towards the binomial
// distribution n · C(10, k) / 2¹⁰: the middle is crowded only because more routes lead there.
import "kit" for Kit, Drawing, Rng

class Galton {
  construct new() {
    _rows = 10
    _rate = 20
    _overlay = true
    reset()
  }

  controls {
    return [
      {"kind": "slider", "key": "rate", "label": "Beads per second", "min": 1, "max": 60, "default": 20},
      {"kind": "toggle", "key": "overlay", "label": "Show the binomial prediction", "default": true}
    ]
  }

  reset() {
    _rng = Rng.new(12345)
    _bins = List.filled(_rows + 1, 0)
    _beads = []
    _carry = 0
    _dropped = 0
  }

  static choose(n, k) {
    var c = 1
    for (i in 1..k) c = c * (n - k + i) / i
    return c
  }

  update(dt, settings) {
    _rate = Kit.clamp(Kit.num(settings, "rate", 20), 0, 200)
    _overlay = Kit.flag(settings, "overlay", true)
    _carry = _carry + _rate * dt
    while (_carry >= 1) {
      _carry = _carry - 1
      // Each bead's route is decided peg by peg as it falls.
      _beads.add([0, 0, 0])
    }
    var falling = []
    for (b in _beads) {
      b[2] = b[2] + dt * 8
      while (b[2] >= 1 && b[0] < _rows) {
        b[2] = b[2] - 1
        b[0] = b[0] + 1
        if (_rng.next() < 0.5) b[1] = b[1] + 1
      }
      if (b[0] >= _rows) {
        _bins[b[1]] = _bins[b[1]] + 1
        _dropped = _dropped + 1
      } else {
        falling.add(b)
      }
    }
    _beads = falling
  }

  pegX(row, k) { 200 + (k - row / 2) * 26 }

  draw() {
    for (r in 0..._rows) for (k in 0..r) Kit.dot(pegX(r, k), 30 + r * 16, 2.5, Kit.muted)
    for (b in _beads) {
      var x = Kit.lerp(pegX(b[0], b[1]), pegX(b[0] + 1, b[1] + 0.5), b[2])
      Kit.dot(x, 30 + (b[0] + b[2]) * 16 - 6, 3, Kit.accent)
    }
    var most = 1
    for (n in _bins) most = most.max(n)
    var base = 350
    var hmax = 150
    var scale = hmax / most
    for (k in 0.._rows) {
      var x = pegX(_rows, k) - 11
      Kit.box(x, base - _bins[k] * scale, 22, _bins[k] * scale, "rgba(224, 144, 42, 0.8)")
    }
    if (_overlay && _dropped > 0) {
      var last = null
      for (k in 0.._rows) {
        var expected = _dropped * Galton.choose(_rows, k) / 2.pow(_rows)
        var p = [pegX(_rows, k), base - expected * scale]
        if (last != null) Kit.line(last[0], last[1], p[0], p[1], Kit.blue, 2)
        Kit.dot(p[0], p[1], 2.5, Kit.blue)
        last = p
      }
    }
    Kit.text(10, 10, "%(_dropped) beads", 12, Kit.ink)
  }

  status {
    if (_dropped < 50) return {"message": "Beads falling…", "kind": "info"}
    var mid = _bins[5] / _dropped * 100
    return {"message": "%(_dropped) beads: %(Kit.fixed(mid, 1)) \% in the middle bin, against C(10,5)/2¹⁰ = 24.6 \%.", "kind": "info"}
  }

  readings { {"bins": _bins, "dropped": _dropped} }
}

var sim = Galton.new()
