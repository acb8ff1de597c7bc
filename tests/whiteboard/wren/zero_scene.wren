// A step drawn at once: its scene has no length.
Animation.show {|p| Drawing.rect(1, 2, 3, 4, "#123456", "fill", 1) }
