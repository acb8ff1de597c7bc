// Calls the drawing host the way scripts do; each method is one row of the host's tests.
class Probe {
  static line() { Drawing.line(0, 0, 10, 20, "#ff0000@4,2", 3) }
  static lineOneDash() { Drawing.line(0, 0, 1, 1, "#00ff00@4", 1) }
  static lineBadDash() { Drawing.line(0, 0, 1, 1, "#00ff00@ 5 ,x", 1) }
  static circleNull() { Drawing.circle(1, 2, 3, null, null, 1) }
  static circleWrongKinds() { Drawing.circle("a", null, true, "#0000ff", "stroke", "w") }
  static rect() { Drawing.rect(10, 20, 30, 40, "rgba(255,0,0,1)", "stroke", 2) }
  static cubic() { Drawing.cubicBezier(0, 1, 2, 3, 4, 5, 6, 7, "#000000@6,4", 2) }
  static polygon() { Drawing.polygon([[0, 0], [10], [5, "a"], [10, 0]], "rgba(1,2,3,0.5)", "stroke") }
  static polygonNotList() { Drawing.polygon(5, null, null) }
  static hatch() { Drawing.hatchRect(0, 0, 10, 10, null, 0.5) }
  static image() { Drawing.image("pics/a.png", 1, 2, 3, 4, 0.5) }
  static breaks() {
    Drawing.pageBreak(-1)
    Drawing.recordPageStart(2.5)
  }
  static startAgain() { Drawing.recordPageStart(4) }
  static keyframe() { Drawing.zoomKeyframe(1, 2, 3, 4, 5, 6) }
  static duration() { Drawing.setSceneDuration(2.5) }
  static abstractOne() { Drawing.setAbstractMode(1) }
  static abstractTrue() { Drawing.setAbstractMode(true) }
  static isAbstract { Drawing.isAbstractMode() }
  static repl { Drawing.isReplMode() }
  static measure { Drawing.measureNativeText("hi", "Caveat", 20, 700.9, true, 0) }
  static measureItalicOne { Drawing.measureNativeText("hi", "Caveat", 20, 400, 1, 50) }
  static shape { Drawing.shapeStroke("a") }
  static glyphs { Drawing.measureNativeGlyphs(1, 2, 3, 4, 5, 6) }
  static codeSize { Drawing.measureCodeBlock(1, 2, 3, 4, 5) }
  static text() {
    Drawing.nativeText(5, 6, {"text": "Hi", "fontSize": 30, "fontWeight": 650.7, "italic": true, "color": "#0000ff"})
  }
  static textDefaults() { Drawing.nativeText(0, 0, {}) }
  static textNotMap() { Drawing.nativeText(5, 6, "x") }
  static code() { Drawing.codeBlock(1, 2, {"text": "x = 1", "tabSize": 2.9, "showLineNumbers": true}) }
  static clear { Drawing.clear() }
  static read { FileIO.readText("/etc/passwd") }
  static write { FileIO.writeText("/tmp/quirn-never", "y") }
}
