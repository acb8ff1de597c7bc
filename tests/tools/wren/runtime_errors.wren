// A runtime error ends the run; what ran before it printed.
class Thing {
  construct new() {}
  poke() { this.missing() }
}
System.print("before") // expect: before
Thing.new().poke() // expect runtime error: Thing does not implement 'missing()'.
System.print("after")
