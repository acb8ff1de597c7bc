// The angle at the centre is twice the angle at the circumference: chord AB subtends angle AOB
// at the centre O and angle APB at any point P on the major arc, and AOB = 2 × APB wherever P is.
import "kit" for Kit, Drawing

class CircleTheorem {
  construct new() {
    _p = 200
    _span = 100
  }

  controls {
    return [
      {"kind": "slider", "key": "p", "label": "Point P on the major arc", "min": 150, "max": 250, "unit": "°", "default": 200},
      {"kind": "slider", "key": "span", "label": "Angle AOB", "min": 40, "max": 160, "unit": "°", "default": 100}
    ]
  }

  reset() {}

  update(dt, settings) {
    _span = Kit.clamp(Kit.num(settings, "span", 100), 10, 170)
    _p = Kit.num(settings, "p", 200)
  }

  at(deg) {
    var t = deg * Num.pi / 180
    return [200 + 120 * t.cos, 180 - 120 * t.sin]
  }

  static angleAt(v, a, b) {
    var ux = a[0] - v[0]
    var uy = a[1] - v[1]
    var wx = b[0] - v[0]
    var wy = b[1] - v[1]
    return ((ux * wx + uy * wy) / ((ux * ux + uy * uy).sqrt * (wx * wx + wy * wy).sqrt)).acos * 180 / Num.pi
  }

  // A and B sit symmetrically about the bottom of the circle; P anywhere on the major arc.
  pointA { at(270 - _span / 2) }
  pointB { at(270 + _span / 2) }
  pointP {
    var lo = 270 + _span / 2 - 360 + 8
    var hi = 270 - _span / 2 - 8
    return at(Kit.clamp(_p, lo, hi))
  }

  draw() {
    var o = [200, 180]
    Kit.ring(200, 180, 120, Kit.ink, 1.5)
    var a = pointA
    var b = pointB
    var p = pointP
    Kit.line(o[0], o[1], a[0], a[1], Kit.blue, 2)
    Kit.line(o[0], o[1], b[0], b[1], Kit.blue, 2)
    Kit.line(p[0], p[1], a[0], a[1], Kit.red, 2)
    Kit.line(p[0], p[1], b[0], b[1], Kit.red, 2)
    Kit.dot(o[0], o[1], 4, Kit.ink)
    for (q in [[a, "A"], [b, "B"], [p, "P"]]) {
      Kit.dot(q[0][0], q[0][1], 4, Kit.ink)
      Kit.bold(q[0][0] + 6, q[0][1] - 16, q[1], 12, Kit.ink)
    }
    var centre = CircleTheorem.angleAt(o, a, b)
    var edge = CircleTheorem.angleAt(p, a, b)
    Kit.text(12, 12, "AOB = %(Kit.fixed(centre, 1))°", 13, Kit.blue)
    Kit.text(12, 32, "APB = %(Kit.fixed(edge, 1))°", 13, Kit.red)
  }

  status {
    var centre = CircleTheorem.angleAt([200, 180], pointA, pointB)
    var edge = CircleTheorem.angleAt(pointP, pointA, pointB)
    return {"message": "AOB = %(Kit.fixed(centre, 1))° is exactly twice APB = %(Kit.fixed(edge, 1))°.", "kind": "info"}
  }

  readings {
    return {"centre": CircleTheorem.angleAt([200, 180], pointA, pointB), "edge": CircleTheorem.angleAt(pointP, pointA, pointB)}
  }
}

var sim = CircleTheorem.new()
