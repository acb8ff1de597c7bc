// Find the missing figure in a trial balance. Debit balances are assets, expenses and drawings;
// credit balances are liabilities, capital and income. The two columns must total the same, so
// one figure is missing: the student enters its amount and picks its column.
import "kit" for Kit, Drawing

class TrialBalance {
  construct new() {
    // name, amount, "debit" or "credit"; the last one is hidden.
    _rows = [
      ["Premises (asset)", 60000, "debit"],
      ["Inventory (asset)", 8500, "debit"],
      ["Wages (expense)", 12300, "debit"],
      ["Drawings", 4200, "debit"],
      ["Bank loan (liability)", 20000, "credit"],
      ["Trade payables (liability)", 6400, "credit"],
      ["Capital", 45000, "credit"],
      ["Sales (income)", 0, "credit"],
      ["Rent paid (expense)", 0, "debit"]
    ]
    // Sales make up the difference: the missing figure is the income.
    var debit = 60000 + 8500 + 12300 + 4200
    _rows[8][1] = 3600
    _missing = debit + 3600 - (20000 + 6400 + 45000)
    _rows[7][1] = _missing
    _amount = 0
    _column = "Debit"
  }

  controls {
    return [
      {"kind": "number", "key": "amount", "label": "Missing figure: Sales", "min": 0, "max": 100000, "unit": " £", "default": 0},
      {"kind": "choice", "key": "column", "label": "Column", "options": ["Debit", "Credit"], "default": "Debit"},
      {"kind": "toggle", "key": "enter", "label": "Enter it", "default": false}
    ]
  }

  reset() {}

  update(dt, settings) {
    _amount = Kit.num(settings, "amount", 0)
    _column = Kit.choice(settings, "column", "Debit")
    _enter = Kit.flag(settings, "enter", false)
  }

  draw() {
    Kit.bold(20, 10, "Trial balance", 14, Kit.ink)
    Kit.text(220, 32, "Dr £", 11, Kit.muted)
    Kit.text(310, 32, "Cr £", 11, Kit.muted)
    var y = 52
    var dr = 0
    var cr = 0
    for (r in _rows) {
      Kit.text(20, y, r[0], 11, Kit.ink)
      var shown = r[0].startsWith("Sales") ? (_enter ? _amount : null) : r[1]
      var side = r[2]
      if (r[0].startsWith("Sales")) side = _column == "Credit" ? "credit" : "debit"
      if (shown != null) {
        Kit.text(side == "debit" ? 220 : 310, y, Kit.fixed(shown, 0), 11, Kit.ink)
        if (side == "debit") {
          dr = dr + shown
        } else {
          cr = cr + shown
        }
      } else {
        Kit.text(310, y, "?", 11, Kit.red)
      }
      y = y + 24
    }
    Kit.line(210, y, 390, y, Kit.ink, 1)
    Kit.bold(220, y + 6, Kit.fixed(dr, 0), 11, Kit.ink)
    Kit.bold(310, y + 6, Kit.fixed(cr, 0), 11, Kit.ink)
  }

  status {
    if (!_enter) return {"message": "Find the figure that makes both columns agree, and its column.", "kind": "info"}
    var rightAmount = (_amount - _missing).abs < 0.5
    var rightColumn = _column == "Credit"
    if (rightAmount && rightColumn) return {"message": "Right: sales are income, a credit balance of £%(_missing).", "kind": "right"}
    if (rightAmount) return {"message": "The amount is right but sales are income, so they are a credit, not a debit.", "kind": "wrong"}
    return {"message": "The columns do not agree yet: debits must equal credits.", "kind": "wrong"}
  }

  readings { {"missing": _missing} }
}

var sim = TrialBalance.new()
