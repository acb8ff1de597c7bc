// Machine declarations and the records they are read into.
//
// A declaration is the plain map a page script's `machine` getter returns (or a built-in
// example builds): parts, joints, couplings, signals and the options only the audit and the view
// use. Scripts are written by students and authoring tools, so the reader never stops at a bad
// entry: it skips it, appends one sentence saying why, and builds the machine from the rest.
//
// All records are immutable values; parts are addressed by name everywhere.
#pragma once

#include "experiments/experiment_engine.h"
#include "machines/geometry.h"
#include "machines/v3.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quirn::machines {

using experiments::PlainValue;

inline constexpr double kSubStep = 1.0 / 120; // 0.008333333333333333
inline constexpr int kMaxSegments = 512;
inline constexpr size_t kMaxMachineTriangles = 200'000;
inline constexpr char kDefaultPartColor[] = "rgba(150,160,180,1)";

struct Part {
    std::string name;
    std::shared_ptr<const Mesh> mesh; // part frame, material offset applied
    V3 position;
    V3 rotation;
    double scale = 1;
    std::string color = kDefaultPartColor;
    std::optional<std::string> parent;
};

enum class JointKind { fixed, hinge, slider };
enum class CouplingKind { gear, belt, rope };

struct Joint {
    std::string part;
    JointKind kind = JointKind::fixed;
    V3 axis{0, 0, 1};
    double start = 0;
    std::optional<double> min, max;
    double mass = 0;
    std::optional<double> inertia; // none: derived from the geometry
    double damping = 0.5;
    double stiffness = 0, rest = 0, motor = 0;
};

struct Coupling {
    std::string driver, driven;
    CouplingKind kind = CouplingKind::gear;
    double ratio = 1;
};

struct Signal {
    std::string part;
    double amplitude = 0, hz = 1, phase = 0, centre = 0;
    std::optional<std::string> control; // "amplitude", "hz", "phase" or "centre"
    double min = 0, max = 1;
    std::optional<std::string> label;

    double controlValue() const;
    Signal withValue(double value) const;
};

// Joint coordinates and rates by part name, in insertion order.
class NameValues {
public:
    void set(const std::string& name, double value);
    const double* find(const std::string& name) const;
    double valueOr(const std::string& name, double fallback) const;
    const std::vector<std::pair<std::string, double>>& entries() const { return entries_; }
    size_t size() const { return entries_.size(); }
    friend bool operator==(const NameValues& a, const NameValues& b) { return a.entries_ == b.entries_; }

private:
    std::vector<std::pair<std::string, double>> entries_;
    std::unordered_map<std::string, size_t> index_;
};

struct MachineState {
    NameValues positions;
    NameValues velocities;
    double time = 0;
};

struct Machine {
    Machine() = default;
    // A copy may be changed, so it makes its own index.
    Machine(const Machine& o)
        : parts(o.parts), joints(o.joints), couplings(o.couplings), gravity(o.gravity), dt(o.dt),
          inputSignals(o.inputSignals) {}
    Machine& operator=(const Machine& o) {
        if (this != &o) {
            parts = o.parts;
            joints = o.joints;
            couplings = o.couplings;
            gravity = o.gravity;
            dt = o.dt;
            inputSignals = o.inputSignals;
            index_.reset();
        }
        return *this;
    }
    Machine(Machine&&) = default;
    Machine& operator=(Machine&&) = default;

    std::vector<Part> parts;
    std::vector<Joint> joints;
    std::vector<Coupling> couplings;
    double gravity = 9.81;
    double dt = kSubStep;
    std::vector<Signal> inputSignals; // "signals" in a declaration

    // A later part (joint) of the same name replaces an earlier one's value. Both are pure
    // functions of the machine and kept once made.
    const std::unordered_map<std::string, size_t>& partsByName() const;
    const std::unordered_map<std::string, size_t>& jointsByPart() const;
    const Part* part(const std::string& name) const;
    const Joint* jointOf(const std::string& part) const;
    bool isDriven() const { return !inputSignals.empty(); }
    double signalPeriod() const;
    MachineState initialState() const;

private:
    struct Index {
        std::unordered_map<std::string, size_t> parts, joints;
    };
    const Index& index() const;
    mutable std::shared_ptr<const Index> index_;
};

struct MachineLabel {
    std::string part, text;
    double dx = 0, dy = 0, size = 12;
    std::string color = "rgba(226,232,238,1)";
};

struct MachineTrace {
    std::string part;
    int samples = 180;
    std::string color = "rgba(236,255,208,0.85)";
    double width = 2;
    double persistence = 0;
};

struct MachineAbout {
    std::string title, text;
};

struct MachineSpec {
    Machine machine;
    std::set<std::string> allowOverlap; // "a|b", the smaller name by code units first
    std::vector<std::string> issues;
    bool standing = true;
    std::vector<MachineLabel> labels;
    std::optional<MachineTrace> trace;
    std::vector<std::pair<std::string, MachineAbout>> about; // in insertion order

    const MachineAbout* aboutOf(const std::string& part) const;
};

MachineSpec machineFromSpec(const PlainValue& declaration);
std::optional<Part> partFromMap(const PlainValue& entry);
// The two names of an overlap pair in the form allowOverlap holds.
std::string overlapKey(const std::string& a, const std::string& b);

// The documentation map for authoring tools, built anew on every call.
PlainValue machineVocabulary();

// How a declaration value is written into an issue sentence: a text unchanged, a number as the
// script would print it, an absent value as null.
std::string declaredText(const PlainValue& value);

} // namespace quirn::machines
