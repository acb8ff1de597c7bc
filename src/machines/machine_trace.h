// The path a part's centre takes across the screen over one period of the input signals, and
// its glow: drawn like the figure on a cathode-ray screen, each segment fading with the time
// since the spot passed it.
#pragma once

#include "machines/iso_renderer.h"
#include "machines/machine_spec.h"
#include "whiteboard/draw_cmd.h"

#include <vector>

namespace quirn::machines {

struct TracePoint {
    double x = 0, y = 0, time = 0;
};

// samples + 1 points from time 0 to the period; empty without signals or traced part.
std::vector<TracePoint> tracePath(const Machine& machine, const MachineTrace& trace, const IsoCamera& camera);
// The kinematic state at a time: free joints at their start, signals and couplings applied.
MachineState stateAt(const Machine& machine, double time);
std::vector<whiteboard::DrawCmd_Line> fadedTrace(const std::vector<TracePoint>& path, const MachineTrace& trace,
                                                 double now, double period);

struct TraceRgba {
    long r = 236, g = 255, b = 208;
    double a = 1;
};
TraceRgba traceRgba(const std::string& color);

} // namespace quirn::machines
