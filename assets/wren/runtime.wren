// The drawing runtime: the module "main" that every whiteboard step's chunk extends and that
// page scripts are linked against. It declares the host's foreign classes and a small scene
// model: each step adds timed elements, "stepFinalize()" reports the scene's length and
// "animateFrame(_)" redraws the whole scene at a progress from 0 to 1.

foreign class Drawing {
  foreign static clear()
  foreign static line(x1, y1, x2, y2, color, width)
  foreign static circle(x, y, radius, color, style, width)
  foreign static rect(x, y, width, height, color, style, strokeWidth)
  foreign static cubicBezier(x0, y0, x1, y1, x2, y2, x3, y3, color, width)
  foreign static quadraticBezier(x0, y0, x1, y1, x2, y2, color, width)
  foreign static polygon(points, color, style)
  foreign static gradientPath(segments, x, y, scaleX, scaleY, gradient)
  foreign static image(path, x, y, width, height, progress)
  foreign static video(path, x, y, width, height, frame)
  foreign static hatchRect(x, y, width, height, color, progress)
  foreign static setSceneDuration(seconds)
  foreign static pageBreak(time)
  foreign static recordPageStart(time)
  foreign static zoomKeyframe(time, x, y, width, height, ease)
  foreign static isAbstractMode()
  foreign static setAbstractMode(flag)
  foreign static isReplMode()
  foreign static nativeText(x, y, style)
  foreign static measureNativeText(text, fontFamily, fontSize, fontWeight, italic, maxWidth)
  foreign static codeBlock(x, y, style)
  foreign static shapeStroke(key)
  foreign static measureNativeGlyphs(text, fontFamily, fontSize, fontWeight, italic, maxWidth)
  foreign static measureCodeBlock(text, language, fontFamily, fontSize, maxWidth)
}

foreign class FileIO {
  foreign static readText(path)
  foreign static writeText(path, text)
}

// One timed element of the scene: it starts at `start` seconds, takes `seconds` to draw, and
// its function draws it at a local progress from 0 to 1.
class SceneItem {
  construct new(start, seconds, draw) {
    _start = start
    _seconds = seconds
    _draw = draw
  }
  start { _start }
  end { _start + _seconds }
  drawAt(time) {
    if (time < _start) return
    var local = _seconds <= 0 ? 1 : ((time - _start) / _seconds).min(1)
    _draw.call(local)
  }
}

class Animation {
  static items {
    if (__items == null) __items = []
    return __items
  }

  // Length of the scene in seconds: the end of its last element.
  static duration {
    if (__end == null) __end = 0
    return __end
  }

  // Adds an element drawn over `seconds` after everything added so far.
  static add(seconds, draw) {
    var start = duration
    items.add(SceneItem.new(start, seconds, draw))
    __end = start + seconds
  }

  // Adds an element drawn at once, at the current end of the scene.
  static show(draw) { add(0, draw) }

  static pause(seconds) { __end = duration + seconds }

  static stepFinalize() { Drawing.setSceneDuration(duration) }

  static animateFrame(progress) {
    var time = progress * duration
    for (item in items) item.drawAt(time)
  }
}

// Shorthands for the common elements, drawn progressively.
class Board {
  static line(x1, y1, x2, y2, color, width) {
    Animation.add(0.4) {|p|
      Drawing.line(x1, y1, x1 + (x2 - x1) * p, y1 + (y2 - y1) * p, color, width)
    }
  }

  static circle(x, y, radius, color) {
    Animation.add(0.4) {|p| Drawing.circle(x, y, radius * p, color, "stroke", 3) }
  }

  static rect(x, y, width, height, color) {
    Animation.add(0.4) {|p| Drawing.rect(x, y, width * p, height * p, color, "stroke", 3) }
  }

  static write(x, y, text, size) {
    Animation.add(0.05 * text.count + 0.2) {|p|
      Drawing.nativeText(x, y, {"text": text, "fontFamily": "Caveat", "fontSize": size, "drawProgress": p})
    }
  }
}
