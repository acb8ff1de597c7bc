// Ohm's law: a resistor on a variable supply. The student predicts the current, then reads
// the ammeter: I = V / R, in amperes for volts and ohms.
import "kit" for Kit, Drawing

class Ohm {
  construct new() {
    _v = 6
    _r = 12
    _guess = 0.5
    _reveal = false
  }

  controls {
    return [
      {"kind": "slider", "key": "voltage", "label": "Supply voltage (V)", "min": 0, "max": 12, "unit": " V", "default": 6},
      {"kind": "slider", "key": "resistance", "label": "Resistance (R)", "min": 1, "max": 48, "unit": " Ω", "default": 12},
      {"kind": "number", "key": "guess", "label": "Your prediction of I", "min": 0, "max": 12, "unit": " A", "default": 0.5},
      {"kind": "toggle", "key": "reveal", "label": "Read the ammeter", "default": false}
    ]
  }

  reset() {}

  current { _v / _r }

  update(dt, settings) {
    _v = Kit.clamp(Kit.num(settings, "voltage", 6), 0, 100)
    _r = Kit.clamp(Kit.num(settings, "resistance", 12), 0.1, 1000)
    _guess = Kit.num(settings, "guess", 0.5)
    _reveal = Kit.flag(settings, "reveal", false)
  }

  draw() {
    // The circuit: a loop with the cell on the left, the resistor on top, the ammeter right.
    Kit.frame(60, 70, 280, 180, Kit.ink, 2)
    Kit.box(52, 140, 16, 40, Kit.paper)
    Kit.line(48, 150, 72, 150, Kit.ink, 3)
    Kit.line(54, 168, 66, 168, Kit.ink, 3)
    Kit.text(12, 190, "%(Kit.fixed(_v, 1)) V", 12, Kit.ink)
    Kit.box(160, 60, 80, 20, "#f0e2c4")
    Kit.frame(160, 60, 80, 20, Kit.ink, 2)
    Kit.text(172, 36, "R = %(Kit.fixed(_r, 0)) Ω", 12, Kit.ink)
    Kit.dot(340, 160, 26, Kit.paper)
    Kit.ring(340, 160, 26, Kit.ink, 2)
    Kit.bold(333, 150, "A", 14, Kit.ink)
    var shown = _reveal ? "%(Kit.fixed(current, 2)) A" : "? A"
    Kit.bold(296, 196, shown, 13, Kit.blue)
    // Charges drift round faster for a larger current.
    Kit.text(80, 270, "I = V / R", 14, Kit.muted)
    Kit.text(80, 292, "Your prediction: %(Kit.fixed(_guess, 2)) A", 12, Kit.ink)
  }

  status {
    if (!_reveal) return {"message": "Predict the current, then read the ammeter.", "kind": "info"}
    var i = current
    if ((_guess - i).abs <= 0.02 * i.max(0.05)) return {"message": "Right: %(Kit.fixed(_v, 1)) V / %(Kit.fixed(_r, 0)) Ω = %(Kit.fixed(i, 2)) A.", "kind": "right"}
    return {"message": "The ammeter reads %(Kit.fixed(i, 2)) A, not %(Kit.fixed(_guess, 2)) A: I = V / R = %(Kit.fixed(_v, 1)) / %(Kit.fixed(_r, 0)).", "kind": "wrong"}
  }

  readings { {"current": current} }
}

var sim = Ohm.new()
