// Numbers, strings, interpolation, lists, maps and ranges.
System.print(0x1F) // expect: 31
System.print(1.5e3) // expect: 1500
System.print(1 / 3) // expect: 0.33333333333333
System.print("tab\there") // expect: tab	here
System.print("quote \" and \\") // expect: quote " and \
System.print("\u00e9t\u00E9") // expect: été
System.print("sum: %(1 + 2), nested: %("in%(3 * 3)ner")") // expect: sum: 3, nested: in9ner
System.print("%(1)%(2)") // expect: 12
System.print("100\%") // expect: 100%
System.print("""
  raw %(not interpolated) \n
  """) // expect:   raw %(not interpolated) \n

var list = [1, "two", [3], null]
System.print(list) // expect: [1, two, [3], null]
System.print(list.count) // expect: 4
System.print([]) // expect: []
System.print([
  1,
  2,
]) // expect: [1, 2]

var map = {"a": 1, 2: "b", true: [3]}
System.print(map["a"]) // expect: 1
System.print(map[2]) // expect: b
System.print(map[true]) // expect: [3]
System.print(map.count) // expect: 3
System.print({}) // expect: {}
System.print({"k": "v"}) // expect: {k: v}

System.print(1..3) // expect: 1..3
System.print(1...3) // expect: 1...3
System.print((1..4).toList) // expect: [1, 2, 3, 4]
System.print([10, 20, 30, 40][1..2]) // expect: [20, 30]
System.print("hello"[1...4]) // expect: ell
System.print(null) // expect: null
System.print(true) // expect: true
/* block comments /* nest */ and
   span lines */ System.print("after comment") // expect: after comment
System.print(1 +
  2) // expect: 3
var chained = [3, 1, 2]
  .map {|x| x * 2 }
  .toList
System.print(chained) // expect: [6, 2, 4]
