// Order the events: six cards with attested years, shuffled. Tap two cards to swap them; the
// years appear only once the order is right.
import "kit" for Kit, Drawing

class Timeline {
  construct new() {
    _events = [
      ["Magna Carta sealed", 1215],
      ["Fall of Constantinople", 1453],
      ["Columbus crosses to the Americas", 1492],
      ["Storming of the Bastille", 1789],
      ["First powered flight", 1903],
      ["First Moon landing", 1969]
    ]
    reset()
  }

  controls { [{"kind": "toggle", "key": "check", "label": "Check my order", "default": false}] }

  reset() {
    _order = [3, 0, 5, 1, 4, 2]
    _picked = null
  }

  update(dt, settings) { _check = Kit.flag(settings, "check", false) }

  solved {
    for (i in 1..._order.count) if (_events[_order[i - 1]][1] > _events[_order[i]][1]) return false
    return true
  }

  // Cards are rows 50 high from y = 20.
  pointer(kind, x, y) {
    if (kind != 0) return
    var i = ((y - 20) / 52).floor
    if (i < 0 || i >= 6 || x < 40 || x > 360) return
    if (_picked == null) {
      _picked = i
    } else {
      var t = _order[i]
      _order[i] = _order[_picked]
      _order[_picked] = t
      _picked = null
    }
  }

  swap(i, j) {
    var t = _order[i]
    _order[i] = _order[j]
    _order[j] = t
  }

  draw() {
    for (i in 0..5) {
      var e = _events[_order[i]]
      var y = 20 + i * 52
      Kit.box(40, y, 320, 44, _picked == i ? "rgba(224, 144, 42, 0.3)" : "#ffffff")
      Kit.frame(40, y, 320, 44, Kit.muted, 1)
      Kit.text(54, y + 13, e[0], 13, Kit.ink)
      if (solved) Kit.bold(300, y + 13, "%(e[1])", 13, Kit.teal)
    }
  }

  status {
    if (solved) return {"message": "Right: 1215, 1453, 1492, 1789, 1903, 1969.", "kind": "right"}
    if (_check) return {"message": "Not yet in order: some event is placed before one that came earlier.", "kind": "wrong"}
    return {"message": "Tap two cards to swap them; earliest at the top.", "kind": "info"}
  }

  readings {
    var years = []
    for (i in _order) years.add(_events[i][1])
    return {"years": years, "solved": solved}
  }
}

var sim = Timeline.new()
