// Sample whiteboard step 3: the summary, written in Quirn's own single-stroke hand.
{
  var top = Page.bottom + 30
  Hand.write(60, top, "so F grows with a", 40, "#1f4e8c")
  Animation.pause(0.3)
}
