/*
 * Advances a machine's joint coordinates in fixed sub-steps and turns them into posed parts. step
 * spends a time span by calling integrateSubStep, which works on a copy of the state in a fixed
 * order: free joints, then signals, then couplings, since a coupling reads the position its driver
 * has just been given. poseMachine then applies the coordinates to the declared parts. The lookups
 * by name go through an index that Machine builds on first use.
 */
#include "machines/machine_solver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace quirn::machines {

void NameValues::set(const std::string& name, double value) {
    const auto it = index_.find(name);
    if (it != index_.end()) {
        entries_[it->second].second = value;
        return;
    }
    // The index stores a place in entries_, not a pointer, because entries may move as the list
    // grows. For the same reason a pointer from find should not be kept across a set that adds a
    // name.
    index_.emplace(name, entries_.size());
    entries_.emplace_back(name, value);
}

const double* NameValues::find(const std::string& name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

double NameValues::valueOr(const std::string& name, double fallback) const {
    const double* v = find(name);
    return v ? *v : fallback;
}

double Signal::controlValue() const {
    if (!control) return 0;
    if (*control == "amplitude") return amplitude;
    if (*control == "hz") return hz;
    if (*control == "phase") return phase;
    if (*control == "centre") return centre;
    return 0;
}

Signal Signal::withValue(double value) const {
    Signal s = *this;
    if (!control) return s;
    if (*control == "amplitude")
        s.amplitude = value;
    else if (*control == "hz")
        s.hz = value;
    else if (*control == "phase")
        s.phase = value;
    else if (*control == "centre")
        s.centre = value;
    return s;
}

const Machine::Index& Machine::index() const {
    // Built on the first lookup and reused while index_ is set, so parts or joints added or
    // reordered after that are not reflected in it. Of two parts with one name, the later wins.
    if (!index_) {
        auto idx = std::make_shared<Index>();
        for (size_t i = 0; i < parts.size(); ++i) idx->parts[parts[i].name] = i;
        for (size_t i = 0; i < joints.size(); ++i) idx->joints[joints[i].part] = i;
        index_ = std::move(idx);
    }
    return *index_;
}

const std::unordered_map<std::string, size_t>& Machine::partsByName() const {
    return index().parts;
}

const std::unordered_map<std::string, size_t>& Machine::jointsByPart() const {
    return index().joints;
}

const Part* Machine::part(const std::string& name) const {
    const auto& m = partsByName();
    const auto it = m.find(name);
    return it == m.end() ? nullptr : &parts[it->second];
}

const Joint* Machine::jointOf(const std::string& name) const {
    const auto& m = jointsByPart();
    const auto it = m.find(name);
    return it == m.end() ? nullptr : &joints[it->second];
}

double Machine::signalPeriod() const {
    double lowest = std::numeric_limits<double>::infinity();
    bool any = false;
    for (const Signal& s : inputSignals)
        if (s.hz > 0) {
            // The lowest positive frequency has the longest period: signals at 0.5 and 2 Hz give 2
            // seconds.
            lowest = std::min(lowest, s.hz);
            any = true;
        }
    if (!any || !std::isfinite(lowest)) return 1;
    return 1 / lowest;
}

MachineState Machine::initialState() const {
    MachineState s;
    for (const Joint& j : joints) {
        s.positions.set(j.part, j.start);
        s.velocities.set(j.part, 0);
    }
    return s;
}

StepResult step(const Machine& machine, const MachineState& state, double dt, int maxSteps) {
    double budget = dt;
    int count = 0;
    MachineState s = state;
    // With dt = 0.02, two sub-steps of 1/120 s run and about 0.0033 is left over. Dropping the
    // remainder at the cap keeps a long stall from piling up time that later calls would have to
    // catch up.
    while (budget >= kSubStep && count < maxSteps) {
        s = integrateSubStep(machine, s);
        ++count;
        budget -= kSubStep;
    }
    return {count < maxSteps ? budget : 0, std::move(s)};
}

V3 centreOfMass(const Mesh& mesh) {
    const auto& p = mesh.positions();
    const size_t n = p.size() / 3;
    if (n == 0) return {};
    V3 sum;
    // A plain average of the vertices, not weighted by area or volume, so a densely divided end
    // pulls the centre towards itself.
    for (size_t i = 0; i < n; ++i) sum = sum + V3{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    return sum * (1.0 / static_cast<double>(n));
}

double gravityTerm(const Machine& machine, const Joint& joint, double x) {
    const Part* part = machine.part(joint.part);
    if (!part) return 0;
    const double g = machine.gravity;
    const V3 n = joint.axis.normalized();
    // Only the vertical share of the axis feels weight: mass 2 on axis (0, 1, 0) at 9.81 gives
    // -19.62, and a level axis gives 0.
    if (joint.kind == JointKind::slider) return -joint.mass * g * n.y;
    const V3 c = centreOfMass(*part->mesh);
    // Removes the part of the centre that lies along the axis, leaving the lever arm. A centre at
    // (3, 4, 5) on a z axis gives (3, 4, 0), so l = 5, and the pendulum torque below vanishes at x
    // = 0.
    const V3 r = c - n * c.dot(n);
    const double l = r.length();
    if (l == 0) return 0;
    return -joint.mass * g * l * std::sin(x);
}

double derivedInertia(const Machine& machine, const Joint& joint) {
    const double m = joint.mass > 0 ? joint.mass : 1;
    const Part* part = machine.part(joint.part);
    if (!part || joint.kind == JointKind::slider) return m;
    const auto [lo, hi] = meshBounds(*part->mesh);
    const V3 e = hi - lo;
    const double inertia = m * (e.x * e.x + e.y * e.y + e.z * e.z) / 12;
    // The result divides a force, so it must stay above zero: a mass of 0 is read as 1 above, and
    // a mesh with almost no extent falls back to the mass itself.
    return inertia > 1e-9 ? inertia : m;
}

double signalTarget(const Machine& machine, const Signal& s, double time) {
    double target = s.centre + s.amplitude * std::sin(s.hz * kTwoPi * time + s.phase);
    if (const Joint* j = machine.jointOf(s.part)) {
        if (j->min && target < *j->min) target = *j->min;
        if (j->max && target > *j->max) target = *j->max;
    }
    return target;
}

MachineState integrateSubStep(const Machine& machine, const MachineState& state) {
    MachineState out;
    out.positions = state.positions;
    out.velocities = state.velocities;
    // Parts placed by a signal or a coupling are kept out of the force integration, as their
    // positions are set outright further down.
    std::unordered_set<std::string> constrained;
    for (const Coupling& c : machine.couplings) constrained.insert(c.driven);
    for (const Signal& s : machine.inputSignals) constrained.insert(s.part);

    for (const Joint& j : machine.joints) {
        if (j.kind == JointKind::fixed || constrained.count(j.part)) continue;
        const double x = out.positions.valueOr(j.part, j.start);
        const double v = out.velocities.valueOr(j.part, 0);
        double force = j.motor;
        if (j.stiffness != 0) force -= j.stiffness * (x - j.rest);
        if (j.mass > 0 && machine.gravity != 0) force += gravityTerm(machine, j, x);
        const double inertia = j.inertia ? *j.inertia : derivedInertia(machine, j);
        // Damping 0.5 keeps about 0.9958 of the speed per sub-step. The clamp stops a damping
        // above 120 from reversing the velocity and a negative one from feeding it.
        const double k = std::clamp(1 - j.damping * kSubStep, 0.0, 1.0);
        double v2 = (v + force / inertia * kSubStep) * k;
        // The position moves with the new velocity, not the old one; this semi-implicit order
        // keeps springs from steadily gaining energy.
        double x2 = x + v2 * kSubStep;
        if (j.min && x2 <= *j.min) {
            x2 = *j.min;
            // Without this, speed would go on building up against the stop and delay the joint's
            // return.
            v2 = 0;
        }
        if (j.max && x2 >= *j.max) {
            x2 = *j.max;
            v2 = 0;
        }
        out.positions.set(j.part, x2);
        out.velocities.set(j.part, v2);
    }
    out.time = state.time + kSubStep;

    for (const Signal& s : machine.inputSignals) {
        // Read before the target overwrites it, since the velocity is the difference between the
        // two; couplings pass that velocity on.
        const double prev = out.positions.valueOr(s.part, 0);
        const double target = signalTarget(machine, s, out.time);
        out.positions.set(s.part, target);
        out.velocities.set(s.part, (target - prev) / kSubStep);
    }
    // Runs in list order, so a chain carries through within one sub-step when the coupling that
    // moves a part stands before the one that part drives.
    for (const Coupling& c : machine.couplings) {
        const double* driver = out.positions.find(c.driver);
        if (!driver) continue;
        const double sign = c.kind == CouplingKind::gear ? -1 : 1;
        // A gear with ratio 2 turns a driver at 0.5 into -1, a belt or rope into 1.
        const double x = sign * *driver * c.ratio;
        const double v = sign * out.velocities.valueOr(c.driver, 0) * c.ratio;
        out.positions.set(c.driven, x);
        out.velocities.set(c.driven, v);
    }
    return out;
}

Part posePart(const Part& part, const Joint* joint, double x) {
    if (!joint || joint->kind == JointKind::fixed) return part;
    const V3 n = joint->axis.normalized();
    Part p = part;
    if (joint->kind == JointKind::hinge)
        p.rotation = part.rotation + n * x;
    else
        p.position = part.position + n * x;
    return p;
}

std::vector<Part> poseMachine(const Machine& machine, const MachineState& state) {
    std::vector<Part> out;
    out.reserve(machine.parts.size());
    for (const Part& p : machine.parts)
        out.push_back(posePart(p, machine.jointOf(p.name), state.positions.valueOr(p.name, 0)));
    return out;
}

} // namespace quirn::machines
