// The unit circle: a point at angle θ has coordinates (cos θ, sin θ), the two legs of a right
// triangle with hypotenuse 1. Past 90° the horizontal leg points left, so cos θ is negative.
import "kit" for Kit, Drawing

class UnitCircle {
  construct new() { _deg = 35 }

  controls { [{"kind": "slider", "key": "angle", "label": "Angle θ", "min": 0, "max": 360, "unit": "°", "default": 35}] }

  reset() { _deg = 35 }

  update(dt, settings) { _deg = Kit.num(settings, "angle", _deg) }

  pointer(kind, x, y) {
    var a = (-(y - 180)).atan(x - 160) * 180 / Num.pi
    if (a < 0) a = a + 360
    _deg = a
  }
  // A drag turns the angle the slider sets: the card's slider follows it.
  controlValues { {"angle": _deg} }

  draw() {
    var cx = 160
    var cy = 180
    var r = 120
    var t = _deg * Num.pi / 180
    Kit.line(20, cy, 300, cy, Kit.muted, 1)
    Kit.line(cx, 40, cx, 320, Kit.muted, 1)
    Kit.ring(cx, cy, r, Kit.ink, 1.5)
    var px = cx + r * t.cos
    var py = cy - r * t.sin
    Kit.line(cx, cy, px, py, Kit.ink, 2)
    Kit.line(cx, cy, px, cy, Kit.blue, 4)
    Kit.line(px, cy, px, py, Kit.red, 4)
    Kit.dot(px, py, 6, Kit.accent)
    Kit.text(310, 60, "θ = %(Kit.fixed(_deg, 0))°", 13, Kit.ink)
    Kit.text(310, 84, "cos θ = %(Kit.fixed(t.cos, 3))", 13, Kit.blue)
    Kit.text(310, 108, "sin θ = %(Kit.fixed(t.sin, 3))", 13, Kit.red)
  }

  status {
    var t = _deg * Num.pi / 180
    if (t.cos < -1e-9) return {"message": "cos θ is negative: the horizontal leg points left of the centre.", "kind": "info"}
    return {"message": "cos² θ + sin² θ = %(Kit.fixed(t.cos * t.cos + t.sin * t.sin, 3)), the hypotenuse squared.", "kind": "info"}
  }

  readings {
    var t = _deg * Num.pi / 180
    return {"angle": _deg, "cos": t.cos, "sin": t.sin}
  }
}

var sim = UnitCircle.new()
