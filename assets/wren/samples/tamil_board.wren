// The render lab's Tamil board: a lesson board in native text, as the tutor sends complex
// scripts, so the lab shows the vowel signs and conjuncts come through shaping intact.
var Ink = "rgba(28, 28, 30, 1)"
var lines = [
  [40, 60, "விசையும் இயக்கமும்", 44, 700],
  [40, 150, "நியூட்டனின் இரண்டாம் விதி", 32, 700],
  [40, 240, "ஒரு பொருளின் மீது செயல்படும் நிகர விசை, அதன் நிறை மற்றும் முடுக்கத்தின் பெருக்கற்பலனுக்குச் சமம்.", 22, 400],
  [40, 380, "எடுத்துக்காட்டு: நிறை 2 கி.கி., முடுக்கம் 3 மீ/வி² எனில் விசை 6 நியூட்டன்.", 22, 400]
]
for (line in lines) {
  Animation.add(0.6) {|p|
    Drawing.nativeText(line[0], line[1], {"text": line[2], "color": Ink, "fontFamily": "Neythal",
      "fontSize": line[3], "fontWeight": line[4], "maxWidth": 940, "alignment": "left", "drawProgress": p})
  }
}
