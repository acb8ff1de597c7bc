// A whiteboard step that uses every kind the engine converts, and some it drops.
Animation.show {|p|
  Drawing.circle(100, 100, 20, "#ff0000", "fill", 2)
  Drawing.polygon([[0, 0], [10, 0], [5, 5]], "#00ff00", "stroke")
  Drawing.codeBlock(0, 0, {"text": "x"})
  Drawing.video("v.mp4", 0, 0, 10, 10, 0)
  Drawing.gradientPath("[{\"type\": \"M\", \"points\": [0, 0]}, {\"segment_type\": \"L\", \"points\": [10, 0]}, {\"points\": [1, 1]}]", 1, 2, 3, 4, "{\"stops\": [{\"offset\": 0, \"color\": \"#ff0000\"}, {\"offset\": 1}], \"x2\": 5}")
  Drawing.gradientPath("not json", 0, 0, 1, 1, "{\"stops\": [{\"offset\": 0}]}")
  Drawing.gradientPath("[]", 0, 0, 1, 1, "{\"stops\": []}")
  Drawing.hatchRect(0, 0, 10, 10, null, 1)
  Drawing.rect(0, 0, 0 / 0, 10, "#000000", "fill", 1)
  Drawing.line(0, 0, 10, 10, "rgba(255,0,0,0.5)", 2)
}
Animation.add(4) {|p| Drawing.circle(500, 500, 10 * p, "#0000ff", "stroke", 2) }
