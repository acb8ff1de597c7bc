// Benchmarks of the core primitives through real scripts; bench_main.cpp runs the same
// algorithms in python3 beside them.
class Bench {
  static mapNum(n) {
    var m = {}
    for (i in 0...n) m[i] = i * 2
    var sum = 0
    for (round in 0...4) {
      for (i in 0...n) sum = sum + m[i]
    }
    return sum
  }

  static mapString(n) {
    var keys = []
    for (i in 0...n) keys.add("key" + i.toString)
    var m = {}
    for (k in keys) m[k] = k.byteCount_
    var sum = 0
    for (round in 0...4) {
      for (k in keys) sum = sum + m[k]
    }
    return sum
  }

  static strings(n) {
    var count = 0
    var s = ""
    for (i in 0...n) {
      s = "item" + (i % 100).toString
      if (s == "item42") count = count + 1
      if (s != "item7") count = count + 1
    }
    return count
  }

  static listAppend(n) {
    var l = []
    for (i in 0...n) l.add(i)
    var sum = 0
    for (x in l) sum = sum + x
    return sum
  }

  static fib(n) {
    if (n < 2) return n
    return fib(n - 1) + fib(n - 2)
  }
}
