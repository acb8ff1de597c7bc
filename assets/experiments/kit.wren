// What every gallery experiment shares: the Drawing declaration, text and number helpers,
// arrows and axes, a seeded random generator and a small 3-D projection.
// Canvas units: 400 wide, 360 high, origin top left, y downwards.

foreign class Drawing {
  foreign static line(x1, y1, x2, y2, color, width)
  foreign static circle(x, y, radius, color, style, width)
  foreign static rect(x, y, w, h, color, style, width)
  foreign static polygon(points, color, style)
  foreign static nativeText(x, y, spec)
  foreign static quadraticBezier(x0, y0, x1, y1, x2, y2, color, width)
}

class Kit {
  static ink { "#21314b" }
  static muted { "#6b7688" }
  static accent { "#e0902a" }
  static teal { "#2a9d8f" }
  // The same hues dark enough for words on the canvas's pale grounds.
  static tealInk { "#1d756b" }
  static accentInk { "#9a5a0c" }
  static red { "#b04a32" }
  static blue { "#3569c4" }
  static paper { "#fcfbf7" }

  // The cards' words are readings and scale marks, set in the card's own sans face: the board's
  // default hand-lettered face is too fine to read at label sizes.
  static face { "Noto Sans" }
  static text(x, y, s, size, color) {
    Drawing.nativeText(x, y, {"text": s, "color": color, "fontSize": size, "fontFamily": Kit.face})
  }
  static bold(x, y, s, size, color) {
    Drawing.nativeText(x, y, {"text": s, "color": color, "fontSize": size, "fontWeight": 700, "fontFamily": Kit.face})
  }
  // Text centred on x: a layout box 200 wide centred there.
  static centred(x, y, s, size, color) {
    Drawing.nativeText(x - 100, y, {"text": s, "color": color, "fontSize": size, "maxWidth": 200, "alignment": "center", "fontFamily": Kit.face})
  }

  static line(x1, y1, x2, y2, color, width) { Drawing.line(x1, y1, x2, y2, color, width) }
  static dashed(x1, y1, x2, y2, color, width) { Drawing.line(x1, y1, x2, y2, color + "@5,4", width) }
  static dot(x, y, r, color) { Drawing.circle(x, y, r, color, "fill", 0) }
  static ring(x, y, r, color, width) { Drawing.circle(x, y, r, color, "stroke", width) }
  static box(x, y, w, h, color) { Drawing.rect(x, y, w, h, color, "fill", 0) }
  static frame(x, y, w, h, color, width) { Drawing.rect(x, y, w, h, color, "stroke", width) }

  // A shaft from (x1, y1) to (x2, y2) with a head at the second point.
  static arrow(x1, y1, x2, y2, color, width) {
    var dx = x2 - x1
    var dy = y2 - y1
    var len = (dx * dx + dy * dy).sqrt
    if (len < 0.5) return
    Drawing.line(x1, y1, x2, y2, color, width)
    var ux = dx / len
    var uy = dy / len
    var head = 6 + width * 1.5
    Drawing.polygon([[x2, y2], [x2 - ux * head - uy * head * 0.5, y2 - uy * head + ux * head * 0.5],
                     [x2 - ux * head + uy * head * 0.5, y2 - uy * head - ux * head * 0.5]], color, "fill")
  }

  // Axes with their origin at (x0, y0), x running right for w and y up for h.
  static axes(x0, y0, w, h, xLabel, yLabel) {
    Kit.arrow(x0, y0, x0 + w, y0, Kit.muted, 1.2)
    Kit.arrow(x0, y0, x0, y0 - h, Kit.muted, 1.2)
    Kit.text(x0 + w - 60, y0 + 4, xLabel, 11, Kit.muted)
    Kit.text(x0 + 4, y0 - h - 2, yLabel, 11, Kit.muted)
  }

  // The number with exactly `decimals` digits after the point.
  static fixed(n, decimals) {
    if (n.isNan) return "NaN"
    if (n.isInfinity) return n > 0 ? "∞" : "-∞"
    var m = 10.pow(decimals)
    var v = (n.abs * m).round
    var whole = (v / m).floor
    var frac = v - whole * m
    var s = whole.toString
    if (decimals > 0) {
      var f = frac.toString
      while (f.count < decimals) f = "0" + f
      s = s + "." + f
    }
    return (n < 0 && v != 0) ? "-" + s : s
  }

  static clamp(v, lo, hi) { v < lo ? lo : (v > hi ? hi : v) }
  static lerp(a, b, t) { a + (b - a) * t }
  static num(settings, key, fallback) {
    var v = settings[key]
    return v is Num ? v : fallback
  }
  static flag(settings, key, fallback) {
    var v = settings[key]
    return v is Bool ? v : fallback
  }
  static choice(settings, key, fallback) {
    var v = settings[key]
    return v is String ? v : fallback
  }
  static gcd(a, b) {
    a = a.abs
    b = b.abs
    while (b != 0) {
      var t = a % b
      a = b
      b = t
    }
    return a
  }
  static hit(px, py, x, y, w, h) { px >= x && px <= x + w && py >= y && py <= y + h }
}

// A small seeded generator (a 32-bit linear congruential one), so a run can be repeated.
class Rng {
  construct new(seed) { _s = seed % 2147483647 }
  next() {
    _s = (_s * 48271) % 2147483647
    return _s / 2147483647
  }
  below(n) { (next() * n).floor }
}

// Orthographic projection after a turn about the vertical axis (yaw) and a tilt (pitch), in
// degrees; answers [screen x, screen y, depth towards the viewer].
class View3 {
  construct new(yawDeg, pitchDeg, cx, cy, scale) {
    var y = yawDeg * Num.pi / 180
    var p = pitchDeg * Num.pi / 180
    _cy = y.cos
    _sy = y.sin
    _cp = p.cos
    _sp = p.sin
    _x = cx
    _y = cy
    _k = scale
  }
  // World: x right, y up, z towards the viewer at yaw 0.
  project(x, y, z) {
    var x1 = x * _cy + z * _sy
    var z1 = -x * _sy + z * _cy
    var y2 = y * _cp - z1 * _sp
    var z2 = y * _sp + z1 * _cp
    return [_x + x1 * _k, _y - y2 * _k, z2]
  }
  arrow(from, to, color, width) {
    var a = project(from[0], from[1], from[2])
    var b = project(to[0], to[1], to[2])
    Kit.arrow(a[0], a[1], b[0], b[1], color, width)
  }
  line(from, to, color, width) {
    var a = project(from[0], from[1], from[2])
    var b = project(to[0], to[1], to[2])
    Kit.line(a[0], a[1], b[0], b[1], color, width)
  }
}
