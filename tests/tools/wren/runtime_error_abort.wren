Fiber.abort("custom failure") // expect runtime error: custom failure
