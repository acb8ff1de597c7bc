// A step whose drawing asks the host to measure text.
Animation.show {|p|
  Drawing.circle(1, 1, 1, "#000000", "fill", 1)
  var size = Drawing.measureNativeText("x", "", 10, 400, false, 0)
  Drawing.rect(0, 0, size[0], size[1], "#000000", "stroke", 1)
}
