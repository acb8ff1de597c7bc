// Mendel's cross for one gene with a dominant tall allele T and a recessive short allele t.
// The student picks the parents, commits to a tall : short ratio, then fills the grid: each
// parent gives one allele, and every box of the 2 × 2 grid is equally likely. 3 : 1 comes only
// from Tt × Tt.
import "kit" for Kit, Drawing

class Punnett {
  construct new() {
    _mother = "Tt"
    _father = "Tt"
    _guess = "3 : 1"
    _filled = false
  }

  controls {
    return [
      {"kind": "choice", "key": "mother", "label": "Parent 1", "options": ["TT", "Tt", "tt"], "default": "Tt"},
      {"kind": "choice", "key": "father", "label": "Parent 2", "options": ["TT", "Tt", "tt"], "default": "Tt"},
      {"kind": "choice", "key": "guess", "label": "Your tall : short ratio", "options": ["all tall", "3 : 1", "1 : 1", "all short"], "default": "3 : 1"},
      {"kind": "toggle", "key": "fill", "label": "Fill the grid", "default": false}
    ]
  }

  reset() {}

  update(dt, settings) {
    _mother = Kit.choice(settings, "mother", "Tt")
    _father = Kit.choice(settings, "father", "Tt")
    _guess = Kit.choice(settings, "guess", "3 : 1")
    _filled = Kit.flag(settings, "fill", false)
  }

  cell(i, j) {
    var a = _mother[i]
    var b = _father[j]
    return a == "T" ? a + b : b + a
  }

  tallCount {
    var n = 0
    for (i in 0..1) for (j in 0..1) if (cell(i, j).contains("T")) n = n + 1
    return n
  }

  ratio {
    var tall = tallCount
    if (tall == 4) return "all tall"
    if (tall == 3) return "3 : 1"
    if (tall == 2) return "1 : 1"
    return "all short"
  }

  draw() {
    var x0 = 140
    var y0 = 80
    var s = 80
    Kit.bold(20, 20, "%(_mother) × %(_father)", 18, Kit.ink)
    for (i in 0..1) {
      Kit.bold(x0 - 36, y0 + i * s + 30, _mother[i], 18, Kit.accentInk)
      Kit.bold(x0 + i * s + 34, y0 - 34, _father[i], 18, Kit.blue)
    }
    for (i in 0..1) {
      for (j in 0..1) {
        var x = x0 + j * s
        var y = y0 + i * s
        Kit.frame(x, y, s, s, Kit.ink, 1.5)
        if (_filled) {
          var c = cell(i, j)
          Kit.box(x + 2, y + 2, s - 4, s - 4, c.contains("T") ? "rgba(42, 157, 143, 0.18)" : "rgba(194, 84, 59, 0.16)")
          Kit.bold(x + 26, y + 30, c, 18, Kit.ink)
        }
      }
    }
    Kit.text(20, 270, "Your ratio: %(_guess)", 13, Kit.ink)
    if (_filled) Kit.text(20, 290, "Grid: %(tallCount) tall, %(4 - tallCount) short", 13, Kit.muted)
  }

  status {
    if (!_filled) return {"message": "Commit to a ratio, then fill the grid.", "kind": "info"}
    if (_guess == ratio) return {"message": "Right: %(_mother) × %(_father) gives %(ratio).", "kind": "right"}
    return {"message": "%(_mother) × %(_father) gives %(ratio), not %(_guess). 3 : 1 needs both parents Tt.", "kind": "wrong"}
  }

  readings { {"tall": tallCount, "ratio": ratio} }
}

var sim = Punnett.new()
