// Imports resolve beside the importing file and travel in the bundle.
// expect: loading shapes
import "lib/shapes" for Circle, describe as show
import "lib/shapes" for Circle as Round

System.print(show.call(Circle.new(2))) // expect: circle of radius 2
System.print(Round == Circle) // expect: true
