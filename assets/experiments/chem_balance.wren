// Balance the equation: the student types a coefficient for every species and the tally
// counts each element's atoms on both sides. An equation is right only when every element
// balances and the coefficients share no common factor (lowest whole-number terms).
import "kit" for Kit, Drawing

class Balance {
  construct new() {
    _equations = {
      "CH4 + O2 → CO2 + H2O": [[{"C": 1, "H": 4}, {"O": 2}], [{"C": 1, "O": 2}, {"H": 2, "O": 1}]],
      "H2 + O2 → H2O": [[{"H": 2}, {"O": 2}], [{"H": 2, "O": 1}]],
      "Fe + O2 → Fe2O3": [[{"Fe": 1}, {"O": 2}], [{"Fe": 2, "O": 3}]],
      "C3H8 + O2 → CO2 + H2O": [[{"C": 3, "H": 8}, {"O": 2}], [{"C": 1, "O": 2}, {"H": 2, "O": 1}]]
    }
    _names = {
      "CH4 + O2 → CO2 + H2O": [["CH4", "O2"], ["CO2", "H2O"]],
      "H2 + O2 → H2O": [["H2", "O2"], ["H2O"]],
      "Fe + O2 → Fe2O3": [["Fe", "O2"], ["Fe2O3"]],
      "C3H8 + O2 → CO2 + H2O": [["C3H8", "O2"], ["CO2", "H2O"]]
    }
    _which = "CH4 + O2 → CO2 + H2O"
    _coeffs = [1, 1, 1, 1]
  }

  controls {
    return [
      {"kind": "choice", "key": "equation", "label": "Equation", "options": ["CH4 + O2 → CO2 + H2O", "H2 + O2 → H2O", "Fe + O2 → Fe2O3", "C3H8 + O2 → CO2 + H2O"], "default": "CH4 + O2 → CO2 + H2O"},
      {"kind": "number", "key": "a", "label": "First coefficient", "min": 1, "max": 20, "default": 1},
      {"kind": "number", "key": "b", "label": "Second coefficient", "min": 1, "max": 20, "default": 1},
      {"kind": "number", "key": "c", "label": "Third coefficient", "min": 1, "max": 20, "default": 1},
      {"kind": "number", "key": "d", "label": "Fourth coefficient (if any)", "min": 1, "max": 20, "default": 1}
    ]
  }

  reset() {}

  update(dt, settings) {
    var e = Kit.choice(settings, "equation", _which)
    if (_equations.containsKey(e)) _which = e
    var i = 0
    for (key in ["a", "b", "c", "d"]) {
      _coeffs[i] = Kit.clamp(Kit.num(settings, key, 1).round, 1, 20)
      i = i + 1
    }
  }

  species { _equations[_which][0] + _equations[_which][1] }
  reactantCount { _equations[_which][0].count }

  // Element -> [left atoms, right atoms].
  tally {
    var t = {}
    var order = []
    var all = species
    for (i in 0...all.count) {
      var side = i < reactantCount ? 0 : 1
      for (el in all[i].keys) {
        if (!t.containsKey(el)) {
          t[el] = [0, 0]
          order.add(el)
        }
        t[el][side] = t[el][side] + all[i][el] * _coeffs[i]
      }
    }
    return [order, t]
  }

  balanced {
    var t = tally
    for (el in t[0]) if (t[1][el][0] != t[1][el][1]) return false
    return true
  }

  commonFactor {
    var g = 0
    for (i in 0...species.count) g = Kit.gcd(g, _coeffs[i])
    return g
  }

  draw() {
    var names = _names[_which]
    var line = ""
    var i = 0
    for (side in 0..1) {
      var parts = []
      for (n in names[side]) {
        var c = _coeffs[i]
        parts.add((c == 1 ? "" : "%(c) ") + n)
        i = i + 1
      }
      line = line + parts.join(" + ") + (side == 0 ? "  →  " : "")
    }
    Kit.bold(20, 30, line, 18, Kit.ink)
    var t = tally
    var y = 90
    Kit.text(40, 66, "element", 11, Kit.muted)
    Kit.text(160, 66, "left", 11, Kit.muted)
    Kit.text(240, 66, "right", 11, Kit.muted)
    for (el in t[0]) {
      var counts = t[1][el]
      var ok = counts[0] == counts[1]
      Kit.bold(40, y, el, 15, Kit.ink)
      Kit.text(160, y, "%(counts[0])", 15, ok ? Kit.tealInk : Kit.red)
      Kit.text(240, y, "%(counts[1])", 15, ok ? Kit.tealInk : Kit.red)
      Kit.text(300, y, ok ? "✓" : "✗", 15, ok ? Kit.tealInk : Kit.red)
      y = y + 30
    }
  }

  status {
    if (!balanced) return {"message": "Not balanced yet: some element has a different count on each side.", "kind": "wrong"}
    var g = commonFactor
    if (g > 1) return {"message": "Balanced, but every coefficient divides by %(g): write it in lowest terms.", "kind": "wrong"}
    return {"message": "Balanced, in lowest terms.", "kind": "right"}
  }

  readings { {"balanced": balanced, "commonFactor": commonFactor} }
}

var sim = Balance.new()
