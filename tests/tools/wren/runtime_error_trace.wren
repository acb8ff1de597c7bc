// The error names the innermost frame first.
class Deep {
  static a() { b() }
  static b() { c() }
  static c() { Fiber.abort("deep failure") } // expect runtime error: deep failure
}
Deep.a()
