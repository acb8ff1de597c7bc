// Converging lens ray diagram. The image follows the lens formula 1/f = 1/u + 1/v (distances
// positive for a real object and a real image) with magnification m = −v/u. Beyond the focal
// length the two principal rays meet behind the lens in a real, inverted image; inside it they
// spread, and their dashed back-extensions meet on the object's side in a virtual, upright one.
import "kit" for Kit, Drawing

class Lens {
  construct new() {
    _f = 60
    _u = 150
    _h = 50
  }

  controls {
    return [
      {"kind": "slider", "key": "u", "label": "Object distance (u)", "min": 20, "max": 190, "unit": " mm", "default": 150},
      {"kind": "slider", "key": "f", "label": "Focal length (f)", "min": 30, "max": 90, "unit": " mm", "default": 60}
    ]
  }

  reset() {}

  update(dt, settings) {
    _u = Kit.clamp(Kit.num(settings, "u", 150), 1, 400)
    _f = Kit.clamp(Kit.num(settings, "f", 60), 5, 200)
  }

  // v from 1/v = 1/f − 1/u; null at u = f (the rays leave parallel).
  v {
    var inv = 1 / _f - 1 / _u
    if (inv.abs < 1e-9) return null
    return 1 / inv
  }
  magnification { v == null ? null : -v / _u }

  draw() {
    var cx = 200
    var cy = 180
    var s = 1 // a millimetre a canvas unit
    Kit.line(0, cy, 400, cy, Kit.muted, 1)
    Kit.arrow(cx, cy + 110, cx, cy - 110, Kit.blue, 2)
    Kit.arrow(cx, cy - 110, cx, cy + 110, Kit.blue, 2)
    for (side in [-1, 1]) {
      Kit.dot(cx + side * _f * s, cy, 3, Kit.ink)
      Kit.text(cx + side * _f * s - 4, cy + 6, "F", 11, Kit.ink)
    }
    var ox = cx - _u * s
    var oy = cy - _h * s
    Kit.arrow(ox, cy, ox, oy, Kit.accent, 3)
    var img = v
    // Ray 1: parallel to the axis, then through the far focus.
    Kit.line(ox, oy, cx, oy, Kit.red, 1.4)
    // Ray 2: straight through the centre of the lens.
    if (img == null) {
      Kit.line(cx, oy, 400, oy + (400 - cx) * (cy - oy) / _f, Kit.red, 1.4)
      Kit.line(ox, oy, 400, oy + (400 - ox) * (cy - oy) / (cx - ox), Kit.teal, 1.4)
      return
    }
    var ix = cx + img * s
    var iy = cy - magnification * _h * s
    var farX = 400
    var slope1 = (cy - oy) / _f
    Kit.line(cx, oy, farX, oy + slope1 * (farX - cx), Kit.red, 1.4)
    var slope2 = (cy - oy) / (cx - ox)
    Kit.line(ox, oy, farX, oy + slope2 * (farX - ox), Kit.teal, 1.4)
    if (img > 0) {
      Kit.arrow(ix, cy, ix, iy, "#7a4fc9", 3)
    } else {
      // Virtual: trace both rays back to where they appear to come from.
      Kit.dashed(cx, oy, ix, iy, Kit.red, 1)
      Kit.dashed(ox, oy, ix, iy, Kit.teal, 1)
      Kit.dashed(ix, cy, ix, iy, "#7a4fc9", 2)
      Kit.arrow(ix, cy - 1, ix, iy, "rgba(122, 79, 201, 0.6)", 2)
    }
    Kit.text(10, 10, "1/f = 1/u + 1/v:  u = %(Kit.fixed(_u, 0)) mm, f = %(Kit.fixed(_f, 0)) mm", 11, Kit.ink)
    Kit.text(10, 26, "v = %(Kit.fixed(img, 1)) mm,  m = −v/u = %(Kit.fixed(magnification, 2))", 11, Kit.muted)
  }

  status {
    var img = v
    if (img == null) return {"message": "Object at the focal point: the rays leave parallel and no image forms.", "kind": "info"}
    if (img > 0) return {"message": "Real, inverted image %(Kit.fixed(img, 0)) mm behind the lens, magnification %(Kit.fixed(magnification, 2)).", "kind": "info"}
    return {"message": "Inside f: the rays spread, so the image is virtual and upright, %(Kit.fixed(-img, 0)) mm in front of the lens, ×%(Kit.fixed(magnification, 2)).", "kind": "info"}
  }

  readings { {"v": v, "m": magnification, "real": v != null && v > 0} }
}

var sim = Lens.new()
