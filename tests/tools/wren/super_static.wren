// In a static method `super` starts at the metaclass's superclass, which is Class: the
// superclass's own static methods are not reached through it.
class Base {
  construct new() {}
  toString { "a Base" }
  static make { "Base.make" }
}
class Derived is Base {
  construct new() {}
  toString { "a Derived, " + super.toString }
  static show { super.toString }
  static named { super.name + "!" }
  static make { super.make }
}
System.print(Derived.new()) // expect: a Derived, a Base
System.print(Derived.show) // expect: Derived
System.print(Derived.named) // expect: Derived!
Derived.make // expect runtime error: Class does not implement 'make'.
