// A step whose drawing never ends once the scene reaches it, a second in.
Animation.show {|p| Drawing.circle(1, 1, 1, "#000000", "fill", 1) }
Animation.pause(1)
Animation.add(1) {|p|
  while (true) {}
}
