// Label the neuron: drag each label onto the part it names. A label dropped on the wrong part
// says what that part really is.
import "kit" for Kit, Drawing

class Neuron {
  construct new() {
    // Parts: name and the box of its drop zone.
    _parts = [
      ["dendrites", 20, 90, 70, 90],
      ["cell body", 80, 110, 60, 50],
      ["nucleus", 100, 125, 20, 20],
      ["axon", 150, 125, 150, 20],
      ["myelin sheath", 180, 112, 40, 46],
      ["axon terminals", 310, 100, 70, 70]
    ]
    reset()
  }

  controls { [] }

  // Labels wide enough for their names at a readable size, three to a row under the drawing.
  static labelW { 100 }
  static labelH { 22 }

  reset() {
    _labels = {}
    var i = 0
    for (p in _parts) {
      _labels[p[0]] = [40 + 110 * (i % 3), 286 + 30 * (i / 3).floor, null]
      i = i + 1
    }
    _drag = null
    _last = null
  }

  update(dt, settings) {}

  partAt(x, y) {
    // The smallest zone under the point wins (the nucleus sits inside the cell body).
    var best = null
    for (p in _parts) {
      if (Kit.hit(x, y, p[1], p[2], p[3], p[4]) && (best == null || p[3] * p[4] < best[3] * best[4])) best = p
    }
    return best == null ? null : best[0]
  }

  pointer(kind, x, y) {
    if (kind == 0) {
      for (name in _labels.keys) {
        var l = _labels[name]
        if (Kit.hit(x, y, l[0], l[1], Neuron.labelW, Neuron.labelH)) _drag = name
      }
      return
    }
    if (_drag == null) return
    var l = _labels[_drag]
    l[0] = x - Neuron.labelW / 2
    l[1] = y - Neuron.labelH / 2
    if (kind == 2) {
      l[2] = partAt(x, y)
      _last = [_drag, l[2]]
      _drag = null
    }
  }

  draw() {
    Kit.dot(110, 135, 30, "#f2d0a9")
    Kit.dot(110, 135, 9, "#a0522d")
    for (d in [[-1, -1], [-1, 0], [-1, 1], [0, -1], [0, 1]]) Kit.line(110, 135, 110 + d[0] * 70 + d[1] * 10, 135 + d[1] * 45, "#c98f5a", 3)
    Kit.line(140, 135, 320, 135, "#c98f5a", 5)
    for (x in [180, 230, 280]) Kit.box(x, 126, 34, 18, "#f6e7c8")
    for (d in [-30, -10, 10, 30]) Kit.line(320, 135, 360, 135 + d, "#c98f5a", 3)
    for (name in _labels.keys) {
      var l = _labels[name]
      var ok = l[2] == name
      Kit.box(l[0], l[1], Neuron.labelW, Neuron.labelH, ok ? "rgba(42, 157, 143, 0.25)" : "#ffffff")
      Kit.frame(l[0], l[1], Neuron.labelW, Neuron.labelH, Kit.muted, 1)
      Kit.text(l[0] + 6, l[1] + 4, name, 12, Kit.ink)
    }
  }

  placed {
    var n = 0
    for (name in _labels.keys) if (_labels[name][2] == name) n = n + 1
    return n
  }

  status {
    if (_last != null && _last[1] != null && _last[0] != _last[1]) return {"message": "That part is the %(_last[1]), not the %(_last[0]).", "kind": "wrong"}
    if (placed == _parts.count) return {"message": "All six parts labelled.", "kind": "right"}
    return {"message": "%(placed) of %(_parts.count) labels in place. Drag each onto its part.", "kind": "info"}
  }

  readings { {"placed": placed, "at": _labels.containsKey("axon") ? _labels["axon"][2] : null} }
}

var sim = Neuron.new()
