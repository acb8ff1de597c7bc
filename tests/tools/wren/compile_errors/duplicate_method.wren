class A {
  foo() {}
  foo() {} // expect compile error: already defines a method 'foo()'.
}
