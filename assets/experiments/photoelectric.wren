// Photoelectric effect: each photon carries E = hc/λ = 1240 eV·nm / λ. An electron leaves the
// metal only when one photon's energy exceeds the work function φ, with at most KE = hf − φ.
// Brightness is the number of photons, so below the threshold nothing is emitted at any
// intensity, and above it brightness changes how many electrons leave, never how fast.
import "kit" for Kit, Drawing, Rng

class Photoelectric {
  construct new() {
    _rng = Rng.new(7)
    _metals = {"Caesium (2.1 eV)": 2.1, "Sodium (2.3 eV)": 2.3, "Zinc (4.3 eV)": 4.3}
    _metal = "Sodium (2.3 eV)"
    _lambda = 450
    _intensity = 60
    reset()
  }

  controls {
    return [
      {"kind": "choice", "key": "metal", "label": "Metal", "options": ["Caesium (2.1 eV)", "Sodium (2.3 eV)", "Zinc (4.3 eV)"], "default": "Sodium (2.3 eV)"},
      {"kind": "slider", "key": "wavelength", "label": "Wavelength (λ)", "min": 150, "max": 700, "unit": " nm", "default": 450},
      {"kind": "slider", "key": "intensity", "label": "Brightness", "min": 0, "max": 100, "unit": " \%", "default": 60}
    ]
  }

  reset() {
    _electrons = []
    _emitted = 0
    _photons = []
    _carry = 0
  }

  workFunction { _metals[_metal] }
  photonEnergy { 1240 / _lambda }
  keMax { photonEnergy - workFunction }
  emitting { keMax > 0 }

  update(dt, settings) {
    var m = Kit.choice(settings, "metal", _metal)
    if (_metals.containsKey(m)) _metal = m
    _lambda = Kit.clamp(Kit.num(settings, "wavelength", 450), 100, 1000)
    _intensity = Kit.clamp(Kit.num(settings, "intensity", 60), 0, 100)
    // Photons arriving per second grow with brightness; each one may free one electron.
    _carry = _carry + dt * _intensity * 0.4
    while (_carry >= 1) {
      _carry = _carry - 1
      _photons.add([60 + _rng.next() * 40, 40, 0])
    }
    var still = []
    for (p in _photons) {
      p[2] = p[2] + dt
      if (p[2] < 0.5) {
        still.add(p)
      } else if (emitting) {
        // The electron's kinetic energy: anything up to the maximum, never above it.
        var ke = keMax * (0.35 + 0.65 * _rng.next())
        _electrons.add([200, 120 + _rng.next() * 120, 60 * ke.sqrt + 10])
        _emitted = _emitted + 1
      }
    }
    _photons = still
    var moving = []
    for (e in _electrons) {
      e[0] = e[0] + e[2] * dt
      if (e[0] < 380) moving.add(e)
    }
    _electrons = moving
  }

  colour {
    if (_lambda < 380) return "#7a4fc9"
    if (_lambda < 450) return "#5b5bd6"
    if (_lambda < 495) return "#2f8fd8"
    if (_lambda < 570) return "#3aa655"
    if (_lambda < 590) return "#d9c22e"
    if (_lambda < 620) return "#e68a2e"
    return "#d64545"
  }

  draw() {
    Kit.box(190, 100, 14, 160, "#9aa3b2")
    Kit.text(160, 266, _metal, 11, Kit.ink)
    Kit.box(372, 100, 10, 160, "#c7ccd6")
    Kit.text(336, 266, "collector", 11, Kit.muted)
    for (p in _photons) {
      var t = p[2] / 0.5
      var x = Kit.lerp(p[0], 196, t)
      var y = Kit.lerp(p[1], 120 + (p[0] - 60) * 3, t)
      Kit.dot(x, y, 3, colour)
    }
    Kit.box(40, 20, 80, 24, colour)
    // The lamp shows the light's colour; its wavelength is written under it, where it reads at
    // every colour.
    Kit.text(40, 48, "%(Kit.fixed(_lambda, 0)) nm", 11, Kit.ink)
    for (e in _electrons) Kit.dot(e[0], e[1], 3, Kit.blue)
    Kit.text(12, 296, "Photon energy E = 1240 / λ = %(Kit.fixed(photonEnergy, 2)) eV", 12, Kit.ink)
    Kit.text(12, 314, "Work function φ = %(Kit.fixed(workFunction, 1)) eV", 12, Kit.muted)
    var ke = emitting ? "%(Kit.fixed(keMax, 2)) eV" : "none (below threshold)"
    Kit.bold(12, 332, "KEmax = E − φ = %(ke)", 12, Kit.ink)
  }

  status {
    var threshold = 1240 / workFunction
    if (!emitting) return {"message": "Below the threshold (%(Kit.fixed(threshold, 0)) nm for this metal): no electron leaves, however bright the light.", "kind": "wrong"}
    return {"message": "Each photon has %(Kit.fixed(photonEnergy, 2)) eV; electrons leave with up to %(Kit.fixed(keMax, 2)) eV. Brightness changes how many, not how fast.", "kind": "right"}
  }

  readings {
    return {"photonEnergy": photonEnergy, "workFunction": workFunction, "keMax": emitting ? keMax : 0,
            "emitted": _emitted, "emitting": emitting}
  }
}

var sim = Photoelectric.new()
