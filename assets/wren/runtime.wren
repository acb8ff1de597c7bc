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

// How far down the board its elements reach. A step places itself from here rather than at fixed
// places, so it writes below what earlier steps and earlier boards of the call left, whether the
// board it lands on is fresh or already holds them; steps keep their own values in locals (inside
// a block), so every step fits any board that has this runtime.
class Page {
  // The lowest point drawn so far, in board units (0 on an empty board).
  static bottom { __bottom == null ? 0 : __bottom }
  static reach(y) {
    if (y > bottom) __bottom = y
  }
  // Where a new board starts: near the top of an empty board, else `gap` below what is there.
  static next(gap) { bottom == 0 ? 60 : bottom + gap }
}

// Shorthands for the common elements, drawn progressively.
class Board {
  static line(x1, y1, x2, y2, color, width) {
    Page.reach(y1.max(y2) + width)
    Animation.add(0.4) {|p|
      Drawing.line(x1, y1, x1 + (x2 - x1) * p, y1 + (y2 - y1) * p, color, width)
    }
  }

  static circle(x, y, radius, color) {
    Page.reach(y + radius + 3)
    Animation.add(0.4) {|p| Drawing.circle(x, y, radius * p, color, "stroke", 3) }
  }

  static rect(x, y, width, height, color) {
    Page.reach(y + height + 3)
    Animation.add(0.4) {|p| Drawing.rect(x, y, width * p, height * p, color, "stroke", 3) }
  }

  static write(x, y, text, size) {
    Page.reach(y + size * 1.3)
    Animation.add(0.05 * text.count + 0.2) {|p|
      Drawing.nativeText(x, y, {"text": text, "fontFamily": "Caveat", "fontSize": size, "drawProgress": p})
    }
  }

  // Rings `word` where it stands in a line written with write(x, y, lead + word + ..., size): the
  // board's own text measure places the ring on the word, whatever the font's widths.
  static ring(x, y, lead, word, size, color) {
    var upTo = Drawing.measureNativeText(lead + word, "Caveat", size, 400, false, 0)
    var it = Drawing.measureNativeText(word, "Caveat", size, 400, false, 0)
    var r = (it[0] * 0.5 + size * 0.22).max(size * 0.42)
    circle(x + upTo[0] - it[0] * 0.5, y + upTo[1] * 0.56, r, color)
  }
}

// Text in Quirn's own single-stroke hand, written stroke by stroke like the student's ink. The
// glyph shapes come from `StrokeFontData` (the font, added to this module at build time). When the
// tutor's shaping gave glyph runs for the text (`Drawing.shapeStroke`), they place the glyphs:
// each run is a glyph key and its offset and advance in board units; otherwise every character
// takes its glyph's own advance and a little air. Characters the font lacks leave a space.
class StrokeFont {
  static glyph(key) {
    if (__glyphs == null) __glyphs = {}
    if (__glyphs.containsKey(key)) return __glyphs[key]
    var data = StrokeFontData.table[key]
    var parsed = null
    if (data != null) {
      var parts = data.split(";")
      var strokes = []
      for (i in 1...parts.count) {
        var points = []
        for (pair in parts[i].split(" ")) {
          var xy = pair.split(",")
          points.add([Num.fromString(xy[0]), Num.fromString(xy[1])])
        }
        strokes.add(points)
      }
      parsed = [Num.fromString(parts[0]), strokes]
    }
    __glyphs[key] = parsed
    return parsed
  }

  // The glyphs of `text` as [glyph, x, baseline] in board units, for a capital height of
  // 0.7 x size with the top of the line at y.
  static layout(x, y, text, size) {
    var scale = size * 0.7
    var baseline = y + size * 0.8
    var placed = []
    var runs = Drawing.shapeStroke(text)
    if (runs.count >= 5) {
      var pen = x
      var i = 0
      while (i + 4 < runs.count) {
        var g = glyph(runs[i])
        if (g != null) placed.add([g, pen + runs[i + 1], baseline + runs[i + 2]])
        pen = pen + runs[i + 3]
        i = i + 5
      }
      return placed
    }
    var pen = x
    for (ch in text) {
      var g = glyph(ch)
      if (g == null) {
        pen = pen + 0.45 * scale
      } else {
        placed.add([g, pen, baseline])
        pen = pen + (g[0] + 0.12) * scale
      }
    }
    return placed
  }

  // How many segments the placed glyphs have, to share the writing time between them.
  static segments(placed) {
    var n = 0
    for (p in placed) {
      for (stroke in p[0][1]) n = n + (stroke.count - 1).max(0)
    }
    return n
  }

  // Draws the first `progress` of the placed glyphs' segments, in writing order.
  static draw(placed, size, color, progress) {
    var scale = size * 0.7
    var width = (size / 14).max(1.5)
    var left = (segments(placed) * progress).floor
    for (p in placed) {
      for (stroke in p[0][1]) {
        for (i in 1...stroke.count) {
          if (left <= 0) return
          var a = stroke[i - 1]
          var b = stroke[i]
          Drawing.line(p[1] + a[0] * scale, p[2] - a[1] * scale, p[1] + b[0] * scale, p[2] - b[1] * scale, color, width)
          left = left - 1
        }
      }
    }
  }
}

// Writing in the stroke font, at the pace of the board's other text.
class Hand {
  static write(x, y, text, size, color) {
    Page.reach(y + size * 1.1)
    var placed = StrokeFont.layout(x, y, text, size)
    Animation.add(0.05 * text.count + 0.2) {|p| StrokeFont.draw(placed, size, color, p) }
  }
}
