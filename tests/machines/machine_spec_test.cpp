// Reading machine declarations: every skipped entry says why in exactly one sentence, and the
// machine is built from what remains.
#include "machines/machine_spec.h"
#include "machines/number_forms.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quirn::machines;

namespace {

// Feeds JSON declarations to machineFromSpec and checks both halves of the result: the machine
// built from the usable entries, and the issues, which say what was refused or replaced. Parts are
// read first, then joints, then couplings, because later entries refer to earlier ones by name and
// fail with them. withParts supplies two good parts with joints, so a test needs to write only the
// entries it is about. The remaining tests cover the machine vocabulary and the two ways of
// writing numbers as text.
PlainValue json(const char* text) {
    return PlainValue::parse(text);
}

// A declaration with two good boxes a and b (a hinged), then the given extra keys.
PlainValue withParts(const char* extra) {
    // Both parts carry a joint because couplings and signals are refused on parts without one.
    PlainValue d = json(R"({"parts": [{"name": "a", "kind": "box"}, {"name": "b", "kind": "box", "y": 3}],
                            "joints": [{"part": "a", "kind": "hinge"}, {"part": "b", "kind": "slider"}]})");
    const PlainValue more = json(extra);
    // A key replaces the base value whole and is not merged with it: a row that gives "joints"
    // loses both joints above, and one that gives "parts" would lose a and b.
    for (auto& [k, v] : more.items()) d[k] = v;
    return d;
}

} // namespace

TEST(MachineSpec, IssueSentencesAreExact) {
    struct Row {
        const char* name;
        PlainValue declaration;
        // In reading order, and empty when nothing was refused. The number in each sentence is the
        // entry's index in the declared list, counting refused entries too.
        std::vector<std::string> issues;
    };
    // A name is quoted only when it is a text, so the number 4 is left out while an empty name
    // shows as (""). The lathe declares two points, but [2, "x"] is not a pair of numbers and is
    // dropped, which leaves too few. Kinds must match exactly, including case and spaces. A bad
    // inertia is reported but its joint is kept, and an overlap given again in reverse order is
    // accepted without a word.
    const std::vector<Row> rows = {
        {"no parts", json(R"({"standing": false})"), {"\"parts\" is missing or is not a list; nothing to build"}},
        {"parts as map", json(R"({"parts": {}})"), {"\"parts\" is missing or is not a list; nothing to build"}},
        {"part not a map", json(R"({"parts": [3]})"), {"parts[0] is not an object"}},
        {"box without a name",
         json(R"({"parts": [{"kind": "box"}]})"),
         {"parts[0] was not built: it has no name or no usable kind"}},
        {"name not a text",
         json(R"({"parts": [{"name": 4, "kind": "box"}]})"),
         {"parts[0] was not built: it has no name or no usable kind"}},
        {"empty name",
         json(R"({"parts": [{"name": "", "kind": "box"}]})"),
         {"parts[0] (\"\") was not built: it has no name or no usable kind"}},
        {"unknown kind",
         json(R"({"parts": [{"name": "a", "kind": "cone"}]})"),
         {"parts[0] (\"a\") was not built: kind \"cone\" is not one of box, cylinder, lathe, tube, extrude"}},
        {"lathe of one point",
         json(R"({"parts": [{"name": "a", "kind": "lathe", "profile": [[1, 0], [2, "x"]]}]})"),
         {"parts[0] (\"a\") was not built: it has no name or no usable kind"}},
        {"extrude of two points",
         json(R"({"parts": [{"name": "a", "kind": "extrude", "outline": [[0, 0], [1, 0]]}]})"),
         {"parts[0] (\"a\") was not built: it has no name or no usable kind"}},
        {"tube of radius 0",
         json(R"({"parts": [{"name": "a", "kind": "tube", "r": 0, "path": [[0,0,0],[0,0,1]]}]})"),
         {"parts[0] (\"a\") was not built: it has no name or no usable kind"}},
        {"joint not a map", withParts(R"({"joints": ["x"]})"), {"joints[0] is not an object"}},
        {"joint without part",
         withParts(R"({"joints": [{"kind": "hinge"}, {"part": "", "kind": "hinge"}]})"),
         {"joints[0] does not name a part", "joints[1] does not name a part"}},
        {"joint kinds",
         withParts(R"({"joints": [{"part": "a", "kind": "Hinge"}, {"part": "a", "kind": "hinge "},
                                                 {"part": "a"}, {"part": "a", "kind": 5}]})"),
         {"joints[0] (\"a\") has kind \"Hinge\", which is not one of fixed, hinge, slider",
          "joints[1] (\"a\") has kind \"hinge \", which is not one of fixed, hinge, slider",
          "joints[2] (\"a\") has kind \"null\", which is not one of fixed, hinge, slider",
          "joints[3] (\"a\") has kind \"5\", which is not one of fixed, hinge, slider"}},
        {"joint on a missing part",
         withParts(R"({"joints": [{"part": "z", "kind": "hinge"}]})"),
         {"joints[0] moves \"z\", which is not a part here"}},
        {"inertia not above 0",
         withParts(R"({"joints": [{"part": "a", "kind": "hinge", "inertia": 0},
                                                          {"part": "b", "kind": "hinge", "inertia": -2.5}]})"),
         {"joints[0] (\"a\") declares inertia 0, which is not above 0; it is derived from the geometry instead",
          "joints[1] (\"b\") declares inertia -2.5, which is not above 0; it is derived from the geometry instead"}},
        {"couplings",
         withParts(R"({"couplings": [1, {"driver": "a", "driven": "b"}, {"driver": "a", "driven": "b",
                                    "kind": "chain"}, {"driver": "a", "driven": "z", "kind": "gear"},
                                    {"driver": "a", "driven": "b", "kind": "belt"}]})"),
         {"couplings[0] is not an object", "couplings[1] needs a driver, a driven and a kind from gear, belt, rope",
          "couplings[2] needs a driver, a driven and a kind from gear, belt, rope",
          "couplings[3] joins \"a\" to \"z\", and both have to be joints for motion to pass between them"}},
        {"overlaps",
         withParts(R"({"allow_overlap": [["a"], ["a", "z"], ["b", "a"], ["a", "b"]]})"),
         {"allow_overlap[0] is not a pair of part names",
          "allow_overlap[1] names \"a\" and \"z\"; both must be parts"}},
        {"signals",
         withParts(R"({"signals": [0, {"part": "z"}, {"part": "a", "control": "freq"}, {"part": "a"}]})"),
         {"signals[0] is not an object", "signals[1] drives \"z\", which has no joint to drive",
          "signals[2] wants to control \"freq\"; it must be one of amplitude, hz, phase, centre"}},
        {"trace as list", withParts(R"({"trace": []})"), {"\"trace\" is not an object"}},
        {"trace on a missing part",
         withParts(R"({"trace": {"part": "q"}})"),
         {"trace follows \"q\", which is not a part"}},
        {"labels",
         withParts(R"({"labels": [1, {"part": "q"}, {"part": "a"}, {"part": "a", "text": ""},
                                            {"part": "a", "text": "arm"}]})"),
         {"labels[0] is not an object", "labels[1] names \"q\", which is not a part", "labels[2] on \"a\" has no text",
          "labels[3] on \"a\" has no text"}},
        {"about",
         withParts(R"({"about": [1, {"part": "q", "text": "x"}, {"part": "a"}]})"),
         {"about[0] is not an object", "about[1] describes \"q\", which is not a part",
          "about[2] on \"a\" has no text"}},
        {"a skipped part takes its joint and coupling along",
         json(R"({"parts": [{"name": "a", "kind": "cone"}, {"name": "b", "kind": "box"}],
                  "joints": [{"part": "a", "kind": "hinge"}, {"part": "b", "kind": "hinge"}],
                  "couplings": [{"driver": "b", "driven": "a", "kind": "gear"}]})"),
         {"parts[0] (\"a\") was not built: kind \"cone\" is not one of box, cylinder, lathe, tube, extrude",
          "joints[0] moves \"a\", which is not a part here",
          "couplings[0] joins \"b\" to \"a\", and both have to be joints for motion to pass between them"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares only the sentences; the tests below look at the machine that was built.
        EXPECT_EQ(machineFromSpec(row.declaration).issues, row.issues);
    }
}

TEST(MachineSpec, APartThatWouldPassTheTriangleCapIsRefusedBeforeItIsBuilt) {
    PlainValue profile = PlainValue::array();
    // Both ends are included, so 201 points make 200 bands between them.
    for (int i = 0; i <= 200; ++i) profile.push_back(PlainValue::array({1, i}));
    // The segment count of 1e9 is first held to 512. The size is then worked out from the counts
    // alone, so a huge declaration costs no memory before it is turned down.
    PlainValue d =
        json(R"({"parts": [{"name": "big", "kind": "lathe", "segments": 1e9}, {"name": "ok", "kind": "box"}]})");
    d["parts"][0]["profile"] = profile; // 200 bands of 512 segments: 204800 triangles and more
    const MachineSpec s = machineFromSpec(d);
    EXPECT_EQ(s.issues,
              (std::vector<std::string>{"parts[0] (\"big\") was not built: it would have more than 200000 triangles"}));
    // A refused part does not end the reading. The box declared second is still built and becomes
    // the machine's first part, so indexes in the machine can differ from those in the issues.
    ASSERT_EQ(s.machine.parts.size(), 1u);
    EXPECT_EQ(s.machine.parts[0].name, "ok");
}

TEST(MachineSpec, MissingPartsGiveAnEmptyStandingMachine) {
    // Without a parts list the reader gives up early, so the declared standing and gravity are
    // ignored and the defaults 9.81 and standing apply.
    const MachineSpec s = machineFromSpec(json(R"({"standing": false, "gravity": 3})"));
    EXPECT_TRUE(s.machine.parts.empty());
    EXPECT_TRUE(s.standing);
    EXPECT_EQ(s.machine.gravity, 9.81);
    // This is 1/120 s, the same length as the solver's sub-step.
    EXPECT_EQ(s.machine.dt, 0.008333333333333333);
}

TEST(MachineSpec, PartsReadTheirShapesAndDefaults) {
    // Values of the wrong type fall back to the default instead of refusing the part: "no" is not
    // a boolean, 7 is not a colour, and "9.8" is not a number.
    const MachineSpec s = machineFromSpec(json(R"({"parts": [
        {"name": "c", "kind": "cylinder", "segments": 24.5, "capped": "no"},
        {"name": "t", "kind": "tube", "path": [[0,0,0],[0,0,10]], "segments": 4, "capped": 1},
        {"name": "o", "kind": "box", "w": 2, "ox": 8.5, "x": 1, "color": 7, "parent": "c"},
        {"name": "n", "kind": "cylinder", "segments": "24", "r": 2}],
        "gravity": "9.8", "standing": false})"));
    ASSERT_EQ(s.machine.parts.size(), 4u);
    const Part& c = s.machine.parts[0];
    // 24.5 rounds up to 25. The sides and the two caps each have their own vertices, 25 around
    // both ends, which makes 100.
    EXPECT_EQ(c.mesh->vertexCount(), 25u * 2 + 25 * 2); // 25 segments, still capped
    const Part& t = s.machine.parts[1];
    // Four segments over one stretch of path give 4 * 2 = 8 triangles. A tube is open unless told
    // otherwise, and caps would add more.
    EXPECT_EQ(t.mesh->triangleCount(), 8u); // capped only for the boolean true
    const Part& o = s.machine.parts[2];
    const auto [lo, hi] = meshBounds(*o.mesh);
    // The offset ox moves the mesh inside the part and x moves the part itself. A width of 2
    // centred on 8.5 spans 7.5 to 9.5, and the position stays at 1.
    EXPECT_EQ(lo.x, 7.5);
    EXPECT_EQ(hi.x, 9.5);
    EXPECT_EQ(o.position, (V3{1, 0, 0}));
    EXPECT_EQ(o.color, "rgba(150,160,180,1)");
    EXPECT_EQ(o.parent, "c");
    // The sides take 24 * 2 triangles, and each cap of 24 corners takes 22.
    EXPECT_EQ(s.machine.parts[3].mesh->triangleCount(), 24u * 2 + 2 * 22); // a text is no number
    EXPECT_EQ(s.machine.gravity, 9.81);
    EXPECT_FALSE(s.standing);
}

TEST(MachineSpec, SegmentsAreCappedAndNonFiniteOnesReadAsTheDefault) {
    PlainValue d = json(R"({"parts": [{"name": "c", "kind": "cylinder", "segments": 100000, "capped": false},
                                      {"name": "n", "kind": "cylinder", "capped": false}]})");
    // JSON has no way to write NaN, so it is put into the parsed value by hand.
    d["parts"][1]["segments"] = std::nan("");
    const MachineSpec s = machineFromSpec(d);
    ASSERT_EQ(s.machine.parts.size(), 2u);
    // An open cylinder has two triangles for each segment, so the counts show the segments used:
    // 512 is the upper limit and 24 the default.
    EXPECT_EQ(s.machine.parts[0].mesh->triangleCount(), 2u * 512);
    EXPECT_EQ(s.machine.parts[1].mesh->triangleCount(), 2u * 24);
    // Holding a count to its limit is silent; only refusing the whole part gives a sentence.
    EXPECT_TRUE(s.issues.empty());
}

TEST(MachineSpec, AMachineStopsTakingPartsAtTheTriangleCap) {
    // 400 tubes of 511 segments and one long segment: 1022 triangles each.
    PlainValue d = json(R"({"parts": []})");
    for (int i = 0; i < 200; ++i)
        d["parts"].push_back(
            {{"name", "t" + std::to_string(i)},
             {"kind", "tube"},
             {"segments", 511},
             {"path", PlainValue::array({PlainValue::array({0, 0, 0}), PlainValue::array({0, 0, 1})})}});
    // The cap applies to the machine as a whole. Each tube is far below it alone, but their
    // triangles add up as parts are accepted.
    const MachineSpec s = machineFromSpec(d);
    EXPECT_EQ(s.machine.parts.size(), 195u); // 195 · 1022 = 199290; one more passes 200000
    // Of the 200 tubes declared, 195 fit, and each of the other five is refused with its own
    // sentence.
    ASSERT_EQ(s.issues.size(), 5u);
    EXPECT_EQ(s.issues[0], "parts[195] (\"t195\") was not built: it would have more than 200000 triangles");
}

TEST(MachineSpec, JointsCouplingsSignalsAndOptionsKeepTheirValues) {
    // Covers values that are replaced without an issue: an axis of zero length, of two numbers or
    // with a text in it becomes the z axis, a limit given as a text is left unset, and a label
    // that is not a text is dropped.
    const MachineSpec s = machineFromSpec(withParts(R"({
        "joints": [{"part": "a", "kind": "hinge", "axis": [0, 0, 0]}, {"part": "b", "kind": "slider", "axis": [0, 2, 0],
                    "min": -1, "max": "2", "inertia": 3},
                   {"part": "a", "kind": "fixed", "axis": [1, 0]}, {"part": "b", "kind": "hinge", "axis": [1, "x", 0]}],
        "couplings": [{"driver": "a", "driven": "b", "kind": "gear"}],
        "allow_overlap": [["b", "a"], ["a", "b"]],
        "signals": [{"part": "a"}, {"part": "b", "control": "hz", "label": 3}],
        "trace": {"part": "a", "samples": 180.5},
        "about": [{"part": "b", "text": "one"}, {"part": "a", "text": "two"}, {"part": "b", "title": "B", "text": "three"}]
    })"));
    EXPECT_TRUE(s.issues.empty()) << s.issues.front();
    const auto& j = s.machine.joints;
    // Two joints on the same part are both kept here. It is the look-up by name that later prefers
    // the last one.
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0].axis, (V3{0, 0, 1}));
    // The axis keeps its length of 2, because poseMachine normalises it when posing.
    EXPECT_EQ(j[1].axis, (V3{0, 2, 0}));
    EXPECT_EQ(j[1].min, -1.0);
    EXPECT_FALSE(j[1].max);
    EXPECT_EQ(j[1].inertia, 3.0);
    EXPECT_EQ(j[0].damping, 0.5);
    EXPECT_EQ(j[2].axis, (V3{0, 0, 1}));
    EXPECT_EQ(j[3].axis, (V3{0, 0, 1}));
    // A coupling that declares no ratio passes the motion on one to one.
    EXPECT_EQ(s.machine.couplings[0].ratio, 1);
    // Both orders of the pair lead to one sorted key, so the set holds a single entry.
    EXPECT_EQ(s.allowOverlap, (std::set<std::string>{"a|b"}));
    ASSERT_EQ(s.machine.inputSignals.size(), 2u);
    EXPECT_FALSE(s.machine.inputSignals[0].control);
    EXPECT_EQ(s.machine.inputSignals[0].hz, 1);
    EXPECT_EQ(s.machine.inputSignals[1].control, "hz");
    EXPECT_FALSE(s.machine.inputSignals[1].label);
    ASSERT_TRUE(s.trace);
    EXPECT_EQ(s.trace->samples, 181);
    EXPECT_EQ(s.trace->color, "rgba(236,255,208,0.85)");
    // Three entries for two parts leave two. They stand in the order the parts were first
    // mentioned, but the last entry for a part wins, so b comes first and reads "three". With no
    // title given, a is titled by its part name.
    ASSERT_EQ(s.about.size(), 2u);
    EXPECT_EQ(s.about[0].first, "b");
    EXPECT_EQ(s.about[0].second.title, "B");
    EXPECT_EQ(s.about[0].second.text, "three");
    EXPECT_EQ(s.about[1].second.title, "a");
}

TEST(MachineSpec, TraceSamplesAreClamped) {
    // Samples are rounded and held between 2 and 2000, so a trace has at least two points to join:
    // 1 rises to 2, 5000 falls to 2000, 180.5 rounds up and 2.4 rounds down.
    for (auto [given, want] : std::vector<std::pair<double, int>>{{1, 2}, {5000, 2000}, {180.5, 181}, {2.4, 2}}) {
        PlainValue d = withParts("{}");
        d["trace"] = {{"part", "a"}, {"samples", given}};
        EXPECT_EQ(machineFromSpec(d).trace->samples, want) << given;
    }
}

TEST(MachineSpec, GravityZeroIsKept) {
    // Zero is a declared value and must not be taken for a missing one, which would bring back
    // 9.81.
    EXPECT_EQ(machineFromSpec(withParts(R"({"gravity": 0})")).machine.gravity, 0);
}

TEST(MachineVocabulary, KeysInOrderAndPartKindsMatchTheReader) {
    const PlainValue v = machineVocabulary();
    std::vector<std::string> keys;
    // Walks the keys as stored, so the vocabulary has to keep the order in which they were added,
    // not sort them.
    for (auto& [k, _] : v.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"script_shape", "part_kinds", "part_common", "joint_kinds", "joint_fields",
                                        "coupling_kinds", "coupling_fields", "machine_fields", "notes"}));
    // The skeleton is a list of script lines, so a line added or removed changes both this count
    // and the index used below.
    EXPECT_EQ(v["script_shape"]["skeleton"].size(), 16u);
    EXPECT_EQ(v["script_shape"]["skeleton"][8].get<std::string>(),
              "        {\"name\": \"base\", \"kind\": \"box\", \"w\": 120, \"h\": 10, \"d\": 60, \"y\": 5},");
    std::string kinds;
    for (auto& [k, _] : v["part_kinds"].items()) kinds += (kinds.empty() ? "" : ", ") + k;
    // The same list, in the same order, stands in the reader's sentence for an unknown part kind.
    // A kind added to one must be added to the other.
    EXPECT_EQ(kinds, "box, cylinder, lathe, tube, extrude");
    // These counts are fixed on purpose of comparison: a new machine field or note needs its
    // number raised here.
    EXPECT_EQ(v["machine_fields"].size(), 10u);
    EXPECT_EQ(v["notes"].size(), 8u);
    EXPECT_NE(machineVocabulary().dump(), PlainValue().dump());
}

TEST(NumberForms, FixedAndShortest) {
    struct Row {
        double v;
        int d;
        const char* want;
    };
    // Halves that binary holds exactly round away from zero, so 0.125 gives 0.13, -0.125 gives
    // -0.13 and 2.5 gives 3, where rounding to even would give 0.12 and 2. Trailing zeros are kept
    // to the asked length, and a negative zero loses its sign.
    for (const Row& r : std::vector<Row>{{0.125, 2, "0.13"},
                                         {0.375, 2, "0.38"},
                                         {-0.125, 2, "-0.13"},
                                         {2.5, 0, "3"},
                                         {0.85, 3, "0.850"},
                                         {1.005, 2, "1.00"}, // 1.005 is a little below itself in binary
                                         {std::nan(""), 2, "NaN"},
                                         {-0.0, 2, "0.00"},
                                         {126, 0, "126"}}) {
        EXPECT_EQ(fixedDecimals(r.v, r.d), r.want) << r.v;
    }
    // Writes the fewest digits that stand for the number, with ".0" added to whole ones. Very
    // large and very small values switch to an exponent: 0.000001 is still written out, while 1e-7
    // is not.
    for (auto [v, want] : std::vector<std::pair<double, const char*>>{
             {600, "600.0"}, {0.1, "0.1"}, {-24.5, "-24.5"}, {1e21, "1e+21"}, {1e-7, "1e-7"}, {0.000001, "0.000001"}})
        EXPECT_EQ(shortestReal(v), want);
    EXPECT_EQ((V3{1, -0.5, 0}).toString(), "V3(1.000, -0.500, 0.000)");
}
