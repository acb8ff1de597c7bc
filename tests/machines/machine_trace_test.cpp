// Traces: sampling the traced part over one period and fading it by age.
#include "machines/machine_solver.h"
#include "machines/machine_trace.h"
#include "spot_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quirn::machines;
using quirn::whiteboard::DrawCmd_Line;

// Checks how a driven machine's motion becomes a drawn trace. tracePath samples the traced part
// over one period of the signals and projects it through a camera; fadedTrace then turns such
// points into line segments whose opacity falls with age. The spot fixture supplies a machine
// whose path is known to be a circle, while the fading case uses a hand-made straight path so that
// a segment can be found by its end x. traceRgba, which reads colour text, is checked by itself.
TEST(MachineTrace, TheSpotFixtureDrawsACircle) {
    const MachineSpec spec = machineFromSpec(quirn::machines::test::spotDeclaration());
    ASSERT_TRUE(spec.issues.empty()) << spec.issues.front();
    ASSERT_TRUE(spec.trace);
    const IsoCamera front{0, 0, 1, 300, 200}; // looking along −z: x right, y up on screen
    const std::vector<TracePoint> path = tracePath(spec.machine, *spec.trace, front);
    // The fixture asks for 180 samples; the path has one point more because both ends of the
    // period are in it, time 0 and time 1.
    ASSERT_EQ(path.size(), 181u);
    EXPECT_EQ(path.front().time, 0);
    EXPECT_EQ(path.back().time, 1);
    for (const TracePoint& p : path) EXPECT_NEAR(std::hypot(p.x - 300, p.y - 200), 40, 1e-9) << p.time;
    EXPECT_NEAR(path.front().x, path.back().x, 1e-9); // the figure closes
    EXPECT_NEAR(path.front().y, path.back().y, 1e-9);
    // Point 45 of 180 is t = 0.25, where the carrier's 40 × sin(2π × 0.25) reaches its full 40.
    EXPECT_NEAR(path[45].x - 300, 40, 1e-9); // a quarter period on: the carrier at its right end
}

TEST(MachineTrace, NothingToTraceGivesNoPath) {
    MachineSpec spec = machineFromSpec(quirn::machines::test::spotDeclaration());
    Machine still = spec.machine;
    // Without input signals there is no period to sample over, so the path is empty although the
    // trace itself is still good.
    still.inputSignals.clear();
    EXPECT_TRUE(tracePath(still, *spec.trace, IsoCamera{}).empty());
    MachineTrace missing = *spec.trace;
    missing.part = "nothing";
    EXPECT_TRUE(tracePath(spec.machine, missing, IsoCamera{}).empty());
    EXPECT_TRUE(fadedTrace({}, *spec.trace, 0, 1).empty());
}

TEST(MachineTrace, FreeJointsSitAtTheirStartInTheTracedState) {
    PlainValue d = quirn::machines::test::spotDeclaration();
    // The motor would move this slider if the state were integrated; stateAt leaves it at its
    // start, 7, and moves the signal-driven carrier alone.
    d["joints"].push_back({{"part", "screen"}, {"kind", "slider"}, {"start", 7}, {"motor", 5}});
    const Machine m = machineFromSpec(d).machine;
    const MachineState s = stateAt(m, 0.25);
    EXPECT_EQ(*s.positions.find("screen"), 7);
    EXPECT_NEAR(*s.positions.find("carrier"), 40, 1e-12);
    EXPECT_EQ(s.time, 0.25);
    EXPECT_EQ(*s.velocities.find("carrier"), 0);
}

TEST(MachineTrace, FadingByAge) {
    MachineTrace t;
    t.persistence = 0.5;
    t.width = 3;
    std::vector<TracePoint> path;
    for (int i = 0; i <= 20; ++i) path.push_back({double(i), 0, i * 0.05});
    const auto lines = fadedTrace(path, t, 0.25, 1);
    // Point 5 (t 0.25) has age 0; point 18 (t 0.9) age 0.35; point 10 (t 0.5) age 0.75 is not drawn.
    const auto ending = [&](double x) -> const DrawCmd_Line* {
        for (const auto& l : lines)
            if (l.x2 == x) return &l;
        return nullptr;
    };
    ASSERT_TRUE(ending(5));
    EXPECT_EQ(ending(5)->color, "rgba(236,255,208,0.850)");
    EXPECT_EQ(ending(5)->sw, 3);
    ASSERT_TRUE(ending(18));
    char want[64];
    // Age 0.35 over persistence 0.5 is 0.7, three times that is 2.1, and 0.85 is the alpha of the
    // default colour.
    std::snprintf(want, sizeof want, "rgba(236,255,208,%.3f)", 0.85 * std::exp(-2.1));
    EXPECT_EQ(ending(18)->color, want);
    EXPECT_FALSE(ending(10));
    // Segments come in path order.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i - 1].x2, lines[i].x2);
    // Alpha below 0.02 is dropped even within the persistence.
    MachineTrace faint = t;
    // At age 0 the alpha 0.021 just passes. Point 4 has age 0.05, so its alpha is 0.021 ×
    // exp(−0.3), about 0.016, and it is dropped.
    faint.color = "rgba(1,2,3,0.021)";
    for (const auto& l : fadedTrace(path, faint, 0.25, 1)) EXPECT_EQ(l.x2, 5) << l.color;

    // A default trace does not fade: 21 points give 20 segments, and the colour keeps its own
    // text, 0.85 and not 0.850.
    MachineTrace even;
    const auto evenLines = fadedTrace(path, even, 0.25, 1);
    ASSERT_EQ(evenLines.size(), 20u);
    EXPECT_EQ(evenLines[0].color, "rgba(236,255,208,0.85)");
    EXPECT_EQ(evenLines[0].on, 0);
    EXPECT_EQ(evenLines[0].off, 0);
}

TEST(MachineTrace, ColourReading) {
    struct Row {
        const char* text;
        long r, g, b;
        double a;
    };
    // Text with no readable colour gives the default trace colour, but a single unreadable channel
    // gives 255 and an unreadable or absent alpha gives 1. Fractions round, so 1.5 and 2.4 both
    // become 2.
    for (const Row& row : std::vector<Row>{{"rgba(10, 20, 30)", 10, 20, 30, 1},
                                           {"#ff8000", 255, 128, 0, 1},
                                           {"rgb(a,b,c)", 255, 255, 255, 1},
                                           {"teal", 236, 255, 208, 1},
                                           {"glow rgba(1.5,2.4,3,0.5) tail", 2, 2, 3, 0.5},
                                           {"rgba(NaN,1,2,x)", 255, 1, 2, 1},
                                           {"ff8000", 255, 128, 0, 1}}) {
        const TraceRgba c = traceRgba(row.text);
        EXPECT_EQ(c.r, row.r) << row.text;
        EXPECT_EQ(c.g, row.g) << row.text;
        EXPECT_EQ(c.b, row.b) << row.text;
        EXPECT_EQ(c.a, row.a) << row.text;
    }
}
