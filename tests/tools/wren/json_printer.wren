// A JSON-like printer over nested maps and lists.
class Json {
  static stringify(value) { stringify(value, "") }
  static stringify(value, indent) {
    if (value is Map) {
      if (value.isEmpty) return "{}"
      var inner = indent + "  "
      var parts = []
      for (key in value.keys) {
        parts.add(inner + quote(key.toString) + ": " + stringify(value[key], inner))
      }
      return "{\n" + parts.join(",\n") + "\n" + indent + "}"
    }
    if (value is List) {
      return "[" + value.map {|v| stringify(v, indent) }.join(", ") + "]"
    }
    if (value is String) return quote(value)
    return value.toString
  }
  static quote(s) { "\"" + s.replace("\"", "\\\"") + "\"" }
}

var doc = {
  "name": "Quirn",
  "tags": ["study", "notes"],
  "nested": {"depth": 2, "ok": true, "none": null},
  "say": "he said \"hi\""
}
System.print(Json.stringify(doc))
// expect: {
// expect:   "name": "Quirn",
// expect:   "tags": ["study", "notes"],
// expect:   "nested": {
// expect:     "depth": 2,
// expect:     "ok": true,
// expect:     "none": null
// expect:   },
// expect:   "say": "he said \"hi\""
// expect: }
