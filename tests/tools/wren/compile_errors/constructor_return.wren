class A {
  construct new() {
    return 1 // expect compile error: A constructor cannot return a value.
  }
}
