// Sample whiteboard step 2: the formula under the title of step 1, its "a" ringed.
{
  var top = Page.bottom + 30
  Board.write(60, top, "F = m × a", 56)
  Board.ring(60, top, "F = m × ", "a", 56, "#e07a1f")
  Animation.pause(0.5)
}
