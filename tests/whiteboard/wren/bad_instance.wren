// Instance foreign methods of Drawing never bind.
foreign class Drawing {
  foreign clear()
}
