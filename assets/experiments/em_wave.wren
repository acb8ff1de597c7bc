// An electromagnetic wave in a vacuum: E and B oscillate in phase on perpendicular planes, both
// perpendicular to the direction of travel. Every frequency travels at c = f λ = 3.00 × 10⁸ m/s,
// so a higher frequency has a shorter wavelength.
import "kit" for Kit, Drawing, View3

class EmWave {
  construct new() {
    _f = 100
    _time = 0
    _yaw = 35
    _pitch = 20
  }

  controls {
    return [
      {"kind": "slider", "key": "frequency", "label": "Frequency", "min": 50, "max": 300, "unit": " MHz", "default": 100},
      {"kind": "slider", "key": "cameraYaw", "label": "Yaw", "min": -90, "max": 90, "default": 35},
      {"kind": "slider", "key": "cameraPitch", "label": "Pitch", "min": -60, "max": 60, "default": 20}
    ]
  }

  reset() { _time = 0 }

  static c { 2.998e8 }
  wavelength { EmWave.c / (_f * 1e6) }

  update(dt, settings) {
    _f = Kit.clamp(Kit.num(settings, "frequency", 100), 1, 10000)
    _yaw = Kit.num(settings, "cameraYaw", _yaw)
    _pitch = Kit.num(settings, "cameraPitch", _pitch)
    _time = _time + dt
  }

  draw() {
    var v = View3.new(_yaw, _pitch, 200, 190, 1)
    // 6 m of the beam along x, drawn 300 units long; the phase moves on slowly to show travel.
    var len = 6
    var k = 300 / len
    v.arrow([-150, 0, 0], [160, 0, 0], Kit.muted, 1.2)
    var lastE = null
    var lastB = null
    for (i in 0..60) {
      var x = i / 60 * len
      var phase = 2 * Num.pi * (x / wavelength - _time * 0.5)
      var e = phase.sin
      var pe = v.project(x * k - 150, e * 70, 0)
      var pb = v.project(x * k - 150, 0, e * 70)
      if (i % 3 == 0) {
        v.line([x * k - 150, 0, 0], [x * k - 150, e * 70, 0], "rgba(194, 84, 59, 0.5)", 1)
        v.line([x * k - 150, 0, 0], [x * k - 150, 0, e * 70], "rgba(53, 105, 196, 0.5)", 1)
      }
      if (lastE != null) {
        Kit.line(lastE[0], lastE[1], pe[0], pe[1], Kit.red, 2)
        Kit.line(lastB[0], lastB[1], pb[0], pb[1], Kit.blue, 2)
      }
      lastE = pe
      lastB = pb
    }
    Kit.bold(12, 12, "E", 13, Kit.red)
    Kit.bold(30, 12, "B", 13, Kit.blue)
    Kit.text(12, 290, "f = %(Kit.fixed(_f, 0)) MHz   λ = c / f = %(Kit.fixed(wavelength, 2)) m", 12, Kit.ink)
    Kit.text(12, 308, "f × λ = %(Kit.fixed(_f * 1e6 * wavelength / 1e8, 3)) × 10⁸ m/s", 12, Kit.muted)
  }

  status { {"message": "Raise f and λ shortens: f × λ stays at c.", "kind": "info"} }

  readings { {"wavelength": wavelength, "speed": _f * 1e6 * wavelength} }
}

var sim = EmWave.new()
