// Sample whiteboard step 2: the formula under the title of step 1.
Board.write(60, 160, "F = m × a", 56)
Board.circle(300, 190, 60, "#e07a1f")
Animation.pause(0.5)
