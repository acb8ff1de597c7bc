/*
 * Reads a loosely typed declaration into a MachineSpec, skipping what it cannot use and saying so
 * in the issues instead of failing. machineFromSpec reads the parts first and collects the names
 * that were built; joints are checked against those names, and couplings and signals against the
 * parts that got a joint, so the sections have to be read in that order. readPart turns one entry
 * into a Part, estimating its triangles before it builds the mesh. The small readers at the top
 * replace missing or mistyped values with defaults.
 */
#include "machines/machine_spec.h"

#include "machines/number_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quirn::machines {

namespace {

// at returns references, so the null it gives for a missing key has to outlive the call; a static
// does.
const PlainValue& nullValue() {
    static const PlainValue n = nullptr;
    return n;
}

// A key that is absent reads as null; a value that is not a map has no keys.
const PlainValue& at(const PlainValue& map, const char* key) {
    if (!map.is_object()) return nullValue();
    const auto it = map.find(key);
    return it == map.end() ? nullValue() : *it;
}

bool isNumber(const PlainValue& v) {
    return v.is_number();
}

// Anything that is not a number, a numeric text such as "3" included, gives the fallback without
// an issue.
double d(const PlainValue& v, double fallback) {
    return isNumber(v) ? v.get<double>() : fallback;
}

std::optional<double> optNumber(const PlainValue& v) {
    if (isNumber(v)) return v.get<double>();
    return std::nullopt;
}

// Texts read as themselves; any other value of a text key reads as absent.
std::optional<std::string> optText(const PlainValue& v) {
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
}

std::string specQuoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::string idx(size_t i) {
    return "[" + std::to_string(i) + "]";
}

// Wants at least three entries, all of them numbers, and refuses the zero vector because it has no
// direction. The length is kept as declared; the solver normalises it.
std::optional<V3> axisOf(const PlainValue& v) {
    if (!v.is_array() || v.size() < 3) return std::nullopt;
    for (const auto& e : v)
        if (!isNumber(e)) return std::nullopt;
    const V3 a{v[0].get<double>(), v[1].get<double>(), v[2].get<double>()};
    if (a.x == 0 && a.y == 0 && a.z == 0) return std::nullopt;
    return a;
}

// Drops unusable points and joins the rest: [0,0,0], ["a",1,2], [1,0,0] becomes a path of two
// points. triangleBound and meshOf both read the path through here, so they count the same points.
std::vector<V3> pathOf(const PlainValue& v) {
    std::vector<V3> out;
    if (!v.is_array()) return out;
    for (const auto& e : v) {
        if (!e.is_array() || e.size() < 3) continue;
        bool numbers = true;
        for (const auto& c : e)
            if (!isNumber(c)) numbers = false;
        if (numbers) out.push_back({e[0].get<double>(), e[1].get<double>(), e[2].get<double>()});
    }
    return out;
}

std::vector<Pair2> profileOf(const PlainValue& v) {
    std::vector<Pair2> out;
    if (!v.is_array()) return out;
    for (const auto& e : v) {
        // Only the first two entries have to be numbers; further ones are ignored, unlike in
        // pathOf, where any entry that is not a number drops the point.
        if (!e.is_array() || e.size() < 2 || !isNumber(e[0]) || !isNumber(e[1])) continue;
        out.push_back({e[0].get<double>(), e[1].get<double>()});
    }
    return out;
}

// A segment count the builders can take: rounded (halves away from zero), at most 512, and
// the default for a value that cannot be rounded at all.
int segmentsOf(const PlainValue& entry, int fallback) {
    const double v = d(at(entry, "segments"), fallback);
    if (!std::isfinite(v)) return fallback;
    const double r = roundHalfAway(v);
    // Both limits are applied while the value is still a double, because converting one outside
    // the range of int is undefined. 23.5 becomes 24, and 1e12 becomes kMaxSegments.
    if (r > kMaxSegments) return kMaxSegments;
    if (r < -1) return -1; // below 3: the builders give no triangle
    return static_cast<int>(r);
}

// none stands for any kind that is missing, not a text or not spelled exactly as in kindOf.
enum class Kind { none, box, cylinder, lathe, tube, extrude };

Kind kindOf(const PlainValue& v) {
    if (!v.is_string()) return Kind::none;
    const std::string& k = v.get_ref<const std::string&>();
    if (k == "box") return Kind::box;
    if (k == "cylinder") return Kind::cylinder;
    if (k == "lathe") return Kind::lathe;
    if (k == "tube") return Kind::tube;
    if (k == "extrude") return Kind::extrude;
    return Kind::none;
}

// The most triangles a part's builder can make, so that an absurd request is refused before
// any memory is spent on it.
double triangleBound(const PlainValue& entry, Kind kind) {
    switch (kind) {
    case Kind::box:
        return 12;
    case Kind::cylinder: {
        const double s = segmentsOf(entry, 24);
        // Two triangles for each side segment plus two end fans of s - 2: 24 segments give 48 + 44
        // = 92. The caps are counted even for an open cylinder, which keeps this an upper bound.
        return 2 * s + 2 * std::max(0.0, s - 2);
    }
    case Kind::lathe: {
        const double s = segmentsOf(entry, 24);
        const double n = static_cast<double>(profileOf(at(entry, "profile")).size());
        // n profile points make n - 1 bands of 2s triangles, plus two caps: 5 points and 24
        // segments give 192 + 44 = 236. Working in doubles keeps a long profile from overflowing
        // the product.
        return std::max(0.0, n - 1) * 2 * s + 2 * std::max(0.0, s - 2);
    }
    case Kind::tube: {
        const double s = segmentsOf(entry, 12);
        const double n = static_cast<double>(pathOf(at(entry, "path")).size());
        // The same count along a path: 3 points and 12 segments give 48 + 20 = 68. The caps are
        // included although a tube is open by default.
        return 2 * s * std::max(0.0, n - 1) + 2 * std::max(0.0, s - 2);
    }
    case Kind::extrude: {
        const double n = static_cast<double>(profileOf(at(entry, "outline")).size());
        // Two faces of n - 2 triangles and two triangles for each of the n sides: 4 points give
        // 12, as for a box. The max keeps an empty outline at 0.
        return std::max(0.0, 4 * n - 4);
    }
    case Kind::none:
        break;
    }
    return 0;
}

Mesh meshOf(const PlainValue& entry, Kind kind) {
    // Cylinder and lathe are closed unless capped is literally false, so a 0 or a text leaves them
    // closed. The tube below goes the other way and is closed only by a literal true.
    const bool cappedUnlessFalse = !(at(entry, "capped").is_boolean() && !at(entry, "capped").get<bool>());
    switch (kind) {
    case Kind::box:
        return box(d(at(entry, "w"), 1), d(at(entry, "h"), 1), d(at(entry, "d"), 1));
    case Kind::cylinder:
        return cylinder(d(at(entry, "r"), 1), d(at(entry, "h"), 1), segmentsOf(entry, 24), cappedUnlessFalse);
    case Kind::lathe:
        return lathe(profileOf(at(entry, "profile")), segmentsOf(entry, 24), cappedUnlessFalse);
    case Kind::tube: {
        const bool cappedOnlyTrue = at(entry, "capped").is_boolean() && at(entry, "capped").get<bool>();
        return tube(pathOf(at(entry, "path")), d(at(entry, "r"), 1), segmentsOf(entry, 12), cappedOnlyTrue);
    }
    case Kind::extrude:
        return extrude(profileOf(at(entry, "outline")), d(at(entry, "d"), 1));
    case Kind::none:
        break;
    }
    return Mesh({}, {});
}

// Tells the caller why no part came back, so that the issue can name the triangle limit when that
// was the cause.
enum class PartProblem { none, unusable, tooLarge };

// Needs a name that is not empty, a known kind and a mesh with at least one triangle that fits in
// triangleRoom. problem is written on every path: it starts as unusable, which covers the early
// returns, and becomes none only once the mesh is accepted.
std::optional<Part> readPart(const PlainValue& entry, size_t triangleRoom, PartProblem& problem) {
    problem = PartProblem::unusable;
    const std::string name = optText(at(entry, "name")).value_or("");
    if (name.empty()) return std::nullopt;
    const Kind kind = kindOf(at(entry, "kind"));
    if (kind == Kind::none) return std::nullopt;
    const double bound = triangleBound(entry, kind);
    // The estimate is held against the limit for a whole machine, not the room left, because it
    // can exceed what gets built; an open tube has no caps, for example. The real count is held
    // against the room once the mesh exists.
    if (bound > static_cast<double>(kMaxMachineTriangles)) {
        problem = PartProblem::tooLarge;
        return std::nullopt;
    }
    Mesh mesh = meshOf(entry, kind);
    if (mesh.triangleCount() == 0) return std::nullopt;
    if (mesh.triangleCount() > triangleRoom) {
        problem = PartProblem::tooLarge;
        return std::nullopt;
    }
    // ox, oy and oz shift the mesh within the part's own coordinates, before its rotation, and so
    // choose the point it turns about; x, y and z below place the part itself.
    const V3 offset{d(at(entry, "ox"), 0), d(at(entry, "oy"), 0), d(at(entry, "oz"), 0)};
    if (offset.x != 0 || offset.y != 0 || offset.z != 0) mesh = transformMesh(mesh, offset);
    problem = PartProblem::none;
    Part p;
    p.name = name;
    // The mesh is shared and const, so the copies of a part made for each pose need not duplicate
    // its geometry.
    p.mesh = std::make_shared<const Mesh>(std::move(mesh));
    p.position = {d(at(entry, "x"), 0), d(at(entry, "y"), 0), d(at(entry, "z"), 0)};
    p.rotation = {d(at(entry, "rx"), 0), d(at(entry, "ry"), 0), d(at(entry, "rz"), 0)};
    p.scale = d(at(entry, "scale"), 1);
    p.color = optText(at(entry, "color")).value_or(kDefaultPartColor);
    // Whether the parent exists is not checked here, as it may be declared further down; the audit
    // reports a missing one.
    p.parent = optText(at(entry, "parent"));
    return p;
}

std::optional<JointKind> jointKindOf(const PlainValue& v) {
    if (!v.is_string()) return std::nullopt;
    const std::string& k = v.get_ref<const std::string&>();
    if (k == "fixed") return JointKind::fixed;
    if (k == "hinge") return JointKind::hinge;
    if (k == "slider") return JointKind::slider;
    return std::nullopt;
}

std::optional<CouplingKind> couplingKindOf(const PlainValue& v) {
    if (!v.is_string()) return std::nullopt;
    const std::string& k = v.get_ref<const std::string&>();
    if (k == "gear") return CouplingKind::gear;
    if (k == "belt") return CouplingKind::belt;
    if (k == "rope") return CouplingKind::rope;
    return std::nullopt;
}

// These are the names Signal::controlValue and Signal::withValue act on; a new one has to be added
// there too, or it would read as 0 and change nothing.
bool isControlName(const std::string& c) {
    return c == "amplitude" || c == "hz" || c == "phase" || c == "centre";
}

} // namespace

// Renders a value for an issue message, whatever its type, so that a mistyped entry can be quoted
// back: null reads as null, a text as itself, and lists and objects as their dump.
std::string declaredText(const PlainValue& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "null";
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
    if (v.is_number_float()) {
        // Script numbers are all doubles; a whole one reads as the script wrote it (5, not 5.0).
        const double x = v.get<double>();
        // Below 1e15 a whole double prints exactly and has at most 15 digits and a sign, which
        // fits the buffer. Finiteness is tested first because infinity equals its own truncation.
        if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e15) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.0f", x);
            // Negative zero would print as -0, so zero is spelled out.
            return x == 0 ? "0" : buf;
        }
        return shortestReal(x);
    }
    return v.dump();
}

// The smaller name goes first, so ("b", "a") and ("a", "b") both give "a|b" and one entry in the
// set covers either order.
std::string overlapKey(const std::string& a, const std::string& b) {
    return a < b ? a + "|" + b : b + "|" + a;
}

// Reads a single part with the triangle allowance of a whole machine; the reason for a refusal is
// dropped.
std::optional<Part> partFromMap(const PlainValue& entry) {
    PartProblem problem;
    return readPart(entry, kMaxMachineTriangles, problem);
}

// The pointer leads into the spec's own list, so it holds only while the spec lives and its about
// list is unchanged.
const MachineAbout* MachineSpec::aboutOf(const std::string& part) const {
    for (const auto& [name, about] : about)
        if (name == part) return &about;
    return nullptr;
}

// Builds whatever it can: a bad entry is skipped with an issue naming its section and position,
// such as joints[2], and reading goes on with the next one.
MachineSpec machineFromSpec(const PlainValue& decl) {
    MachineSpec spec;
    const PlainValue& parts = at(decl, "parts");
    if (!parts.is_array()) {
        spec.issues.push_back("\"parts\" is missing or is not a list; nothing to build");
        // Without a list of parts the remaining sections are not read at all, so gravity, standing
        // and the rest keep their defaults.
        return spec;
    }
    Machine& m = spec.machine;
    // Holds only parts that were built, so a joint or label on a refused part is reported as
    // naming no part.
    std::set<std::string> partNames;
    size_t triangles = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const PlainValue& e = parts[i];
        if (!e.is_object()) {
            spec.issues.push_back("parts" + idx(i) + " is not an object");
            continue;
        }
        PartProblem problem;
        // The subtraction cannot wrap below zero, because readPart refuses a mesh larger than the
        // room it is given. After one part is refused as too large, a smaller one may still fit.
        std::optional<Part> p = readPart(e, kMaxMachineTriangles - triangles, problem);
        if (p) {
            triangles += p->mesh->triangleCount();
            // A repeated name is one entry here, yet both parts are built; the audit reports the
            // duplicate.
            partNames.insert(p->name);
            m.parts.push_back(std::move(*p));
            continue;
        }
        std::string reason = "it has no name or no usable kind";
        const PlainValue& kind = at(e, "kind");
        if (problem == PartProblem::tooLarge)
            reason = "it would have more than " + std::to_string(kMaxMachineTriangles) + " triangles";
        else if (kind.is_string() && kindOf(kind) == Kind::none)
            reason = "kind " + specQuoted(kind.get<std::string>()) + " is not one of box, cylinder, lathe, tube, extrude";
        const PlainValue& name = at(e, "name");
        if (name.is_string())
            spec.issues.push_back("parts" + idx(i) + " (" + specQuoted(name.get<std::string>()) + ") was not built: " + reason);
        else
            spec.issues.push_back("parts" + idx(i) + " was not built: " + reason);
    }
    const auto isPart = [&](const PlainValue& v) { return v.is_string() && partNames.count(v.get<std::string>()); };

    std::set<std::string> jointParts;
    if (const PlainValue& joints = at(decl, "joints"); joints.is_array()) {
        for (size_t i = 0; i < joints.size(); ++i) {
            const PlainValue& e = joints[i];
            const std::string where = "joints" + idx(i);
            if (!e.is_object()) {
                spec.issues.push_back(where + " is not an object");
                continue;
            }
            const PlainValue& part = at(e, "part");
            if (!part.is_string() || part.get<std::string>().empty()) {
                spec.issues.push_back(where + " does not name a part");
                continue;
            }
            const std::string name = part.get<std::string>();
            const std::optional<JointKind> kind = jointKindOf(at(e, "kind"));
            if (!kind) {
                spec.issues.push_back(where + " (" + specQuoted(name) + ") has kind " + specQuoted(declaredText(at(e, "kind"))) +
                                      ", which is not one of fixed, hinge, slider");
                continue;
            }
            if (!partNames.count(name)) {
                spec.issues.push_back(where + " moves " + specQuoted(name) + ", which is not a part here");
                continue;
            }
            Joint j;
            j.part = name;
            j.kind = *kind;
            // A missing, malformed or zero axis becomes z without an issue.
            j.axis = axisOf(at(e, "axis")).value_or(V3{0, 0, 1});
            j.start = d(at(e, "start"), 0);
            // An absent limit stays empty and leaves that side open; 0 is a real limit, which is
            // why these are optional and not defaulted.
            j.min = optNumber(at(e, "min"));
            j.max = optNumber(at(e, "max"));
            j.mass = d(at(e, "mass"), 0);
            j.inertia = optNumber(at(e, "inertia"));
            // An inertia of zero or below divides the force into infinities and the part
            // vanishes; the geometry gives a sound one instead.
            if (j.inertia && !(std::isfinite(*j.inertia) && *j.inertia > 0)) {
                spec.issues.push_back(where + " (" + specQuoted(name) + ") declares inertia " + declaredText(at(e, "inertia")) +
                                      ", which is not above 0; it is derived from the geometry instead");
                j.inertia.reset();
            }
            j.damping = d(at(e, "damping"), 0.5);
            j.stiffness = d(at(e, "stiffness"), 0);
            j.rest = d(at(e, "rest"), 0);
            j.motor = d(at(e, "motor"), 0);
            // Added only after every check on the joint has passed, so a coupling or signal
            // accepted below is sure to find its joint in the machine.
            jointParts.insert(name);
            m.joints.push_back(j);
        }
    }

    if (const PlainValue& couplings = at(decl, "couplings"); couplings.is_array()) {
        for (size_t i = 0; i < couplings.size(); ++i) {
            const PlainValue& e = couplings[i];
            const std::string where = "couplings" + idx(i);
            if (!e.is_object()) {
                spec.issues.push_back(where + " is not an object");
                continue;
            }
            const PlainValue &driver = at(e, "driver"), &driven = at(e, "driven");
            const std::optional<CouplingKind> kind = couplingKindOf(at(e, "kind"));
            if (!driver.is_string() || !driven.is_string() || !kind) {
                spec.issues.push_back(where + " needs a driver, a driven and a kind from gear, belt, rope");
                continue;
            }
            const std::string a = driver.get<std::string>(), b = driven.get<std::string>();
            if (!jointParts.count(a) || !jointParts.count(b)) {
                spec.issues.push_back(where + " joins " + specQuoted(a) + " to " + specQuoted(b) +
                                      ", and both have to be joints for motion to pass between them");
                continue;
            }
            // Kept in declared order, which integrateSubStep follows when one coupling feeds
            // another. The ratio is stored as declared; the reversal for a gear is applied in the
            // solver.
            m.couplings.push_back({a, b, *kind, d(at(e, "ratio"), 1)});
        }
    }

    if (const PlainValue& pairs = at(decl, "allow_overlap"); pairs.is_array()) {
        for (size_t i = 0; i < pairs.size(); ++i) {
            const PlainValue& e = pairs[i];
            const std::string where = "allow_overlap" + idx(i);
            if (!e.is_array() || e.size() < 2 || !e[0].is_string() || !e[1].is_string()) {
                spec.issues.push_back(where + " is not a pair of part names");
                continue;
            }
            const std::string a = e[0].get<std::string>(), b = e[1].get<std::string>();
            if (!partNames.count(a) || !partNames.count(b)) {
                spec.issues.push_back(where + " names " + specQuoted(a) + " and " + specQuoted(b) + "; both must be parts");
                continue;
            }
            spec.allowOverlap.insert(overlapKey(a, b));
        }
    }

    if (const PlainValue& sigList = at(decl, "signals"); sigList.is_array()) {
        for (size_t i = 0; i < sigList.size(); ++i) {
            const PlainValue& e = sigList[i];
            const std::string where = "signals" + idx(i);
            if (!e.is_object()) {
                spec.issues.push_back(where + " is not an object");
                continue;
            }
            const PlainValue& part = at(e, "part");
            if (!part.is_string() || !jointParts.count(part.get<std::string>())) {
                spec.issues.push_back(where + " drives " + specQuoted(declaredText(part)) + ", which has no joint to drive");
                continue;
            }
            const PlainValue& control = at(e, "control");
            // An absent control is fine and leaves the signal without one, but a wrong name
            // refuses the whole signal, not just its control.
            if (!control.is_null() && !(control.is_string() && isControlName(control.get<std::string>()))) {
                spec.issues.push_back(where + " wants to control " + specQuoted(declaredText(control)) +
                                      "; it must be one of amplitude, hz, phase, centre");
                continue;
            }
            Signal s;
            s.part = part.get<std::string>();
            s.amplitude = d(at(e, "amplitude"), 0);
            s.hz = d(at(e, "hz"), 1);
            s.phase = d(at(e, "phase"), 0);
            s.centre = d(at(e, "centre"), 0);
            s.control = optText(control);
            // This range is the signal's own and does not limit the motion; signalTarget holds the
            // target to the joint's min and max.
            s.min = d(at(e, "min"), 0);
            s.max = d(at(e, "max"), 1);
            s.label = optText(at(e, "label"));
            m.inputSignals.push_back(s);
        }
    }

    // An absent or null trace is simply no trace; any other value that is not an object earns an
    // issue.
    if (const PlainValue& t = at(decl, "trace"); !t.is_null()) {
        if (!t.is_object()) {
            spec.issues.push_back("\"trace\" is not an object");
        } else if (!isPart(at(t, "part"))) {
            spec.issues.push_back("trace follows " + specQuoted(declaredText(at(t, "part"))) + ", which is not a part");
        } else {
            MachineTrace tr;
            tr.part = at(t, "part").get<std::string>();
            // Rounded and held to 2..2000, so 0 gives 2 and 1e9 gives 2000. Finiteness is tested
            // first because clamp lets NaN through, and its conversion to int is undefined.
            const double samples = d(at(t, "samples"), 180);
            tr.samples =
                std::isfinite(samples) ? static_cast<int>(std::clamp(roundHalfAway(samples), 2.0, 2000.0)) : 180;
            tr.color = optText(at(t, "color")).value_or(tr.color);
            tr.width = d(at(t, "width"), 2);
            tr.persistence = d(at(t, "persistence"), 0);
            spec.trace = tr;
        }
    }

    if (const PlainValue& labels = at(decl, "labels"); labels.is_array()) {
        for (size_t i = 0; i < labels.size(); ++i) {
            const PlainValue& e = labels[i];
            const std::string where = "labels" + idx(i);
            if (!e.is_object()) {
                spec.issues.push_back(where + " is not an object");
                continue;
            }
            if (!isPart(at(e, "part"))) {
                spec.issues.push_back(where + " names " + specQuoted(declaredText(at(e, "part"))) + ", which is not a part");
                continue;
            }
            const std::string part = at(e, "part").get<std::string>();
            const PlainValue& text = at(e, "text");
            if (!text.is_string() || text.get<std::string>().empty()) {
                spec.issues.push_back(where + " on " + specQuoted(part) + " has no text");
                continue;
            }
            MachineLabel l;
            l.part = part;
            l.text = text.get<std::string>();
            l.dx = d(at(e, "dx"), 0);
            l.dy = d(at(e, "dy"), 0);
            l.size = d(at(e, "size"), 12);
            // The fallback is the colour the new label already carries, so the default stays in
            // one place, in the struct.
            l.color = optText(at(e, "color")).value_or(l.color);
            spec.labels.push_back(l);
        }
    }

    if (const PlainValue& about = at(decl, "about"); about.is_array()) {
        for (size_t i = 0; i < about.size(); ++i) {
            const PlainValue& e = about[i];
            const std::string where = "about" + idx(i);
            if (!e.is_object()) {
                spec.issues.push_back(where + " is not an object");
                continue;
            }
            if (!isPart(at(e, "part"))) {
                spec.issues.push_back(where + " describes " + specQuoted(declaredText(at(e, "part"))) + ", which is not a part");
                continue;
            }
            const std::string part = at(e, "part").get<std::string>();
            const PlainValue& text = at(e, "text");
            if (!text.is_string() || text.get<std::string>().empty()) {
                spec.issues.push_back(where + " on " + specQuoted(part) + " has no text");
                continue;
            }
            // Without a title the part's own name serves as one.
            MachineAbout a{optText(at(e, "title")).value_or(part), text.get<std::string>()};
            bool replaced = false;
            // A later text for the same part replaces the earlier one where it stands, so the list
            // keeps one entry per part, in the order the parts were first described.
            for (auto& [name, existing] : spec.about)
                if (name == part) {
                    existing = a;
                    replaced = true;
                }
            if (!replaced) spec.about.emplace_back(part, a);
        }
    }

    // A declared 0 is kept and switches gravity off, as the solver then skips the gravity term.
    m.gravity = d(at(decl, "gravity"), 9.81);
    // The time step is not read from the declaration; the solver's constants assume this one.
    m.dt = kSubStep;
    const PlainValue& standing = at(decl, "standing");
    // Only a literal false turns standing off; an absent key, a 0 or the text "false" leaves it
    // on.
    spec.standing = !(standing.is_boolean() && !standing.get<bool>());
    return spec;
}

} // namespace quirn::machines
