// A sim with only the required members; another class has the optional ones.
class Bare {
  construct new() {}
  update(dt, settings) {}
  draw() {}
  reset() {}
}

class Pointy {
  construct new() {}
  pointer(kind, x, y) {}
  status { {"message": "not mine"} }
}

var other = Pointy.new()
var sim = Bare.new()
