// Only one camera control: no camera, the row stays.
class YawOnly {
  construct new() {}
  controls { [{"kind": "slider", "key": "cameraYaw", "label": "Yaw", "min": -90, "max": 90, "default": 45},
              {"kind": "choice", "key": "metal", "label": "Metal", "options": ["Cs", "Na", "Zn"]}] }
  update(dt, settings) { _dt = dt }
  draw() {}
  reset() {}
  machine { {"dt": _dt} }
}
var sim = YawOnly.new()
