// A one-way constraint solver in the style of DeltaBlue: incremental planning with walkabout
// strengths, then a chain test and a projection test. Same algorithm as deltablue.py.
var REQUIRED = 0
var PREFERRED = 2
var STRONG_DEFAULT = 3
var NORMAL = 4
var WEAKEST = 6
var FORWARD = 1
var BACKWARD = 0
var NONE = -1

var ThePlanner = null

class Strength {
  static stronger(a, b) { a < b }
  static weaker(a, b) { a > b }
  static weakestOf(a, b) { a > b ? a : b }
}

class Constraint {
  construct new(strength) { _strength = strength }
  strength { _strength }
  addConstraint() {
    addToGraph()
    ThePlanner.incrementalAdd(this)
  }
  satisfy(mark) {
    chooseMethod(mark)
    if (!isSatisfied) {
      if (_strength == 0) Fiber.abort("Could not satisfy a required constraint!")
      return null
    }
    markInputs(mark)
    var out = output
    var overridden = out.determinedBy
    if (overridden != null) overridden.markUnsatisfied()
    out.determinedBy = this
    if (!ThePlanner.addPropagate(this, mark)) Fiber.abort("Cycle encountered")
    out.mark = mark
    return overridden
  }
  destroyConstraint() {
    if (isSatisfied) ThePlanner.incrementalRemove(this)
    removeFromGraph()
  }
  isInput { false }
}

class UnaryConstraint is Constraint {
  construct new(v, strength) {
    super(strength)
    _myOutput = v
    _satisfied = false
    addConstraint()
  }
  addToGraph() {
    _myOutput.addConstraint(this)
    _satisfied = false
  }
  chooseMethod(mark) {
    _satisfied = _myOutput.mark != mark && Strength.stronger(strength, _myOutput.walkStrength)
  }
  isSatisfied { _satisfied }
  markInputs(mark) {}
  output { _myOutput }
  recalculate() {
    _myOutput.walkStrength = strength
    _myOutput.stay = !isInput
    if (_myOutput.stay) execute()
  }
  markUnsatisfied() { _satisfied = false }
  inputsKnown(mark) { true }
  removeFromGraph() {
    _myOutput.removeConstraint(this)
    _satisfied = false
  }
}

class StayConstraint is UnaryConstraint {
  construct new(v, strength) { super(v, strength) }
  execute() {}
}

class EditConstraint is UnaryConstraint {
  construct new(v, strength) { super(v, strength) }
  isInput { true }
  execute() {}
}

class BinaryConstraint is Constraint {
  construct new(v1, v2, strength) {
    super(strength)
    _v1 = v1
    _v2 = v2
    _direction = NONE
    addConstraint()
  }
  v1 { _v1 }
  v2 { _v2 }
  direction { _direction }
  chooseMethod(mark) {
    if (_v1.mark == mark) {
      _direction = (_v2.mark != mark && Strength.stronger(strength, _v2.walkStrength)) ? FORWARD : NONE
      return
    }
    if (_v2.mark == mark) {
      _direction = (_v1.mark != mark && Strength.stronger(strength, _v1.walkStrength)) ? BACKWARD : NONE
      return
    }
    if (Strength.weaker(_v1.walkStrength, _v2.walkStrength)) {
      _direction = Strength.stronger(strength, _v1.walkStrength) ? BACKWARD : NONE
    } else {
      _direction = Strength.stronger(strength, _v2.walkStrength) ? FORWARD : BACKWARD
    }
  }
  addToGraph() {
    _v1.addConstraint(this)
    _v2.addConstraint(this)
    _direction = NONE
  }
  isSatisfied { _direction != NONE }
  markInputs(mark) { input.mark = mark }
  input { _direction == FORWARD ? _v1 : _v2 }
  output { _direction == FORWARD ? _v2 : _v1 }
  recalculate() {
    var ihn = input
    var out = output
    out.walkStrength = Strength.weakestOf(strength, ihn.walkStrength)
    out.stay = ihn.stay
    if (out.stay) execute()
  }
  markUnsatisfied() { _direction = NONE }
  inputsKnown(mark) {
    var i = input
    return i.mark == mark || i.stay || i.determinedBy == null
  }
  removeFromGraph() {
    _v1.removeConstraint(this)
    _v2.removeConstraint(this)
    _direction = NONE
  }
}

class ScaleConstraint is BinaryConstraint {
  construct new(src, scale, offset, dest, strength) {
    _scale = scale
    _offset = offset
    super(src, dest, strength)
  }
  addToGraph() {
    super.addToGraph()
    _scale.addConstraint(this)
    _offset.addConstraint(this)
  }
  removeFromGraph() {
    super.removeFromGraph()
    _scale.removeConstraint(this)
    _offset.removeConstraint(this)
  }
  markInputs(mark) {
    super.markInputs(mark)
    _scale.mark = mark
    _offset.mark = mark
  }
  execute() {
    if (direction == FORWARD) {
      v2.value = v1.value * _scale.value + _offset.value
    } else {
      v1.value = (v2.value - _offset.value) / _scale.value
    }
  }
  recalculate() {
    var ihn = input
    var out = output
    out.walkStrength = Strength.weakestOf(strength, ihn.walkStrength)
    out.stay = ihn.stay && _scale.stay && _offset.stay
    if (out.stay) execute()
  }
}

class EqualityConstraint is BinaryConstraint {
  construct new(v1, v2, strength) { super(v1, v2, strength) }
  execute() { output.value = input.value }
}

class Variable {
  construct new(value) {
    _value = value
    _constraints = []
    _determinedBy = null
    _mark = 0
    _walkStrength = WEAKEST
    _stay = true
  }
  value { _value }
  value=(v) { _value = v }
  constraints { _constraints }
  determinedBy { _determinedBy }
  determinedBy=(c) { _determinedBy = c }
  mark { _mark }
  mark=(m) { _mark = m }
  walkStrength { _walkStrength }
  walkStrength=(s) { _walkStrength = s }
  stay { _stay }
  stay=(s) { _stay = s }
  addConstraint(c) { _constraints.add(c) }
  removeConstraint(c) {
    _constraints.remove(c)
    if (_determinedBy == c) _determinedBy = null
  }
}

class Plan {
  construct new() { _list = [] }
  add(c) { _list.add(c) }
  execute() {
    for (c in _list) c.execute()
  }
}

class Planner {
  construct new() { _currentMark = 0 }
  incrementalAdd(c) {
    var mark = newMark()
    var overridden = c.satisfy(mark)
    while (overridden != null) overridden = overridden.satisfy(mark)
  }
  incrementalRemove(c) {
    var out = c.output
    c.markUnsatisfied()
    c.removeFromGraph()
    var unsatisfied = removePropagateFrom(out)
    for (strength in REQUIRED..WEAKEST) {
      for (u in unsatisfied) {
        if (u.strength == strength) incrementalAdd(u)
      }
    }
  }
  newMark() {
    _currentMark = _currentMark + 1
    return _currentMark
  }
  makePlan(sources) {
    var mark = newMark()
    var plan = Plan.new()
    var todo = sources
    var i = 0
    while (i < todo.count) {
      var c = todo[i]
      i = i + 1
      if (c.output.mark != mark && c.inputsKnown(mark)) {
        plan.add(c)
        c.output.mark = mark
        addConstraintsConsumingTo(c.output, todo)
      }
    }
    return plan
  }
  extractPlanFromConstraints(constraints) {
    return makePlan(constraints.where {|c| c.isInput && c.isSatisfied }.toList)
  }
  addPropagate(c, mark) {
    var todo = [c]
    while (todo.count > 0) {
      var d = todo.removeAt(-1)
      if (d.output.mark == mark) {
        incrementalRemove(c)
        return false
      }
      d.recalculate()
      addConstraintsConsumingTo(d.output, todo)
    }
    return true
  }
  removePropagateFrom(out) {
    out.determinedBy = null
    out.walkStrength = WEAKEST
    out.stay = true
    var unsatisfied = []
    var todo = [out]
    while (todo.count > 0) {
      var v = todo.removeAt(-1)
      for (c in v.constraints) {
        if (!c.isSatisfied) unsatisfied.add(c)
      }
      var determining = v.determinedBy
      for (next in v.constraints) {
        if (next != determining && next.isSatisfied) {
          next.recalculate()
          todo.add(next.output)
        }
      }
    }
    return unsatisfied
  }
  addConstraintsConsumingTo(v, coll) {
    var determining = v.determinedBy
    for (c in v.constraints) {
      if (c != determining && c.isSatisfied) coll.add(c)
    }
  }
}

var Total = 0

class Tests {
  static chain(n) {
    ThePlanner = Planner.new()
    var prev = null
    var first = null
    var last = null
    for (i in 0..n) {
      var v = Variable.new(0)
      if (prev != null) EqualityConstraint.new(prev, v, REQUIRED)
      if (i == 0) first = v
      if (i == n) last = v
      prev = v
    }
    StayConstraint.new(last, STRONG_DEFAULT)
    var edit = EditConstraint.new(first, PREFERRED)
    var plan = ThePlanner.extractPlanFromConstraints([edit])
    for (i in 0...100) {
      first.value = i
      plan.execute()
      Total = Total + last.value
      if (last.value != i) System.print("Chain test failed.")
    }
  }

  static change(v, newValue) {
    var edit = EditConstraint.new(v, PREFERRED)
    var plan = ThePlanner.extractPlanFromConstraints([edit])
    for (i in 0...10) {
      v.value = newValue
      plan.execute()
    }
    edit.destroyConstraint()
  }

  static projection(n) {
    ThePlanner = Planner.new()
    var scale = Variable.new(10)
    var offset = Variable.new(1000)
    var src = null
    var dst = null
    var dests = []
    for (i in 0...n) {
      src = Variable.new(i)
      dst = Variable.new(i)
      dests.add(dst)
      StayConstraint.new(src, NORMAL)
      ScaleConstraint.new(src, scale, offset, dst, REQUIRED)
    }
    change(src, 17)
    Total = Total + dst.value
    if (dst.value != 1170) System.print("Projection 1 failed")
    change(dst, 1050)
    Total = Total + src.value
    if (src.value != 5) System.print("Projection 2 failed")
    change(scale, 5)
    for (i in 0...(n - 1)) {
      Total = Total + dests[i].value
      if (dests[i].value != i * 5 + 1000) System.print("Projection 3 failed")
    }
    change(offset, 2000)
    for (i in 0...(n - 1)) {
      Total = Total + dests[i].value
      if (dests[i].value != i * 5 + 2000) System.print("Projection 4 failed")
    }
  }
}

for (i in 0...400) {
  Tests.chain(100)
  Tests.projection(100)
}
System.print(Total)
