// The declaration format as authoring tools read it. The reader itself uses only the kinds of
// "part_kinds", for the sentence that rejects an unknown kind.
#include "machines/machine_spec.h"

namespace quirn::machines {

// Builds the whole description afresh on each call from literals, with no input and no state kept
// between calls. Nothing here is derived from the reader, so a field added to or dropped from the
// declaration format has to be changed by hand here as well. Most leaves are prose for an author
// to read, but the keys of part_kinds also feed an error message, so they must stay exact kind
// names.
PlainValue machineVocabulary() {
    PlainValue v = PlainValue::object();

    PlainValue shape = PlainValue::object();
    shape["why"] = "machine_audit takes a declaration directly, so iterate there first. bake_machine needs the machine "
                   "inside a STORED SCRIPT, and that script has three requirements none of which the declaration "
                   "vocabulary implies.";
    // One array entry per script line, with empty strings as blank lines, so joining the entries
    // with newlines gives a script. The raw literals only spare escaping the quotes. The sizes are
    // chosen to stack: measured half each way from y, the base covers 5 ± 5, or 0 to 10, and the
    // post 30 ± 20, or 10 to 50, so the post rests exactly on the base. Changing one height
    // without moving y opens a gap or an overlap.
    shape["skeleton"] = PlainValue::array({
        "foreign class Drawing {}",
        "",
        "class Sim {",
        "  construct new() {}",
        "",
        "  machine {",
        "    return {",
        R"(      "parts": [)",
        R"(        {"name": "base", "kind": "box", "w": 120, "h": 10, "d": 60, "y": 5},)",
        R"(        {"name": "post", "kind": "cylinder", "r": 5, "h": 40, "y": 30},)",
        "      ],",
        "    }",
        "  }",
        "}",
        "",
        "var sim = Sim.new()",
    });
    shape["to_make_it_workable"] =
        "place_script. A placed machine opens on the page with a slider per free joint and re-solves its couplings as "
        "it moves \u2014 that is the whole point of declaring one. bake_machine does NOT substitute: a machine renders "
        "as filled polygons, the ink baker has no case for those, and the bake writes no strokes at all today. So a "
        "machine is worked on the page and does not reach a PDF.";
    // The text under "why" promises three requirements, so a fourth entry means editing that count
    // too. The skeleton has to keep meeting each of them. In Wren a getter has no parentheses:
    // "machine {" and "machine() {" are different signatures, and only the first is a getter.
    shape["requirements"] = PlainValue::array({
        "`foreign class Drawing {}` must be present, empty is fine. It is read as a marker: a machine is run by the "
        "experiment engine, and a script without a foreign class is linked against the filum runtime instead, which "
        "that engine cannot load. Declare no methods \u2014 a wrong signature fails at load, and a machine never draws "
        "directly.",
        "The top-level variable must be named `sim`. That is the name the host looks up; any other name fails with "
        "\"defines no top-level `sim`\".",
        "The machine is a GETTER called `machine`, returning the same map machine_audit accepts.",
    });
    // Attached after all its keys are set, so the result does not depend on whether assignment
    // copies or shares the value.
    v["script_shape"] = shape;

    // Each key is a bare kind name and each value lists the fields special to that kind; fields
    // shared by all kinds belong in part_common.
    PlainValue kinds = PlainValue::object();
    kinds["box"] = PlainValue::array({"w", "h", "d"});
    kinds["cylinder"] = PlainValue::array({"r", "h", "segments", "capped"});
    // Entries may carry a hint in brackets after the field name, so a tool that wants the bare
    // name must cut at the first blank.
    kinds["lathe"] = PlainValue::array({"profile (list of [radius, y])", "segments", "capped"});
    kinds["tube"] = PlainValue::array({"path (list of [x, y, z])", "r", "segments", "capped"});
    kinds["extrude"] = PlainValue::array({"outline (list of [x, y])", "d"});
    v["part_kinds"] = kinds;

    // The split between x, y, z and ox, oy, oz decides how a hinged part moves. With x 10, ox 20
    // and scale 1, the pivot is at 10 and the material at 30; a quarter turn about z leaves the
    // pivot there and carries the material to x 10, 20 units above or below it. Names must be
    // unique because parents, joints, couplings and labels refer to parts by name.
    v["part_common"] = PlainValue::array({
        "name (required, unique)",
        "x",
        "y",
        "z (where the part ORIGIN sits \u2014 a hinge pivots about it)",
        "ox",
        "oy",
        "oz (where the material sits relative to that origin)",
        "rx",
        "ry",
        "rz (radians)",
        "scale",
        "color (rgba(r,g,b,a) or #rrggbb)",
        "parent (another part name)",
    });
    v["joint_kinds"] = PlainValue::array({"fixed", "hinge", "slider"});
    v["joint_fields"] = PlainValue::array({
        "part (required, the part it moves)",
        "kind (required)",
        "axis ([x, y, z], in the PART's own frame \u2014 see notes)",
        "start",
        "min",
        "max",
        "mass (0 means driven, not free)",
        "inertia (derived from geometry when omitted)",
        "damping",
        "stiffness",
        "rest",
        "motor",
    });
    v["coupling_kinds"] = PlainValue::array({"gear", "belt", "rope"});
    v["coupling_fields"] = PlainValue::array({"driver", "driven", "kind", "ratio"});
    // Neighbouring literals without a comma join into one entry, so a comma dropped between two
    // fields merges them without a compile error. For the trace, a 2 Hz signal has a period of 0.5
    // seconds: a persistence of 0.2 shows a moving comet, while 1 keeps the whole figure lit.
    v["machine_fields"] = PlainValue::array({
        "parts (required)",
        "joints",
        "couplings",
        "gravity",
        "allow_overlap (list of [partA, partB] pairs meant to interpenetrate)",
        "signals (list of {part, amplitude, hz, phase, centre} \u2014 an INPUT waveform driving a joint over time, "
        "which is what a deflection coil is actually fed. A signal makes its joint driven, like a coupling does, so "
        "it loses its slider. Two signals a quarter cycle apart (phase 0 and 1.5708) walk a part round a CIRCLE; in "
        "step they walk it along a diagonal. Add control: one of amplitude/hz/phase/centre, with min/max and a label, "
        "to give the student a slider on the INPUT instead of on the joint.)",
        "trace (object {part, samples, color, width, persistence} \u2014 draws the path that part takes over one "
        "period of the signals. The figure on a CRT screen is not a part: it is where the spot has been. Needs "
        "signals; without them nothing moves and nothing is drawn. `persistence` is how many seconds the glow lasts: "
        "0 draws the whole path evenly and for ever, which is a diagram rather than a screen. Shorter than the period "
        "and you watch a comet chase itself; longer, and the figure stands still with a bright head, which is what a "
        "working display looks like.)",
        "about (list of {part, title, text} \u2014 what a part IS, shown when a student taps it. Not a label: a label "
        "is a word ON the drawing and must be short, this is what you get when you ask and can be a paragraph. Since "
        "the script rebuilds its declaration whenever a control moves, this text can carry live numbers \u2014 the "
        "difference between being told what a yoke is and what THIS yoke is doing.)",
        "labels (list of {part, text, dx, dy, size, color} \u2014 a leader line and a word pinned to a part. dx/dy "
        "are SCREEN units from the part's projected centre, because what a label has to clear is the drawing as it "
        "lands, not the machine's geometry. A negative dx anchors the text to the right so it does not run back over "
        "the part.)",
        "standing (default true \u2014 every part must rest on something. Set false for a machine that hangs, like a "
        "pendulum or a hoist. Declare it here rather than only passing it to a tool, so the page can audit the "
        "machine the same way when a student opens it)",
    });
    // These are mistakes that pass unreported or whose symptom points elsewhere, so each note
    // pairs the cause with what the author will see.
    v["notes"] = PlainValue::array({
        "A joint's axis is in the PART's own frame, not the world. A part under a parent that carries a rotation "
        "needs its axis written in that rotated frame \u2014 a hinge meant to swing a part sideways, declared [0,1,0] "
        "under a parent laid on its side, spins it about its own length instead. Nothing catches this: it passes "
        "every audit, the joint moves, and only the drawing shows that it moves wrongly.",
        "Wren wants each definition on its own line. A class written on one line fails to compile with \"Expect "
        "newline after definition in class\", which reads as a problem with the machine and is not one.",
        "A gear reverses direction by its kind. Do not express that in the ratio.",
        "Rotations are radians. A quarter turn is 1.5708.",
        "A part with no parent and no support under it fails the audit.",
        "To build a lever, offset the material with ox/oy/oz and leave the origin at the pivot. A part centred on "
        "its own hinge has no gravity moment, so it will hang wherever you put it and never swing.",
        "Two horizontal surfaces a unit or two apart cannot be ordered by a painter sort, so the lower one shows "
        "through in streaks. Set \"capped\": false on a part whose end disc another part covers, rather than "
        "modelling a surface nobody sees.",
        "Two parts whose volumes overlap fail the audit: painter order cannot order them. Split one so their visible "
        "faces do not cross, or list the pair in allow_overlap if the overlap is meant and hidden \u2014 a plunger "
        "inside a housing, a pin in a hole. Parenting does NOT exempt a pair: the tree is for transforms, and an "
        "overlap is a claim about what the drawing can resolve.",
    });
    return v;
}

} // namespace quirn::machines
