// The core library's sequence methods, written in Wren.
var nums = [5, 3, 8, 1]
System.print(nums.map {|n| n * 2 }.toList) // expect: [10, 6, 16, 2]
System.print(nums.where {|n| n > 3 }.toList) // expect: [5, 8]
System.print(nums.reduce {|a, b| a + b }) // expect: 17
System.print(nums.reduce(100) {|a, b| a - b }) // expect: 83
System.print(nums.all {|n| n > 0 }) // expect: true
System.print(nums.any {|n| n > 7 }) // expect: true
System.print(nums.contains(8)) // expect: true
System.print(nums.join("-")) // expect: 5-3-8-1
System.print(nums.skip(1).take(2).toList) // expect: [3, 8]
System.print(nums.sort()) // expect: [1, 3, 5, 8]
System.print(nums.isEmpty) // expect: false
System.print([1, 2] + [3]) // expect: [1, 2, 3]
System.print("a,b,,c".split(",")) // expect: [a, b, , c]
System.print("  padded  ".trim()) // expect: padded
System.print("banana".replace("an", "AN")) // expect: bANANa
System.print("ab" * 3) // expect: ababab
System.print("héllo".count) // expect: 5
System.print("héllo".bytes.count) // expect: 6
var keys = []
var m = {"x": 1, "y": 2}
for (entry in m) keys.add(entry.key + "=" + entry.value.toString)
System.print(keys) // expect: [x=1, y=2]
System.print(m.keys.toList) // expect: [x, y]
System.print(m.values.reduce {|a, b| a + b }) // expect: 3
