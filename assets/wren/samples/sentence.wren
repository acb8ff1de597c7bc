// The handwriting lab's sentence: one line in Quirn's single-stroke hand, written stroke by
// stroke, so the lab can take the finished board apart into pen strokes again.
Hand.write(40, 40, "Guava is the new Apple.", 64, "#1b1b1b")
