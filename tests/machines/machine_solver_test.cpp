// The fixed-step joint solver: sub-step counts and leftovers, damping, limits, gravity,
// couplings and signals, and posing.
#include "machines/machine_solver.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quirn::machines;

namespace {

// Steps tiny machines of 2-unit cubes and compares positions and velocities with values worked out
// by hand. The helpers build a machine around one undamped joint and give it a starting position
// and speed; an offset moves the mesh away from the part's origin, so that gravity gets a lever
// arm. integrateSubStep returns the state one kSubStep later, step splits a longer time into such
// sub-steps, and poseMachine turns joint positions into part transforms. Joints, parts and states
// are matched by part name.
Part boxPart(const std::string& name, double ox = 0) {
    Part p;
    p.name = name;
    Mesh m = box(2, 2, 2);
    if (ox != 0) m = transformMesh(m, {ox, 0, 0});
    p.mesh = std::make_shared<const Mesh>(std::move(m));
    return p;
}

// Damping is switched off so that a velocity changes only through what the test adds. The axis
// lies along x, across the pull of gravity, so a slider made here does not fall unless its axis is
// changed.
Joint free(const std::string& part, JointKind kind = JointKind::slider) {
    Joint j;
    j.part = part;
    j.kind = kind;
    j.axis = {1, 0, 0};
    j.damping = 0;
    return j;
}

Machine oneJoint(Joint j, double gravity = 0) {
    Machine m;
    m.parts = {boxPart(j.part)};
    m.joints = {j};
    m.gravity = gravity;
    return m;
}

// Starts from the machine's own initial state and overrides one joint, so other joints keep their
// start values.
MachineState at(const Machine& m, const std::string& part, double x, double v) {
    MachineState s = m.initialState();
    s.positions.set(part, x);
    s.velocities.set(part, v);
    return s;
}

} // namespace

TEST(MachineSolver, StepTakesWholeSubStepsUpToTheCap) {
    Joint j = free("a");
    // Without a motor the joint would stay at its start, and any number of sub-steps would give
    // equal positions.
    j.motor = 1;
    const Machine m = oneJoint(j);
    struct Row {
        double dt;
        int steps;
        double leftover;
    };
    // A sub-step is 1/120 s, about 0.00833. The time 0.016666 falls just short of two, so one is
    // taken and the rest is handed back. 0.1 would hold twelve, but the cap is 8 and the surplus
    // is dropped, with a leftover of 0. 0.008 is too short for even one and comes back whole.
    for (const Row& r :
         std::vector<Row>{{1.0 / 60, 2, 0}, {0.016666, 1, 0.008332666666666667}, {0.1, 8, 0}, {0.008, 0, 0.008}}) {
        SCOPED_TRACE(r.dt);
        const StepResult got = step(m, m.initialState(), r.dt);
        EXPECT_DOUBLE_EQ(got.leftover, r.leftover);
        EXPECT_DOUBLE_EQ(got.state.time, r.steps * kSubStep);
        MachineState want = m.initialState();
        // Replays the sub-steps by hand; the positions must match exactly because step should do
        // the same arithmetic.
        for (int i = 0; i < r.steps; ++i) want = integrateSubStep(m, want);
        EXPECT_EQ(got.state.positions, want.positions);
    }
    EXPECT_EQ(step(m, m.initialState(), 0.008).state.positions, m.initialState().positions);
}

TEST(MachineSolver, DampingScalesTheVelocityEachSubStep) {
    struct Row {
        double damping, factor;
    };
    // The factor is 1 - damping / 120, held between 0 and 1. Damping 0.5 gives 0.99583, 200 would
    // give a negative factor and reverse the motion, and -1 would speed the joint up.
    for (const Row& r : std::vector<Row>{{0.5, 0.9958333333333333}, {200, 0}, {-1, 1}, {0, 1}}) {
        Joint j = free("a");
        j.damping = r.damping;
        const Machine m = oneJoint(j);
        const MachineState s = integrateSubStep(m, at(m, "a", 0, 2));
        EXPECT_DOUBLE_EQ(*s.velocities.find("a"), 2 * r.factor) << r.damping;
        // The position moves by the velocity after damping, not the one before it, so the velocity
        // has to be updated first.
        EXPECT_DOUBLE_EQ(*s.positions.find("a"), 2 * r.factor * kSubStep);
    }
    // At rest with no force it stays.
    const Machine m = oneJoint(free("a"));
    EXPECT_EQ(*integrateSubStep(m, at(m, "a", 3, 0)).positions.find("a"), 3);
}

TEST(MachineSolver, LimitsStopTheJoint) {
    Joint j = free("a");
    j.motor = -50;
    j.min = 0;
    j.max = 1;
    const Machine m = oneJoint(j);
    // At speed -1 a sub-step covers more than 0.008, so the first one already passes the lower
    // limit from 0.001. Clearing the velocity there keeps the motor from building up speed against
    // the stop over the next ones.
    MachineState s = at(m, "a", 0.001, -1);
    for (int i = 0; i < 5; ++i) {
        s = integrateSubStep(m, s);
        EXPECT_EQ(*s.positions.find("a"), 0);
        EXPECT_EQ(*s.velocities.find("a"), 0);
    }
    Joint up = j;
    up.motor = 0;
    const Machine mu = oneJoint(up);
    const MachineState top = integrateSubStep(mu, at(mu, "a", 1, 0)); // exactly at max: velocity 0 too
    EXPECT_EQ(*top.positions.find("a"), 1);
    EXPECT_EQ(*top.velocities.find("a"), 0);
}

TEST(MachineSolver, GravityTerms) {
    Joint s = free("a");
    s.mass = 2;
    s.axis = {0, 1, 0};
    // The term is minus mass times gravity times the axis's y share: 2 * 9.81 = 19.62 downwards
    // along y, and nothing along x.
    EXPECT_DOUBLE_EQ(gravityTerm(oneJoint(s, 9.81), s, 0), -19.62);
    s.axis = {1, 0, 0};
    EXPECT_EQ(gravityTerm(oneJoint(s, 9.81), s, 0), 0);

    // A centred hinge has no moment; an offset one swings about 0.
    Joint h = free("a", JointKind::hinge);
    h.axis = {0, 0, 1};
    h.mass = 1;
    const Machine centred = oneJoint(h, 9.81);
    MachineState c = at(centred, "a", 0.5, 0);
    // 120 sub-steps are one second, enough for even a small moment to show as a change from 0.5.
    for (int i = 0; i < 120; ++i) c = integrateSubStep(centred, c);
    EXPECT_EQ(*c.positions.find("a"), 0.5);

    Machine lever = oneJoint(h, 9.81);
    lever.parts = {boxPart("a", 10)};
    MachineState l = at(lever, "a", 0.5, 0);
    // Both start beyond the other's side of 0.5, so the first sub-step sets them to real
    // positions.
    double lowest = 1, highest = -1;
    for (int i = 0; i < 600; ++i) {
        l = integrateSubStep(lever, l);
        lowest = std::min(lowest, *l.positions.find("a"));
        highest = std::max(highest, *l.positions.find("a"));
    }
    EXPECT_LT(lowest, -0.4);
    EXPECT_GT(highest, 0.49);

    // No gravity, or no mass: no term at all (a motorless joint stays put).
    Machine weightless = lever;
    weightless.gravity = 0;
    EXPECT_EQ(*integrateSubStep(weightless, at(weightless, "a", 0.5, 0)).positions.find("a"), 0.5);
    Machine massless = lever;
    massless.joints[0].mass = 0;
    EXPECT_EQ(*integrateSubStep(massless, at(massless, "a", 0.5, 0)).positions.find("a"), 0.5);
}

TEST(MachineSolver, DerivedInertia) {
    Joint h = free("a", JointKind::hinge);
    h.mass = 3;
    // Mass times the sum of the squared sizes, divided by 12. The slider below has no rotation to
    // resist and gets 1.
    EXPECT_DOUBLE_EQ(derivedInertia(oneJoint(h), h), 3 * 12.0 / 12); // a 2-unit cube: 4 + 4 + 4
    Joint s = free("a");
    EXPECT_EQ(derivedInertia(oneJoint(s), s), 1);
}

TEST(MachineSolver, CouplingsAndSignals) {
    Machine m;
    m.parts = {boxPart("a"), boxPart("b"), boxPart("c")};
    m.joints = {free("a", JointKind::hinge), free("b", JointKind::hinge), free("c", JointKind::hinge)};
    m.couplings = {{"a", "b", CouplingKind::gear, 2}, {"a", "c", CouplingKind::belt, 2}};
    // A gear turns its driven part the other way, 0.25 * 2 = 0.5 with the sign flipped, while a
    // belt keeps the direction.
    const MachineState s = integrateSubStep(m, at(m, "a", 0.25, 0));
    EXPECT_DOUBLE_EQ(*s.positions.find("b"), -0.5);
    EXPECT_DOUBLE_EQ(*s.positions.find("c"), 0.5);

    // Signalled and coupled: the coupling comes after the signal and wins.
    Machine both = m;
    Signal sig;
    sig.part = "b";
    sig.amplitude = 1;
    both.inputSignals = {sig};
    EXPECT_DOUBLE_EQ(*integrateSubStep(both, at(both, "a", 0.25, 0)).positions.find("b"), -0.5);

    // A signal is held to its joint's limits, and its velocity is the difference of held targets.
    Machine driven = oneJoint(free("a", JointKind::hinge));
    // Cuts off the wave below 0. While the joint is held there its velocity must be 0, not the
    // slope of the wave.
    driven.joints[0].min = 0;
    Signal wave;
    wave.part = "a";
    wave.amplitude = 1;
    driven.inputSignals = {wave};
    MachineState d = driven.initialState();
    double prev = 0;
    for (int i = 0; i < 120; ++i) {
        d = integrateSubStep(driven, d);
        const double x = *d.positions.find("a");
        EXPECT_GE(x, 0);
        EXPECT_DOUBLE_EQ(*d.velocities.find("a"), (x - prev) / kSubStep);
        prev = x;
    }
}

TEST(MachineSolver, SignalMembers) {
    Machine m;
    Signal a, b;
    a.hz = 2;
    b.hz = 0.5;
    m.inputSignals = {a, b};
    // The period is that of the slowest signal, 1 / 0.5 = 2 s. Rates of 0 or below have no period
    // and are passed over, and with none left the answer is 1.
    EXPECT_EQ(m.signalPeriod(), 2);
    m.inputSignals = {Signal{}, Signal{}};
    m.inputSignals[0].hz = 0;
    m.inputSignals[1].hz = -3;
    EXPECT_EQ(m.signalPeriod(), 1);

    Signal s;
    s.control = "hz";
    // withValue returns a changed copy in which only the field named by control differs. With no
    // control it changes nothing, and controlValue reads 0.
    const Signal t = s.withValue(4);
    EXPECT_EQ(t.hz, 4);
    EXPECT_EQ(t.amplitude, s.amplitude);
    EXPECT_EQ(t.controlValue(), 4);
    Signal none;
    none.amplitude = 3;
    EXPECT_EQ(none.withValue(9).amplitude, 3);
    EXPECT_EQ(none.controlValue(), 0);
}

TEST(MachineSolver, PoseNormalisesTheAxis) {
    Machine m = oneJoint(free("a", JointKind::hinge));
    // An axis of length 2 would double the motion to 1 if it were used as given.
    m.joints[0].axis = {0, 0, 2};
    MachineState s = m.initialState();
    s.positions.set("a", 0.5);
    const std::vector<Part> posed = poseMachine(m, s);
    EXPECT_EQ(posed[0].rotation, (V3{0, 0, 0.5}));
    m.joints[0].kind = JointKind::slider;
    EXPECT_EQ(poseMachine(m, s)[0].position, (V3{0, 0, 0.5}));
    // A fixed joint ignores its stored position, even though the state still holds 0.5.
    m.joints[0].kind = JointKind::fixed;
    EXPECT_EQ(poseMachine(m, s)[0].position, V3{});
}

TEST(MachineSolver, InitialStateAndLookUpsTakeTheLastOfAName) {
    Machine m;
    m.parts = {boxPart("a"), boxPart("b")};
    Joint first = free("a"), second = free("a");
    first.start = 1;
    second.start = 2;
    m.joints = {first, second};
    const MachineState s = m.initialState();
    EXPECT_EQ(*s.positions.find("a"), 2);
    // Two joints on one part share a single entry, and b has no joint and so no entry at all.
    EXPECT_EQ(s.positions.size(), 1u);
    EXPECT_EQ(m.jointOf("a")->start, 2);
}
