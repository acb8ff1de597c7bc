// The fixed-step joint solver: each joint has one coordinate (radians for a hinge, units along
// its axis for a slider). Free joints are integrated from motor, spring, gravity and damping
// with hard limits; signal-driven joints follow a sine of time; coupled joints copy their
// driver times a ratio, reversed for gears. Every operation is pure.
#pragma once

#include "machines/machine_spec.h"

#include <utility>
#include <vector>

namespace quirn::machines {

inline constexpr int kMaxSubSteps = 8;

struct StepResult {
    double leftover = 0;
    MachineState state;
};

// Sub-steps of 1/120 s while dt holds one and fewer than maxSteps were taken. The leftover is
// what remains below one sub-step, or 0 when the cap dropped the rest.
StepResult step(const Machine& machine, const MachineState& state, double dt, int maxSteps = kMaxSubSteps);
MachineState integrateSubStep(const Machine& machine, const MachineState& state);

double gravityTerm(const Machine& machine, const Joint& joint, double coordinate);
double derivedInertia(const Machine& machine, const Joint& joint);
V3 centreOfMass(const Mesh& mesh);

// One posed part per machine part, in parts order; parents are composed by the renderer.
std::vector<Part> poseMachine(const Machine& machine, const MachineState& state);
Part posePart(const Part& part, const Joint* joint, double coordinate);

// The value a signal's target takes at a time, held to its joint's limits.
double signalTarget(const Machine& machine, const Signal& signal, double time);

} // namespace quirn::machines
