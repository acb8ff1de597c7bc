// Schelling's segregation model on a 20 × 20 grid of two groups with empty cells. An agent is
// content when at least the chosen share of its neighbours are like it; discontented agents move
// to a random empty cell. Even a mild preference (30 %) sorts the grid into clusters.
import "kit" for Kit, Drawing, Rng

class Schelling {
  construct new() {
    _want = 0.3
    reset()
  }

  controls {
    return [
      {"kind": "slider", "key": "want", "label": "Neighbours wanted alike", "min": 0, "max": 0.8, "default": 0.3},
      {"kind": "slider", "key": "speed", "label": "Moves per second", "min": 0, "max": 400, "default": 200}
    ]
  }

  static n { 20 }

  reset() {
    _rng = Rng.new(2024)
    _grid = []
    for (i in 0...(Schelling.n * Schelling.n)) {
      var r = _rng.next()
      _grid.add(r < 0.45 ? 1 : (r < 0.9 ? 2 : 0))
    }
    _carry = 0
    _moves = 0
    _initial = similarity
    _similarity = _initial
  }

  at(x, y) { _grid[((y + Schelling.n) % Schelling.n) * Schelling.n + (x + Schelling.n) % Schelling.n] }

  // The share of an agent's occupied neighbours that are like it (1 with none).
  alike(i) {
    var x = i % Schelling.n
    var y = (i / Schelling.n).floor
    var me = _grid[i]
    var same = 0
    var other = 0
    for (dy in -1..1) for (dx in -1..1) {
      if (dx != 0 || dy != 0) {
        var v = at(x + dx, y + dy)
        if (v == me) same = same + 1
        if (v != 0 && v != me) other = other + 1
      }
    }
    return same + other == 0 ? 1 : same / (same + other)
  }

  similarity {
    var sum = 0
    var count = 0
    for (i in 0..._grid.count) {
      if (_grid[i] != 0) {
        sum = sum + alike(i)
        count = count + 1
      }
    }
    return sum / count
  }

  update(dt, settings) {
    _want = Kit.clamp(Kit.num(settings, "want", 0.3), 0, 1)
    _carry = _carry + Kit.num(settings, "speed", 200) * dt
    // A few random agents are asked each frame; once everyone is content nothing moves.
    var tries = 0
    var moved = false
    while (_carry >= 1 && tries < 60) {
      tries = tries + 1
      var i = _rng.below(_grid.count)
      if (_grid[i] != 0 && alike(i) < _want) {
        var j = _rng.below(_grid.count)
        while (_grid[j] != 0) j = _rng.below(_grid.count)
        _grid[j] = _grid[i]
        _grid[i] = 0
        _carry = _carry - 1
        _moves = _moves + 1
        moved = true
      }
    }
    if (tries >= 60) _carry = 0
    if (moved || _similarity == null) _similarity = similarity
  }

  shown { _similarity == null ? _initial : _similarity }

  draw() {
    var s = 15
    for (i in 0..._grid.count) {
      var v = _grid[i]
      if (v != 0) Kit.box(50 + (i % Schelling.n) * s, 30 + (i / Schelling.n).floor * s, s - 1, s - 1, v == 1 ? Kit.accent : Kit.blue)
    }
    Kit.text(12, 338, "alike neighbours: %(Kit.fixed(shown * 100, 0))\%  (started at %(Kit.fixed(_initial * 100, 0))\%)", 11, Kit.ink)
  }

  status { {"message": "Wanting %(Kit.fixed(_want * 100, 0))\% alike, the grid now has %(Kit.fixed(shown * 100, 0))\% alike neighbours.", "kind": "info"} }

  readings { {"similarity": shown, "initial": _initial, "moves": _moves} }
}

var sim = Schelling.new()
