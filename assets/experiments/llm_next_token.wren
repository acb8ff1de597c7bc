// Predicting one token: a language model gives each candidate a score (a logit z); the
// probabilities are softmax(z / T). Temperature T reshapes them: high T flattens, low T
// sharpens, and at T = 0 all the weight goes to the arg-max. It is not more accurate, only more
// certain.
import "kit" for Kit, Drawing, Rng

class NextToken {
  construct new() {
    _prompt = "The cat sat on the"
    _tokens = ["mat", "sofa", "floor", "roof", "moon"]
    _logits = [3.1, 2.2, 1.9, 0.8, -0.5]
    _t = 1
    _rng = Rng.new(5)
    _picked = null
  }

  controls {
    return [
      {"kind": "slider", "key": "temperature", "label": "Temperature (T)", "min": 0, "max": 2, "default": 1},
      {"kind": "toggle", "key": "sample", "label": "Sample a token", "default": false}
    ]
  }

  reset() { _picked = null }

  static softmax(logits, t) {
    var n = logits.count
    var out = List.filled(n, 0)
    if (t <= 0) {
      var best = 0
      for (i in 1...n) if (logits[i] > logits[best]) best = i
      out[best] = 1
      return out
    }
    var top = logits[0]
    for (z in logits) top = top.max(z)
    var sum = 0
    for (i in 0...n) {
      out[i] = ((logits[i] - top) / t).exp
      sum = sum + out[i]
    }
    for (i in 0...n) out[i] = out[i] / sum
    return out
  }

  update(dt, settings) {
    _t = Kit.clamp(Kit.num(settings, "temperature", 1), 0, 10)
    var sample = Kit.flag(settings, "sample", false)
    if (sample && _picked == null) {
      var p = NextToken.softmax(_logits, _t)
      var r = _rng.next()
      var acc = 0
      _picked = p.count - 1
      for (i in 0...p.count) {
        acc = acc + p[i]
        if (r < acc) {
          _picked = i
          break
        }
      }
    }
    if (!sample) _picked = null
  }

  draw() {
    Kit.bold(20, 14, _prompt + " …", 15, Kit.ink)
    var p = NextToken.softmax(_logits, _t)
    for (i in 0...p.count) {
      var y = 60 + i * 50
      Kit.text(20, y + 8, _tokens[i], 13, Kit.ink)
      Kit.box(100, y, 240 * p[i], 30, _picked == i ? Kit.accent : "rgba(53, 105, 196, 0.7)")
      Kit.text(350, y + 8, "%(Kit.fixed(p[i] * 100, 1))\%", 11, Kit.muted)
      Kit.text(100, y + 32, "z = %(_logits[i])", 11, Kit.muted)
    }
  }

  status {
    if (_picked != null) return {"message": "Sampled \"%(_tokens[_picked])\" at T = %(Kit.fixed(_t, 2)).", "kind": "info"}
    if (_t == 0) return {"message": "T = 0: all the weight on \"mat\", the highest score. More certain, not more accurate.", "kind": "info"}
    return {"message": "softmax(z / T) with T = %(Kit.fixed(_t, 2)).", "kind": "info"}
  }

  readings { {"p": NextToken.softmax(_logits, _t)} }
}

var sim = NextToken.new()
