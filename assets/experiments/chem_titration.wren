// Acid–base titration: 25.0 cm³ of 0.100 mol/dm³ acid (hydrochloric, or ethanoic with
// Ka = 1.8 × 10⁻⁵) against 0.100 mol/dm³ sodium hydroxide. The pH at every volume comes from
// the exact charge balance [H⁺] + [Na⁺] = [OH⁻] + [A⁻] with Kw = 1.0 × 10⁻¹⁴, solved for [H⁺];
// no buffer or end-point shortcut. An indicator changes colour over its own pH range.
import "kit" for Kit, Drawing

class Titration {
  construct new() {
    _acid = "Hydrochloric acid"
    _indicator = "Phenolphthalein"
    _volume = 0
    _called = false
    _ranges = {"Methyl orange": [3.1, 4.4], "Bromothymol blue": [6.0, 7.6], "Phenolphthalein": [8.2, 10.0]}
    _colours = {"Methyl orange": ["#d9452b", "#e8c13a"], "Bromothymol blue": ["#e0c93a", "#2f5fc9"],
                "Phenolphthalein": ["#f4f1ea", "#d6409f"]}
  }

  controls {
    return [
      {"kind": "choice", "key": "acid", "label": "Acid in the flask", "options": ["Hydrochloric acid", "Ethanoic acid"], "default": "Hydrochloric acid"},
      {"kind": "choice", "key": "indicator", "label": "Indicator", "options": ["Methyl orange", "Bromothymol blue", "Phenolphthalein"], "default": "Phenolphthalein"},
      {"kind": "slider", "key": "volume", "label": "NaOH added", "min": 0, "max": 50, "unit": " cm³", "default": 0},
      {"kind": "toggle", "key": "call", "label": "Call the end point here", "default": false}
    ]
  }

  reset() { _called = false }

  static pHAt(acid, vb) {
    var va = 25.0
    var c = 0.100
    var total = (va + vb) / 1000
    var ca = c * va / 1000 / total
    var na = c * vb / 1000 / total
    var kw = 1e-14
    var ka = acid == "Ethanoic acid" ? 1.8e-5 : null
    // f(h) = h + Na − Kw/h − A(h) falls as log h falls: bisect on log10 h over 0 .. 14.
    var lo = -14.5
    var hi = 0.5
    for (i in 1..80) {
      var mid = (lo + hi) / 2
      var h = 10.pow(mid)
      var a = ka == null ? ca : ca * ka / (ka + h)
      var f = h + na - kw / h - a
      if (f > 0) {
        hi = mid
      } else {
        lo = mid
      }
    }
    return -(lo + hi) / 2
  }

  // The volume at which the indicator is half way through its change (kept until the acid or
  // the indicator changes).
  changeVolume {
    var key = _acid + "/" + _indicator
    if (_changeKey != key) {
      _changeKey = key
      _change = findChange()
    }
    return _change
  }

  curve {
    if (_curveAcid != _acid) {
      _curveAcid = _acid
      _curve = []
      for (i in 0..100) _curve.add(Titration.pHAt(_acid, i / 2))
    }
    return _curve
  }

  findChange() {
    var r = _ranges[_indicator]
    var mid = (r[0] + r[1]) / 2
    var lo = 0
    var hi = 50
    for (i in 1..60) {
      var m = (lo + hi) / 2
      if (Titration.pHAt(_acid, m) < mid) {
        lo = m
      } else {
        hi = m
      }
    }
    return (lo + hi) / 2
  }

  update(dt, settings) {
    _acid = Kit.choice(settings, "acid", _acid)
    if (_acid != "Ethanoic acid") _acid = "Hydrochloric acid"
    var ind = Kit.choice(settings, "indicator", _indicator)
    if (_ranges.containsKey(ind)) _indicator = ind
    _volume = Kit.clamp(Kit.num(settings, "volume", 0), 0, 50)
    _called = Kit.flag(settings, "call", false)
  }

  pH {
    if (_pHAcid != _acid || _pHVolume != _volume) {
      _pHAcid = _acid
      _pHVolume = _volume
      _pH = Titration.pHAt(_acid, _volume)
    }
    return _pH
  }

  flaskColour {
    var r = _ranges[_indicator]
    var c = _colours[_indicator]
    var p = pH
    if (p <= r[0]) return c[0]
    if (p >= r[1]) return c[1]
    return (p - r[0]) / (r[1] - r[0]) < 0.5 ? c[0] : c[1]
  }

  draw() {
    // The curve: pH 0..14 against 0..50 cm³.
    var x0 = 180
    var y0 = 300
    var w = 200
    var h = 260
    Kit.axes(x0, y0, w + 10, h + 10, "cm³ NaOH", "pH")
    var r = _ranges[_indicator]
    Kit.box(x0, y0 - r[1] / 14 * h, w, (r[1] - r[0]) / 14 * h, "rgba(214, 64, 159, 0.12)")
    Kit.dashed(x0 + 25 / 50 * w, y0, x0 + 25 / 50 * w, y0 - h, "#b8c2d2", 1)
    var last = null
    var points = curve
    for (i in 0..100) {
      var v = i / 2
      var p = [x0 + v / 50 * w, y0 - points[i] / 14 * h]
      if (last != null) Kit.line(last[0], last[1], p[0], p[1], Kit.ink, 1.5)
      last = p
    }
    Kit.dot(x0 + _volume / 50 * w, y0 - pH / 14 * h, 4, Kit.accent)
    for (t in [0, 7, 14]) Kit.text(x0 - 18, y0 - t / 14 * h - 6, "%(t)", 11, Kit.muted)
    // The flask.
    Drawing.polygon([[60, 180], [100, 180], [140, 300], [20, 300]], flaskColour, "fill")
    Drawing.polygon([[60, 180], [100, 180], [140, 300], [20, 300]], Kit.muted, "stroke")
    Kit.frame(70, 40, 20, 120, Kit.muted, 1)
    Kit.box(71, 41 + _volume / 50 * 118, 18, 118 - _volume / 50 * 118, "rgba(120, 160, 220, 0.5)")
    Kit.bold(12, 316, "pH %(Kit.fixed(pH, 2)) at %(Kit.fixed(_volume, 2)) cm³", 13, Kit.ink)
    Kit.text(12, 334, "%(_indicator): %(Kit.fixed(r[0], 1))–%(Kit.fixed(r[1], 1))", 11, Kit.muted)
  }

  status {
    if (!_called) return {"message": "Add alkali, watch the colour, and call the end point when it changes.", "kind": "info"}
    var change = changeVolume
    var atEquivalence = (_volume - 25).abs <= 0.1
    var telling = (change - 25).abs <= 0.1
    if (atEquivalence && telling) return {"message": "Right: %(_indicator) changes at the equivalence point, 25.0 cm³ (pH %(Kit.fixed(Titration.pHAt(_acid, 25), 2))).", "kind": "right"}
    if (!telling) return {"message": "%(_indicator) changes at %(Kit.fixed(change, 1)) cm³, not at the equivalence point (25.0 cm³): its range misses the steep part for this acid.", "kind": "wrong"}
    return {"message": "Not yet at the end point: equivalence is at 25.0 cm³, you are at %(Kit.fixed(_volume, 2)) cm³.", "kind": "wrong"}
  }

  readings {
    return {"pH": pH, "pHStart": Titration.pHAt(_acid, 0), "pHEquivalence": Titration.pHAt(_acid, 25),
            "changeVolume": changeVolume}
  }
}

var sim = Titration.new()
