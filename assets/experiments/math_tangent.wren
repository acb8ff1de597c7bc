// Tangents and turning points on y = x³ − 3x: the tangent at x has gradient dy/dx = 3x² − 3,
// drawn from the derivative. It is flat (zero gradient) at the turning points x = −1 and x = 1.
import "kit" for Kit, Drawing

class Tangent {
  construct new() { _x = 0.3 }

  controls { [{"kind": "slider", "key": "x", "label": "Point x", "min": -2.2, "max": 2.2, "default": 0.3},
              {"kind": "toggle", "key": "mark", "label": "I think the tangent is flat here", "default": false}] }

  reset() { _x = 0.3 }

  static f(x) { x * x * x - 3 * x }
  static df(x) { 3 * x * x - 3 }

  update(dt, settings) {
    _x = Kit.clamp(Kit.num(settings, "x", _x), -2.2, 2.2)
    _mark = Kit.flag(settings, "mark", false)
  }

  sx(x) { 200 + x * 75 }
  sy(y) { 180 - y * 40 }

  pointer(kind, px, py) { _x = Kit.clamp((px - 200) / 75, -2.2, 2.2) }
  // A drag moves the point the slider sets: the card's slider follows it.
  controlValues { {"x": _x} }

  draw() {
    Kit.line(20, sy(0), 380, sy(0), Kit.muted, 1)
    Kit.line(sx(0), 20, sx(0), 340, Kit.muted, 1)
    var last = null
    for (i in 0..88) {
      var x = -2.2 + i * 0.05
      var p = [sx(x), sy(Tangent.f(x))]
      if (last != null) Kit.line(last[0], last[1], p[0], p[1], Kit.ink, 2)
      last = p
    }
    var m = Tangent.df(_x)
    var y0 = Tangent.f(_x)
    Kit.line(sx(_x - 1), sy(y0 - m), sx(_x + 1), sy(y0 + m), Kit.red, 2)
    Kit.dot(sx(_x), sy(y0), 5, Kit.accent)
    Kit.text(12, 12, "y = x³ − 3x,  dy/dx = 3x² − 3", 12, Kit.ink)
    Kit.text(12, 30, "at x = %(Kit.fixed(_x, 2)): gradient %(Kit.fixed(m, 2))", 12, Kit.muted)
  }

  status {
    if (!_mark) return {"message": "Drag the point to where the tangent is flat, then say so.", "kind": "info"}
    var m = Tangent.df(_x)
    if (m.abs < 0.15) return {"message": "Yes: dy/dx = %(Kit.fixed(m, 2)) ≈ 0, a turning point at x = %(Kit.fixed(_x, 2)).", "kind": "right"}
    return {"message": "Not flat: the gradient here is %(Kit.fixed(m, 2)).", "kind": "wrong"}
  }

  readings { {"gradient": Tangent.df(_x), "x": _x} }
}

var sim = Tangent.new()
