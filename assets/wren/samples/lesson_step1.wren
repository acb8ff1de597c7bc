// Sample whiteboard step 1: a title and an underline.
var Title = "Newton's second law"
Board.write(60, 60, Title, 44)
Board.line(60, 110, 520, 110, "#1f4e8c", 3)
