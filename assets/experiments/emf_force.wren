// The motor effect in 3-D: a straight wire carrying current I in a uniform field B feels the
// force F = I L × B, perpendicular to both, of size B I L sin θ: largest when the wire is at
// right angles to the field and zero when it is parallel. Orbit the camera to see it.
import "kit" for Kit, Drawing, View3

class MotorEffect {
  construct new() {
    _i = 2
    _b = 0.5
    _l = 0.2
    _angle = 90
    _yaw = 30
    _pitch = 20
  }

  controls {
    return [
      {"kind": "slider", "key": "current", "label": "Current (I)", "min": -5, "max": 5, "unit": " A", "default": 2},
      {"kind": "slider", "key": "field", "label": "Field (B)", "min": 0, "max": 1, "unit": " T", "default": 0.5},
      {"kind": "slider", "key": "angle", "label": "Angle between wire and field", "min": 0, "max": 180, "unit": "°", "default": 90},
      {"kind": "slider", "key": "cameraYaw", "label": "Yaw", "min": -180, "max": 180, "default": 30},
      {"kind": "slider", "key": "cameraPitch", "label": "Pitch", "min": -80, "max": 80, "default": 20}
    ]
  }

  reset() {}

  update(dt, settings) {
    _i = Kit.num(settings, "current", 2)
    _b = Kit.num(settings, "field", 0.5)
    _angle = Kit.num(settings, "angle", 90)
    _yaw = Kit.num(settings, "cameraYaw", _yaw)
    _pitch = Kit.num(settings, "cameraPitch", _pitch)
  }

  // The field along +x; the wire in the x–y plane at the angle from the field.
  wireDir {
    var t = _angle * Num.pi / 180
    return [t.cos, t.sin, 0]
  }
  // F = I L × B.
  force {
    var d = wireDir
    var lx = d[0] * _l * _i
    var ly = d[1] * _l * _i
    var lz = d[2] * _l * _i
    var bx = _b
    var by = 0
    var bz = 0
    return [ly * bz - lz * by, lz * bx - lx * bz, lx * by - ly * bx]
  }

  draw() {
    var v = View3.new(_yaw, _pitch, 200, 180, 1)
    for (y in [-60, 0, 60]) for (z in [-60, 60]) v.arrow([-140, y, z], [140, y, z], "rgba(53, 105, 196, 0.35)", 1)
    var d = wireDir
    v.line([-110 * d[0], -110 * d[1], 0], [110 * d[0], 110 * d[1], 0], "#8a6d3b", 6)
    var s = _i >= 0 ? 1 : -1
    v.arrow([0, 0, 0], [60 * d[0] * s, 60 * d[1] * s, 0], Kit.accent, 3)
    var f = force
    var mag = (f[0] * f[0] + f[1] * f[1] + f[2] * f[2]).sqrt
    if (mag > 1e-9) {
      // Drawn as long as sin θ of the longest it can be, so the parallel case shrinks to nothing.
      var k = 110 * (mag / (_i.abs * _l * _b)).min(1) / mag
      v.arrow([0, 0, 0], [f[0] * k, f[1] * k, f[2] * k], Kit.red, 3)
    }
    Kit.bold(12, 12, "B", 13, Kit.blue)
    Kit.bold(30, 12, "I", 13, Kit.accentInk)
    Kit.bold(44, 12, "F", 13, Kit.red)
    // Up by the key, clear of the view's own hint along the bottom edge.
    Kit.text(12, 32, "F = B I L sin θ = %(Kit.fixed(mag, 3)) N", 13, Kit.ink)
  }

  status {
    var f = force
    var mag = (f[0] * f[0] + f[1] * f[1] + f[2] * f[2]).sqrt
    if (mag < 1e-9) return {"message": "Wire parallel to the field (or no current): no force.", "kind": "info"}
    return {"message": "F = %(Kit.fixed(mag, 3)) N, at right angles to both the wire and the field.", "kind": "info"}
  }

  readings {
    var f = force
    var d = wireDir
    return {"force": f, "magnitude": (f[0] * f[0] + f[1] * f[1] + f[2] * f[2]).sqrt,
            "dotWire": f[0] * d[0] + f[1] * d[1] + f[2] * d[2], "dotField": f[0]}
  }
}

var sim = MotorEffect.new()
