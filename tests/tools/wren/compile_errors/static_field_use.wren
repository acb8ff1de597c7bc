class A {
  foo() { _x }
  static bar() { _x } // expect compile error: Cannot use an instance field in a static method.
}
