class Base {
  construct new() {}
}
class Derived is Base {
  construct new() {
    super // expect compile error: A superclass constructor must have an argument list.
  }
}
