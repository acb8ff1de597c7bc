// A static foreign method the drawing host does not offer: binding it must fail.
foreign class Drawing {
  foreign static noSuchThing(a)
}
