// A page script that declares a machine: a crank on a stand whose arm length is a control.
// Its "loop" toggle makes the script spin forever, which the engine's step budget must stop.
foreign class Drawing {}

class Sim {
  construct new() {
    _len = 40
  }

  controls {
    return [
      {"kind": "slider", "key": "len", "label": "Arm length", "min": 10, "max": 80, "unit": " units", "default": 40},
      {"kind": "toggle", "key": "loop", "label": "Spin forever", "default": false}
    ]
  }

  update(dt, settings) {
    if (settings["loop"] == true) {
      var n = 0
      while (true) n = n + 1
    }
    _len = settings["len"]
  }

  draw() {}

  machine {
    return {
      "standing": false,
      "parts": [
        {"name": "stand", "kind": "box", "w": 20, "h": 60, "d": 20, "y": 30},
        {"name": "arm", "kind": "box", "w": _len, "h": 6, "d": 6, "ox": _len / 2, "y": 60, "z": 14}
      ],
      "joints": [
        {"part": "arm", "kind": "hinge", "axis": [0, 0, 1], "start": 0.3}
      ],
      "about": [
        {"part": "arm", "title": "Crank arm", "text": "This arm is %(_len) units long."}
      ]
    }
  }
}

var sim = Sim.new()
