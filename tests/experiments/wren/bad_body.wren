class Broken {
  construct new() {}
}
var sim = Broken.new()
Fiber.abort("module body failed")
