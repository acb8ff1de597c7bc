// Logic gates: two inputs, one gate, and its truth table with the current row lit. NAND is
// universal: NOT, AND and OR can each be built from NAND gates alone.
import "kit" for Kit, Drawing

class Gates {
  construct new() {
    _gate = "AND"
    _a = false
    _b = false
  }

  controls {
    return [
      {"kind": "choice", "key": "gate", "label": "Gate", "options": ["AND", "OR", "XOR", "NAND", "NOR"], "default": "AND"},
      {"kind": "toggle", "key": "a", "label": "Input A", "default": false},
      {"kind": "toggle", "key": "b", "label": "Input B", "default": false}
    ]
  }

  reset() {}

  static out(gate, a, b) {
    if (gate == "AND") return a && b
    if (gate == "OR") return a || b
    if (gate == "XOR") return a != b
    if (gate == "NAND") return !(a && b)
    return !(a || b)
  }

  update(dt, settings) {
    _gate = Kit.choice(settings, "gate", "AND")
    _a = Kit.flag(settings, "a", false)
    _b = Kit.flag(settings, "b", false)
  }

  bit(v) { v ? "1" : "0" }

  draw() {
    var q = Gates.out(_gate, _a, _b)
    Kit.line(30, 90, 110, 90, _a ? Kit.accent : Kit.muted, 3)
    Kit.line(30, 150, 110, 150, _b ? Kit.accent : Kit.muted, 3)
    Kit.bold(12, 82, "A", 13, Kit.ink)
    Kit.bold(12, 142, "B", 13, Kit.ink)
    Kit.frame(110, 70, 90, 100, Kit.ink, 2)
    Kit.bold(128, 108, _gate, 18, Kit.ink)
    Kit.line(200, 120, 260, 120, q ? Kit.accent : Kit.muted, 3)
    Kit.dot(272, 120, 12, q ? Kit.accent : "#d8dde6")
    Kit.bold(292, 110, "Q = %(bit(q))", 14, Kit.ink)
    // The truth table.
    var y = 200
    Kit.text(60, y, "A    B    Q", 13, Kit.muted)
    for (row in [[false, false], [false, true], [true, false], [true, true]]) {
      y = y + 24
      var lit = row[0] == _a && row[1] == _b
      if (lit) Kit.box(50, y - 3, 130, 22, "rgba(224, 144, 42, 0.25)")
      Kit.text(60, y, "%(bit(row[0]))    %(bit(row[1]))    %(bit(Gates.out(_gate, row[0], row[1])))", 13, Kit.ink)
    }
  }

  status {
    var q = Gates.out(_gate, _a, _b)
    return {"message": "%(_gate)(%(bit(_a)), %(bit(_b))) = %(bit(q))", "kind": "info"}
  }

  readings {
    var table = []
    for (row in [[false, false], [false, true], [true, false], [true, true]]) table.add(Gates.out(_gate, row[0], row[1]))
    // NAND-only versions of NOT, AND and OR, checked on every row.
    var nand = Fn.new {|x, y| !(x && y) }
    var universal = true
    for (row in [[false, false], [false, true], [true, false], [true, true]]) {
      var x = row[0]
      var y = row[1]
      var notX = nand.call(x, x)
      var andXY = nand.call(nand.call(x, y), nand.call(x, y))
      var orXY = nand.call(nand.call(x, x), nand.call(y, y))
      if (notX != !x || andXY != (x && y) || orXY != (x || y)) universal = false
    }
    return {"table": table, "nandUniversal": universal}
  }
}

var sim = Gates.new()
