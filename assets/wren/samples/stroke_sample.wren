// The render lab's Latin board: a heading, a subheading and a paragraph in Quirn's single-stroke
// hand, the path every Latin board text takes.
Hand.write(40, 40, "Forces and motion", 56, "#1b1b1b")
Hand.write(40, 150, "The second law of motion", 40, "#1f4e8c")
Hand.write(40, 240, "The net force on a body equals", 26, "#1b1b1b")
Hand.write(40, 290, "its mass times its acceleration.", 26, "#1b1b1b")
