// The three structural isomers of C5H12: pentane (a straight chain of five), 2-methylbutane
// (four with one branch) and 2,2-dimethylpropane (a centre carbon with four). The student is
// asked for one of them and taps a structure; a wrong tap says what was actually picked.
import "kit" for Kit, Drawing

class Isomers {
  construct new() {
    _names = ["pentane", "2-methylbutane", "2,2-dimethylpropane"]
    // Carbon positions of each skeleton, and its bonds, in a 120 × 120 box.
    _atoms = [
      [[10, 60], [35, 45], [60, 60], [85, 45], [110, 60]],
      [[15, 70], [45, 55], [75, 70], [105, 55], [45, 25]],
      [[60, 60], [60, 25], [60, 95], [25, 60], [95, 60]]
    ]
    _bonds = [
      [[0, 1], [1, 2], [2, 3], [3, 4]],
      [[0, 1], [1, 2], [2, 3], [1, 4]],
      [[0, 1], [0, 2], [0, 3], [0, 4]]
    ]
    _ask = "2-methylbutane"
    _picked = null
  }

  controls {
    return [{"kind": "choice", "key": "ask", "label": "Find", "options": ["pentane", "2-methylbutane", "2,2-dimethylpropane"], "default": "2-methylbutane"}]
  }

  reset() { _picked = null }

  update(dt, settings) {
    var a = Kit.choice(settings, "ask", _ask)
    if (a != _ask) _picked = null
    _ask = a
  }

  // The structures stand side by side in boxes 120 wide from x = 10, 140, 270.
  pointer(kind, x, y) {
    if (kind != 0 || y < 80 || y > 240) return
    var i = ((x - 10) / 130).floor
    if (i >= 0 && i < 3) _picked = i
  }

  carbons(i) { _atoms[i].count }
  longestChain(i) { [5, 4, 3][i] }

  draw() {
    Kit.bold(12, 12, "C5H12 — which is %(_ask)?", 14, Kit.ink)
    for (i in 0..2) {
      var ox = 10 + i * 130
      var oy = 100
      Kit.frame(ox, oy - 20, 120, 160, _picked == i ? Kit.accent : Kit.muted, _picked == i ? 2.5 : 1)
      for (b in _bonds[i]) {
        var p = _atoms[i][b[0]]
        var q = _atoms[i][b[1]]
        Kit.line(ox + p[0], oy + q[1] * 0 + p[1], ox + q[0], oy + q[1], Kit.ink, 2)
      }
      for (p in _atoms[i]) {
        Kit.dot(ox + p[0], oy + p[1], 9, "#3b4252")
        Kit.text(ox + p[0] - 4, oy + p[1] - 7, "C", 11, "#ffffff")
      }
    }
  }

  status {
    if (_picked == null) return {"message": "Tap the structure of %(_ask). All three are C5H12.", "kind": "info"}
    var name = _names[_picked]
    if (name == _ask) return {"message": "Right: %(name), longest chain %(longestChain(_picked)) carbons.", "kind": "right"}
    return {"message": "That is %(name) (longest chain %(longestChain(_picked)) carbons), not %(_ask).", "kind": "wrong"}
  }

  readings {
    // Every skeleton: five carbons and four C–C bonds, so each is C5H12 (2n + 2 hydrogens).
    var formulas = []
    for (i in 0..2) {
      var h = 0
      var degree = List.filled(5, 0)
      for (b in _bonds[i]) {
        degree[b[0]] = degree[b[0]] + 1
        degree[b[1]] = degree[b[1]] + 1
      }
      for (d in degree) h = h + 4 - d
      formulas.add("C%(carbons(i))H%(h)")
    }
    return {"formulas": formulas, "picked": _picked == null ? null : _names[_picked]}
  }
}

var sim = Isomers.new()
