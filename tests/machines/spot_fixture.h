// A driven machine of our own: a spot on a screen walked round a circle by two signals a quarter
// cycle apart (one on its carrier along x, one on the spot along y), with a fading trace.
#pragma once

#include "machines/machine_spec.h"

namespace quirn::machines::test {

inline PlainValue spotDeclaration(int samples = 180, double persistence = 0.5) {
    PlainValue d = PlainValue::parse(R"json({
        "standing": false,
        "parts": [
            {"name": "screen", "kind": "box", "w": 120, "h": 120, "d": 2, "z": -6, "color": "rgba(40,60,52,1)"},
            {"name": "carrier", "kind": "box", "w": 2, "h": 2, "d": 2, "color": "rgba(0,0,0,0)"},
            {"name": "spot", "kind": "cylinder", "r": 2, "h": 1, "rx": 1.5708, "parent": "carrier",
             "color": "rgba(236,255,208,1)"}
        ],
        "joints": [
            {"part": "carrier", "kind": "slider", "axis": [1, 0, 0]},
            {"part": "spot", "kind": "slider", "axis": [0, 1, 0]}
        ],
        "signals": [
            {"part": "carrier", "amplitude": 40, "hz": 1, "phase": 0},
            {"part": "spot", "amplitude": 40, "hz": 1, "phase": 1.5707963267948966, "control": "amplitude",
             "min": 0, "max": 50, "label": "Vertical swing"}
        ]
})json");
    d["trace"] = {{"part", "spot"}, {"samples", samples}, {"persistence", persistence}};
    return d;
}

} // namespace quirn::machines::test
