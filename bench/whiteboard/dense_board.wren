// A dense board for the benchmarks: 5,000 curves written one after another.
for (i in 0...5000) {
  var x = (i % 50) * 20
  var y = (i / 50).floor * 7.5
  Animation.add(0.01) {|p| Drawing.quadraticBezier(x, y, x + 10 * p, y + 6, x + 18 * p, y, "#1f4e8c", 2) }
}
