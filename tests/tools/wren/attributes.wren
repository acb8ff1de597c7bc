// Attributes: runtime ones (#!) reach ClassAttributes, compile-time ones vanish.
#!component = "renderer"
#!tags(fast, size = 3)
#compileOnly
class Widget {
  #!doc = "draws it"
  draw() {}
  #hidden
  other() {}
}
System.print(Widget.attributes.self[null]["component"]) // expect: [renderer]
System.print(Widget.attributes.self["tags"]["size"]) // expect: [3]
System.print(Widget.attributes.self["tags"]["fast"]) // expect: [null]
System.print(Widget.attributes.methods["draw()"][null]["doc"]) // expect: [draws it]
System.print(Widget.attributes.methods.containsKey("other()")) // expect: false

class Bare {}
System.print(Bare.attributes) // expect: null
