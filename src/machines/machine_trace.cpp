/*
 * Samples a driven machine at even steps over one signal period, projects the traced part's centre
 * at each step and turns the points into line segments. tracePath depends on the camera but not on
 * the current time, so a caller can keep its result and pass it to fadedTrace with a new time for
 * each frame. stateAt starts from an empty state on each call, so no sample depends on the one
 * before it. traceRgba splits a colour into numbers because fading needs its own alpha for each
 * segment.
 */
#include "machines/machine_trace.h"

#include "machines/machine_solver.h"
#include "machines/number_forms.h"

#include <charconv>
#include <cmath>
#include <regex>

namespace quirn::machines {

// Later writes win: a signal overrides a joint's start, and a coupling overrides both. Couplings
// run once in declared order, so in a chain A to B to C the A-B coupling must come first, or C is
// computed from B's value before A moved it.
MachineState stateAt(const Machine& machine, double time) {
    MachineState s;
    for (const Joint& j : machine.joints) s.positions.set(j.part, j.start);
    for (const Signal& sig : machine.inputSignals) s.positions.set(sig.part, signalTarget(machine, sig, time));
    for (const Coupling& c : machine.couplings) {
        const double* driver = s.positions.find(c.driver);
        if (!driver) continue;
        // Gears turn opposite ways, belts and ropes the same way: a driver at 0.5 with ratio 2
        // gives -1 for a gear and 1 for a belt.
        const double x = (c.kind == CouplingKind::gear ? -1 : 1) * *driver * c.ratio;
        s.positions.set(c.driven, x);
    }
    for (const Joint& j : machine.joints) s.velocities.set(j.part, 0);
    s.time = time;
    return s;
}

std::vector<TracePoint> tracePath(const Machine& machine, const MachineTrace& trace, const IsoCamera& camera) {
    std::vector<TracePoint> out;
    if (!machine.isDriven() || trace.samples <= 1 || !machine.part(trace.part)) return out;
    const double period = machine.signalPeriod();
    const int n = trace.samples;
    out.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        // Both ends are included: a period of 2 with 4 samples gives 0, 0.5, 1, 1.5 and 2.
        const double t = i * period / n;
        const std::vector<Part> posed = poseMachine(machine, stateAt(machine, t));
        const PartIndex byName = indexParts(posed);
        const auto it = byName.find(trace.part);
        if (it == byName.end()) continue;
        const std::vector<double> pos = composedPositions(*it->second, byName);
        const size_t count = pos.size() / 3;
        if (count == 0) continue;
        // The centre is the plain mean of the vertices, not weighted by area, so a finely divided
        // side pulls it closer.
        V3 c;
        for (size_t v = 0; v < count; ++v) c = c + V3{pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]};
        c = c * (1.0 / static_cast<double>(count));
        const Projection p = camera.project(c);
        // A dropped sample leaves no gap marker; fadedTrace joins its neighbours with one straight
        // segment.
        if (std::isfinite(p.x) && std::isfinite(p.y)) out.push_back({p.x, p.y, t});
    }
    return out;
}

namespace {

// from_chars accepts neither leading blanks nor a plus sign, so both are removed first. The whole
// text must be a number: " +0.5 " gives 0.5, "12px" gives none.
std::optional<double> readReal(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(0, 1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    if (!s.empty() && s.front() == '+') s.erase(0, 1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

} // namespace

// Tries rgb() or rgba() anywhere in the text, then six hex digits, then falls back to the defaults
// of TraceRgba. Fewer than three pieces in the brackets also falls through.
TraceRgba traceRgba(const std::string& color) {
    static const std::regex rgba(R"(rgba?\(([^)]*)\))");
    std::smatch m;
    if (std::regex_search(color, m, rgba)) {
        std::vector<std::string> pieces;
        const std::string inner = m[1].str();
        size_t from = 0;
        // Empty pieces are kept, so a missing channel does not shift the ones after it.
        while (true) {
            const size_t comma = inner.find(',', from);
            pieces.push_back(inner.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        if (pieces.size() >= 3) {
            TraceRgba c;
            const auto channel = [](const std::string& piece) -> long {
                const std::optional<double> v = readReal(piece);
                // A piece that is no finite number cannot be rounded; it reads as full.
                if (!v || !std::isfinite(*v)) return 255;
                return static_cast<long>(roundHalfAway(*v));
            };
            c.r = channel(pieces[0]);
            c.g = channel(pieces[1]);
            c.b = channel(pieces[2]);
            c.a = 1;
            // An absent or unreadable alpha leaves the colour opaque.
            if (pieces.size() >= 4)
                if (const std::optional<double> a = readReal(pieces[3])) c.a = *a;
            return c;
        }
    }
    std::string hex = color;
    if (const size_t hash = hex.find('#'); hash != std::string::npos) hex.erase(hash, 1);
    // "#ff8000" becomes 255, 128, 0; three-digit and eight-digit forms fail this test and get the
    // default colour.
    if (hex.size() == 6) {
        unsigned v = 0;
        const auto r = std::from_chars(hex.data(), hex.data() + 6, v, 16);
        if (r.ec == std::errc() && r.ptr == hex.data() + 6) {
            TraceRgba c;
            c.r = (v >> 16) & 0xFF;
            c.g = (v >> 8) & 0xFF;
            c.b = v & 0xFF;
            c.a = 1;
            return c;
        }
    }
    return {};
}

std::vector<whiteboard::DrawCmd_Line> fadedTrace(const std::vector<TracePoint>& path, const MachineTrace& trace,
                                                 double now, double period) {
    std::vector<whiteboard::DrawCmd_Line> out;
    if (path.size() < 2) return out;
    const TraceRgba c = traceRgba(trace.color);
    const auto line = [&](size_t i, std::string color) {
        whiteboard::DrawCmd_Line l;
        l.x1 = path[i - 1].x;
        l.y1 = path[i - 1].y;
        l.x2 = path[i].x;
        l.y2 = path[i].y;
        l.color = std::move(color);
        l.sw = trace.width;
        out.push_back(std::move(l));
    };
    if (trace.persistence > 0 && period > 0) {
        const std::string prefix =
            "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ",";
        for (size_t i = 1; i < path.size(); ++i) {
            // The path repeats each period, so age is the time since the spot last passed. With
            // now 0.25, a point at 1 and period 2, fmod gives -0.75, which wraps to 1.25.
            double age = std::fmod(now - path[i].time, period);
            if (age < 0) age += period;
            if (age > trace.persistence) continue;
            // At an age equal to the persistence the factor is exp(-3), about 0.05, so the cut-off
            // above hides little.
            const double alpha = std::exp(-3 * age / trace.persistence) * c.a;
            if (alpha < 0.02) continue;
            line(i, prefix + fixedDecimals(alpha, 3) + ")");
        }
    } else {
        for (size_t i = 1; i < path.size(); ++i) line(i, trace.color);
    }
    return out;
}

} // namespace quirn::machines
