class Thing {
  construct new() {}
}
var notTheSim = Thing.new()
