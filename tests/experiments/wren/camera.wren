// A sim with an orbit camera: it records the camera angles it was given.
foreign class Drawing {
  foreign static circle(x, y, radius, color, style, width)
}

class Camera {
  construct new() {
    _yaw = null
    _resets = 0
  }
  controls {
    return [
      {"kind": "slider", "key": "cameraYaw", "label": "Yaw", "min": -90, "max": 90, "default": 45},
      {"kind": "slider", "key": "cameraPitch", "label": "Pitch", "min": -30, "max": 60, "default": 10},
      {"kind": "slider", "key": "current", "label": "Current", "min": 0, "max": 1.5, "unit": " A", "default": 2.5},
      {"kind": "toggle", "key": "field", "label": "Field", "default": true}
    ]
  }
  update(dt, settings) {
    _yaw = settings["cameraYaw"]
    _pitch = settings["cameraPitch"]
  }
  draw() { Drawing.circle(200, 180, 20, "#3366cc", "fill", 0) }
  reset() { _resets = _resets + 1 }
  machine { {"yaw": _yaw, "pitch": _pitch, "resets": _resets} }
}
var sim = Camera.new()
