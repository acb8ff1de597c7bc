// An import may break its line after `import`, after `for` and after each comma.
// expect: loading shapes
import
  "lib/shapes" for
  Circle,
  describe as show

System.print(show.call(Circle.new(3))) // expect: circle of radius 3
