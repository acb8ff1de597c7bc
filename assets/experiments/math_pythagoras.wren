// Pythagoras as areas: the right angle C moves on the semicircle over the hypotenuse AB (the
// angle in a semicircle is a right angle), and the squares on the two legs always add up to the
// square on the hypotenuse: a² + b² = c².
import "kit" for Kit, Drawing

class Pythagoras {
  construct new() { _t = 0.35 }

  controls { [{"kind": "slider", "key": "corner", "label": "Corner position", "min": 0.05, "max": 0.95, "default": 0.35}] }

  reset() { _t = 0.35 }

  // A and B: the hypotenuse, 120 long, horizontal.
  static ax { 140 }
  static bx { 260 }
  static y { 230 }

  corner {
    var r = (Pythagoras.bx - Pythagoras.ax) / 2
    var cx = (Pythagoras.ax + Pythagoras.bx) / 2
    var angle = Num.pi * (1 - _t)
    return [cx + r * angle.cos, Pythagoras.y - r * angle.sin]
  }

  update(dt, settings) { _t = Kit.clamp(Kit.num(settings, "corner", _t), 0.02, 0.98) }

  pointer(kind, px, py) {
    var cx = (Pythagoras.ax + Pythagoras.bx) / 2
    var a = (Pythagoras.y - py).atan(px - cx)
    _t = Kit.clamp(1 - a / Num.pi, 0.05, 0.95)
  }
  // A drag moves the corner the slider sets: the card's slider follows it.
  controlValues { {"corner": _t} }

  // The square on the segment p→q, on its outer side (to the right of p→q).
  square(p, q, color) {
    var dx = q[0] - p[0]
    var dy = q[1] - p[1]
    Drawing.polygon([p, q, [q[0] - dy, q[1] + dx], [p[0] - dy, p[1] + dx]], color, "fill")
  }

  draw() {
    var a = [Pythagoras.ax, Pythagoras.y]
    var b = [Pythagoras.bx, Pythagoras.y]
    var c = corner
    square(a, b, "rgba(53, 105, 196, 0.25)")
    square(b, c, "rgba(224, 144, 42, 0.35)")
    square(c, a, "rgba(42, 157, 143, 0.35)")
    Drawing.polygon([a, b, c], Kit.ink, "stroke")
    Kit.dashed(Pythagoras.ax, Pythagoras.y, Pythagoras.ax + 1, Pythagoras.y, Kit.muted, 1)
    Kit.dot(c[0], c[1], 5, Kit.red)
    var la = legA
    var lb = legB
    Kit.text(12, 12, "a² = %(Kit.fixed(la * la, 0))   b² = %(Kit.fixed(lb * lb, 0))", 12, Kit.ink)
    Kit.text(12, 30, "a² + b² = %(Kit.fixed(la * la + lb * lb, 0)) = c² = %(Kit.fixed(120 * 120, 0))", 12, Kit.muted)
  }

  legA {
    var c = corner
    return ((c[0] - Pythagoras.bx).pow(2) + (c[1] - Pythagoras.y).pow(2)).sqrt
  }
  legB {
    var c = corner
    return ((c[0] - Pythagoras.ax).pow(2) + (c[1] - Pythagoras.y).pow(2)).sqrt
  }

  status { {"message": "The two small squares always fill the big one: a² + b² = c².", "kind": "info"} }

  readings {
    var c = corner
    // The angle at C from the two legs' directions.
    var ux = Pythagoras.ax - c[0]
    var uy = Pythagoras.y - c[1]
    var vx = Pythagoras.bx - c[0]
    var vy = Pythagoras.y - c[1]
    var angle = ((ux * vx + uy * vy) / (legA * legB)).acos * 180 / Num.pi
    return {"a2": legA * legA, "b2": legB * legB, "c2": 120 * 120, "angleC": angle}
  }
}

var sim = Pythagoras.new()
