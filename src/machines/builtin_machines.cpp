/*
 * Builds three example machines as nested plain values: parts, the joints that let some of them
 * move, the couplings that tie one joint's motion to another's, and the pairs of parts that may
 * overlap. Small helpers shape single entries, and each builder assembles its own tree from them.
 * Entries refer to one another by part name, in parent, joints, couplings and allow_overlap, so a
 * rename has to be made in all four places. A child part is listed after its parent.
 */
#include "machines/builtin_machines.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

namespace quirn::machines {

namespace {

using Json = PlainValue;

// Name and kind are set first, then the keys in list order, so a repeated key keeps its last
// value.
Json part(const char* name, const char* kind, std::initializer_list<std::pair<const char*, Json>> keys) {
    Json p = Json::object();
    p["name"] = name;
    p["kind"] = kind;
    for (const auto& [k, v] : keys) p[k] = v;
    return p;
}

Json points(std::initializer_list<std::initializer_list<double>> list) {
    Json out = Json::array();
    for (const auto& pt : list) out.push_back(Json(std::vector<double>(pt)));
    return out;
}

Json joint(const char* part, const char* kind, std::initializer_list<double> axis,
           std::initializer_list<std::pair<const char*, double>> keys = {}) {
    Json j = Json::object();
    j["part"] = part;
    j["kind"] = kind;
    j["axis"] = Json(std::vector<double>(axis));
    for (const auto& [k, v] : keys) j[k] = v;
    return j;
}

// The ratios used here read as driven motion = driver motion × ratio, and both names also have an
// entry in joints.
Json coupling(const char* driver, const char* driven, const char* kind, double ratio) {
    return Json{{"driver", driver}, {"driven", driven}, {"kind", kind}, {"ratio", ratio}};
}

Json pairs(std::initializer_list<std::pair<const char*, const char*>> list) {
    Json out = Json::array();
    for (const auto& [a, b] : list) out.push_back(Json::array({a, b}));
    return out;
}

constexpr const char* kSlate = "rgba(96,104,122,1)";
constexpr const char* kSteel = "rgba(150,160,180,1)";
constexpr const char* kPale = "rgba(214,222,236,1)";
constexpr const char* kOrange = "rgba(224,138,64,1)";
constexpr const char* kBrass = "rgba(198,160,84,1)";
constexpr const char* kWood = "rgba(128,104,78,1)";

} // namespace

// Heights stack from the ground up: the plate fills y 0 to 8, the rails 8 to 11, the carriage 11
// to 16. Parts with a parent are placed from the parent's centre, so block_tall at y 11.5 with h
// 18 starts at 2.5, the carriage's upper face, and its top lies at 13.5 + 20.5 = 34. The other two
// blocks reach 30 and 26.
Json dialIndicator() {
    Json d = Json::object();
    d["gravity"] = 0;
    // dial_body is laid over by rx, which turns its own y axis towards z. The needle is its child,
    // so its y of 6 counts along the dial's axis and leaves it 0.4 clear of the face at 5. The
    // needle's ox is half its w, 17 / 2 = 8.5; change the two together.
    d["parts"] = Json::array({
        part("plate", "box", {{"w", 262}, {"h", 8}, {"d", 128}, {"y", 4}, {"color", kSlate}}),
        part("rail_front", "box",
             {{"w", 126}, {"h", 3}, {"d", 6}, {"x", 61}, {"y", 9.5}, {"z", 20}, {"color", kSteel}}),
        part("rail_back", "box",
             {{"w", 126}, {"h", 3}, {"d", 6}, {"x", 61}, {"y", 9.5}, {"z", -20}, {"color", kSteel}}),
        part("magnet", "box", {{"w", 44}, {"h", 24}, {"d", 40}, {"x", -112}, {"y", 20}, {"color", kSlate}}),
        part("post", "cylinder", {{"r", 5}, {"h", 56}, {"x", -98}, {"y", 60}, {"color", kSteel}}),
        part("arm", "box", {{"w", 149}, {"h", 6}, {"d", 6}, {"x", -16.5}, {"y", 82}, {"color", kSteel}}),
        // 1.5708 is a rounded quarter turn, as the declaration was written.
        part("dial_body", "cylinder",
             {{"r", 20}, {"h", 10}, {"segments", 48}, {"x", 58}, {"y", 82}, {"rx", 1.5708}, {"color", kPale}}),
        part("needle", "box",
             {{"w", 17}, {"h", 1.2}, {"d", 0.8}, {"ox", 8.5}, {"y", 6}, {"parent", "dial_body"}, {"color", kOrange}}),
        part("plunger", "cylinder", {{"r", 2.6}, {"h", 52}, {"x", 58}, {"y", 46}, {"color", kPale}}),
        part("carriage", "box", {{"w", 56}, {"h", 5}, {"d", 48}, {"x", 20}, {"y", 13.5}, {"color", kSteel}}),
        part("block_tall", "box",
             {{"w", 12}, {"h", 18}, {"d", 20}, {"x", -16}, {"y", 11.5}, {"parent", "carriage"}, {"color", kPale}}),
        part("block_mid", "box",
             {{"w", 12}, {"h", 14}, {"d", 20}, {"x", 0}, {"y", 9.5}, {"parent", "carriage"}, {"color", kPale}}),
        part("block_short", "box",
             {{"w", 12}, {"h", 10}, {"d", 20}, {"x", 16}, {"y", 7.5}, {"parent", "carriage"}, {"color", kPale}}),
    });
    // The plunger's lower end stands at 46 - 26 = 20 and its range lifts it to 40, above the
    // tallest block's 34. The needle has no limits of its own; the plunger's 0 to 20 holds it to
    // one turn through the coupling.
    d["joints"] = Json::array({
        joint("carriage", "slider", {1, 0, 0}, {{"min", -40}, {"max", 40}, {"mass", 0}}),
        joint("plunger", "slider", {0, 1, 0}, {{"min", 0}, {"max", 20}, {"mass", 0}}),
        joint("needle", "hinge", {0, 1, 0}, {{"mass", 0}}),
    });
    // π/10: 20 units of plunger travel turn the needle once.
    d["couplings"] = Json::array({coupling("plunger", "needle", "rope", 0.3141592653589793)});
    d["allow_overlap"] = pairs({{"arm", "dial_body"}, {"dial_body", "plunger"}});
    return d;
}

// The stack rises without gaps: feet 0 to 6, base 6 to 18, posts 18 to 26, plate 26 to 28, with
// dial and knob standing at 28. A new height in one layer means moving each layer above it; parts
// with a parent follow by themselves.
Json turningDial() {
    Json d = Json::object();
    d["gravity"] = 0;
    Json parts = Json::array();
    const double feet[4][2] = {{-56, -52}, {56, -52}, {-56, 52}, {56, 52}};
    for (int i = 0; i < 4; ++i)
        parts.push_back(part(("foot_" + std::to_string(i)).c_str(), "lathe",
                             {{"profile", points({{7, 0}, {7, 4}, {5.4, 6}})},
                              {"segments", 20},
                              {"x", feet[i][0]},
                              {"z", feet[i][1]},
                              {"color", kSlate}}));
    parts.push_back(part("base", "box", {{"w", 140}, {"h", 12}, {"d", 130}, {"y", 12}, {"color", kSlate}}));
    const double posts[4][2] = {{-52, -47}, {52, -47}, {-52, 47}, {52, 47}};
    for (int i = 0; i < 4; ++i)
        parts.push_back(part(("post_" + std::to_string(i)).c_str(), "cylinder",
                             {{"r", 3.4},
                              {"h", 8},
                              {"segments", 16},
                              {"x", posts[i][0]},
                              {"y", 22},
                              {"z", posts[i][1]},
                              {"color", kSteel}}));
    parts.push_back(part("plate", "box", {{"w", 120}, {"h", 2}, {"d", 112}, {"y", 27}, {"color", kSteel}}));
    // The profile stops at radius 24 and capped is false, so the top stays open. dial_face, a ring
    // from radius 24 in to 6 at the same height 11, closes it, and the hub of radius 6 covers the
    // hole that is left. Change these radii together.
    parts.push_back(part("dial", "lathe",
                         {{"profile", points({{32, 0}, {32, 9}, {30, 11}, {24, 11}})},
                          {"segments", 64},
                          {"capped", false},
                          {"y", 28},
                          {"color", kSlate}}));
    parts.push_back(part("dial_face", "lathe",
                         {{"profile", points({{6, 0}, {24, 0}, {24, 1.2}, {18, 1.2}, {12, 1.2}, {6, 1.2}})},
                          {"segments", 64},
                          {"capped", false},
                          {"y", 11},
                          {"parent", "dial"},
                          {"color", kPale}}));
    // The twelve marks stand on a circle of radius 19 about the dial's axis.
    for (int i = 0; i < 12; ++i) {
        const double a = i * 6.283185307179586 / 12;
        // y 14.2 with h 4 puts the foot of each mark at 12.2, the top of dial_face (11 + 1.2); hub
        // and dial_zero start there too. Mark 0 lies at x 19, z 0 and mark 3, a quarter turn on,
        // at z 19.
        parts.push_back(part(("grad_" + std::to_string(i)).c_str(), "cylinder",
                             {{"r", 1},
                              {"h", 4},
                              {"segments", 12},
                              {"parent", "dial"},
                              {"y", 14.2},
                              {"x", 19 * std::cos(a)},
                              {"z", 19 * std::sin(a)},
                              {"color", kSlate}}));
    }
    parts.push_back(
        part("dial_zero", "box",
             {{"w", 7}, {"h", 3}, {"d", 2.2}, {"ox", 12.5}, {"y", 13.7}, {"parent", "dial"}, {"color", kOrange}}));
    parts.push_back(part("hub", "lathe",
                         {{"profile", points({{6, 0}, {6, 2}, {4, 3}})},
                          {"segments", 24},
                          {"y", 12.2},
                          {"parent", "dial"},
                          {"color", kSteel}}));
    // Runs from y -10 to 1 in the dial's frame, 18 to 29 overall: from the base's top through the
    // plate into the dial, which is why allow_overlap names both. knob_shaft repeats these
    // heights.
    parts.push_back(part("dial_shaft", "cylinder",
                         {{"r", 5}, {"h", 11}, {"segments", 20}, {"y", -4.5}, {"parent", "dial"}, {"color", kSteel}}));
    // x 40 is the sum of the radii, 32 for the dial and 8 for the knob, so the rims just meet.
    // Their quotient 8 / 32 is the gear ratio 0.25 below; a new radius has to change position and
    // ratio alike.
    parts.push_back(part("knob", "lathe",
                         {{"profile", points({{8, 0}, {8, 9}, {7, 10}, {3, 10}})},
                          {"segments", 24},
                          {"x", 40},
                          {"y", 28},
                          {"color", kBrass}}));
    parts.push_back(
        part("knob_pin", "cylinder",
             {{"r", 1.3}, {"h", 6}, {"segments", 12}, {"x", 5}, {"y", 13}, {"parent", "knob"}, {"color", kOrange}}));
    parts.push_back(part("knob_shaft", "cylinder",
                         {{"r", 3}, {"h", 11}, {"segments", 16}, {"y", -4.5}, {"parent", "knob"}, {"color", kSteel}}));
    // Placed from the plate's centre at y 27, so it sits at height 34, within the dial's rim
    // between 28 and 37. Its z of 44 less its length of 12 gives 32, the dial's radius, so its end
    // meets the rim.
    parts.push_back(part("pawl", "box",
                         {{"w", 2.4},
                          {"h", 2.4},
                          {"d", 12},
                          {"oz", -6},
                          {"x", 0},
                          {"y", 7},
                          {"z", 44},
                          {"parent", "plate"},
                          {"color", kBrass}}));
    parts.push_back(part("index", "extrude",
                         {{"outline", points({{0, 0}, {9, 3}, {0, 6}})},
                          {"d", 3},
                          {"x", -43},
                          {"y", 1},
                          {"parent", "plate"},
                          {"color", kBrass}}));
    // The last path point, at x 44, lies inside the gland, whose radius 4.4 about x 48 reaches to
    // 43.6; hence their pair in allow_overlap.
    parts.push_back(part("cable", "tube",
                         {{"path", points({{-48, 4, -44}, {-20, 6, -48}, {16, 6, -48}, {44, 4, -44}})},
                          {"r", 2.2},
                          {"segments", 10},
                          {"parent", "plate"},
                          {"color", "rgba(84,78,76,1)"}}));
    parts.push_back(part("gland", "lathe",
                         {{"profile", points({{4.4, 0}, {4.4, 4}, {3.2, 5}, {3.2, 6}})},
                          {"segments", 16},
                          {"x", 48},
                          {"y", 1},
                          {"z", -44},
                          {"parent", "plate"},
                          {"color", kSlate}}));
    d["parts"] = std::move(parts);
    d["joints"] = Json::array({
        joint("knob", "hinge", {0, 1, 0}, {{"mass", 0}}),
        joint("dial", "hinge", {0, 1, 0}, {{"mass", 0}}),
        joint("pawl", "hinge", {0, 1, 0},
              {{"stiffness", 30}, {"rest", 0}, {"mass", 0.4}, {"damping", 3}, {"min", -0.25}, {"max", 0.25}}),
    });
    d["couplings"] = Json::array({coupling("knob", "dial", "gear", 0.25)});
    d["allow_overlap"] = pairs({{"dial", "dial_shaft"},
                                {"dial_shaft", "plate"},
                                {"knob", "knob_shaft"},
                                {"knob_shaft", "plate"},
                                {"cable", "gland"},
                                {"dial", "pawl"}});
    return d;
}

// The frame stacks as base 0 to 10, uprights 10 to 130, crossbeam 130 to 142. rz turns each
// shaft's own y axis towards negative x, so positions along a shaft are reversed: winch_gear at y
// -38 lies at x 38, and crank_pinion at y 22 on the shaft centred at x 60 lies at 60 - 22 = 38
// too, in the same plane.
Json wellHoist() {
    constexpr double kQuarterTurn = 1.5707963267948966; // the shafts lie on their sides, π/2 in full
    Json d = Json::object();
    d["gravity"] = 9.81;
    // The winch and crank shafts are 92 - 52 = 40 apart in height, the sum of the gear radii 30
    // and 10, so the two wheels just touch.
    d["parts"] = Json::array({
        part("base", "box", {{"w", 180}, {"h", 10}, {"d", 120}, {"y", 5}, {"color", kWood}}),
        part("upright_left", "box", {{"w", 12}, {"h", 120}, {"d", 12}, {"x", -60}, {"y", 70}, {"color", kWood}}),
        part("upright_right", "box", {{"w", 12}, {"h", 120}, {"d", 12}, {"x", 60}, {"y", 70}, {"color", kWood}}),
        part("crossbeam", "box", {{"w", 144}, {"h", 12}, {"d", 12}, {"y", 136}, {"color", kWood}}),
        part("winch_shaft", "cylinder",
             {{"r", 4}, {"h", 128}, {"segments", 20}, {"y", 92}, {"rz", kQuarterTurn}, {"color", kSlate}}),
        part("drum", "lathe",
             {{"profile", points({{10, 0}, {10, 2}, {8, 2}, {8, 26}, {10, 26}, {10, 28}})},
              {"segments", 40},
              {"y", 10},
              {"parent", "winch_shaft"},
              {"color", kSlate}}),
        part("winch_gear", "cylinder",
             {{"r", 30}, {"h", 6}, {"segments", 56}, {"y", -38}, {"parent", "winch_shaft"}, {"color", kBrass}}),
        part("shaft_pulley", "cylinder",
             {{"r", 6}, {"h", 8}, {"segments", 28}, {"y", 46}, {"parent", "winch_shaft"}, {"color", kSteel}}),
        part("crank_shaft", "cylinder",
             {{"r", 3.5}, {"h", 60}, {"segments", 16}, {"x", 60}, {"y", 52}, {"rz", kQuarterTurn}, {"color", kSlate}}),
        part("crank_pinion", "cylinder",
             {{"r", 10}, {"h", 6}, {"segments", 32}, {"y", 22}, {"parent", "crank_shaft"}, {"color", kBrass}}),
        part("crank_arm", "box",
             {{"w", 34}, {"h", 4}, {"d", 4}, {"ox", 17}, {"y", -34}, {"parent", "crank_shaft"}, {"color", kSlate}}),
        part("crank_grip", "lathe",
             {{"profile", points({{2.6, 0}, {3.4, 3}, {3.4, 15}, {2.6, 18}})},
              {"segments", 20},
              {"x", 34},
              {"y", 2},
              {"parent", "crank_arm"},
              {"color", kWood}}),
        part("fly_shaft", "cylinder",
             {{"r", 3}, {"h", 30}, {"segments", 16}, {"x", -40}, {"y", 42}, {"rz", kQuarterTurn}, {"color", kSlate}}),
        part("flywheel", "lathe",
             {{"profile", points({{4, 0}, {20, 1}, {20, 3}, {24, 3}, {24, 11}, {20, 11}, {20, 13}, {4, 14}})},
              {"segments", 48},
              {"y", -9},
              {"parent", "fly_shaft"},
              {"color", kSlate}}),
        part("pawl", "box",
             {{"w", 22},
              {"h", 3},
              {"d", 3},
              {"ox", -11},
              {"x", -16},
              {"y", 46},
              {"z", 0},
              {"parent", "upright_right"},
              {"color", kSteel}}),
        part("bucket", "lathe",
             {{"profile", points({{9, 0}, {11, 2}, {13, 20}, {14, 22}})},
              {"segments", 32},
              {"y", -84},
              {"parent", "crossbeam"},
              {"color", kSlate}}),
        part("rope", "tube",
             {{"path", points({{-10, 92, 12}, {-10, 122, 12}, {-4, 124, 6}, {0, 76, 6}})},
              {"r", 1.4},
              {"segments", 10},
              {"color", "rgba(186,166,120,1)"}}),
    });
    // Only crank_shaft has a motor; the other shafts and the bucket follow through the couplings.
    // A shaft's axis is y although it lies along x, as it reads in the shaft's own frame. The
    // bucket's 90 units equal 90 / 8 = 11.25 radians of the winch, about 1.8 turns, or 5.4 of the
    // crank. The rope part has no joint and takes no part in this.
    d["joints"] = Json::array({
        joint("crank_shaft", "hinge", {0, 1, 0}, {{"motor", 40}, {"mass", 2}, {"damping", 1.5}}),
        joint("winch_shaft", "hinge", {0, 1, 0}, {{"mass", 0}}),
        joint("fly_shaft", "hinge", {0, 1, 0}, {{"mass", 0}}),
        joint("bucket", "slider", {0, 1, 0}, {{"min", -90}, {"max", 0}, {"mass", 0}}),
        joint("pawl", "hinge", {0, 1, 0},
              {{"stiffness", 24}, {"mass", 0.5}, {"damping", 2.5}, {"min", -0.2}, {"max", 0.2}}),
    });
    // The ratios come from the parts' radii: 10 / 30 for pinion and gear, 8 for the drum between
    // its flanges, so one radian moves the bucket 8 units, and 6 / 24 for shaft_pulley and the
    // flywheel's rim. A change to one of these radii has to be repeated here.
    d["couplings"] = Json::array({
        coupling("crank_shaft", "winch_shaft", "gear", 0.3333333333333333),
        coupling("winch_shaft", "bucket", "rope", 8),
        coupling("winch_shaft", "fly_shaft", "belt", 0.25),
    });
    // Lists parts fixed into one another as well as parts that meet while working, such as pinion
    // and gear. The winch shaft, for one, runs from x -64 to 64 and so ends inside both uprights,
    // which span 54 to 66 on either side.
    d["allow_overlap"] = pairs({{"base", "upright_left"},
                                {"base", "upright_right"},
                                {"crossbeam", "upright_left"},
                                {"crossbeam", "upright_right"},
                                {"winch_shaft", "upright_left"},
                                {"winch_shaft", "upright_right"},
                                {"winch_shaft", "drum"},
                                {"winch_shaft", "winch_gear"},
                                {"winch_shaft", "shaft_pulley"},
                                {"crank_shaft", "upright_right"},
                                {"crank_shaft", "crank_pinion"},
                                {"crank_shaft", "crank_arm"},
                                {"crank_arm", "crank_grip"},
                                {"crank_pinion", "winch_gear"},
                                {"fly_shaft", "upright_left"},
                                {"fly_shaft", "flywheel"},
                                {"pawl", "winch_gear"},
                                {"rope", "drum"},
                                {"rope", "bucket"}});
    return d;
}

} // namespace quirn::machines
