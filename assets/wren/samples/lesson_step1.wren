// Sample whiteboard step 1: a title and an underline. A step keeps its values in a block, so it
// adds no variable to "main" and fits any board that has the runtime, fresh or already drawn on.
{
  var top = Page.next(50)
  Board.write(60, top, "Newton's second law", 44)
  Board.line(60, top + 50, 520, top + 50, "#1f4e8c", 3)
}
