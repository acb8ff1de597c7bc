/*
 * Computes the data the lab's painters draw, without any painting or stored state. Captured
 * strokes and whiteboard commands both end up as a Timeline, whose records hold a stroke, its own
 * stamps from 0 and a slot on a shared axis. Captured strokes keep their measured durations, while
 * sentence strokes are first joined from curve pieces and then share out a given total time by
 * length. A point's moment on the axis is therefore its record's start plus its stamp.
 */
#include "lab/handwriting_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quirn::lab {

Timing timingFor(TimingModel model, const LabStroke& stroke) {
    switch (model) {
    case TimingModel::human:
        return stroke.times;
    case TimingModel::uniform:
        return uniformTiming(stroke.points, stroke.durationMs());
    case TimingModel::power:
        return powerLawTiming(stroke.points, stroke.durationMs(), JerkEnvelope::off);
    }
    return stroke.times;
}

// Strokes of 50 ms and 300 ms get the slots 0 to 120 and 260 to 560. The stamps are not stretched
// to the slot, so the short stroke is complete at 50 and then waits.
Timeline captureTimeline(const std::vector<LabStroke>& strokes) {
    Timeline out;
    out.reserve(strokes.size());
    double start = 0;
    for (const LabStroke& s : strokes) {
        const double d = std::max(s.durationMs(), 120.0);
        out.push_back({s, start, start + d});
        start += d + 140;
    }
    return out;
}

double replayDurationMs(const Timeline& timeline) {
    if (timeline.empty()) return 0;
    // The last record ends latest because slots are laid out in order. A lone 50 ms stroke ends at
    // 120, so its replay is lengthened to 400.
    return std::round(std::clamp(timeline.back().end, 400.0, 8000.0));
}

namespace {

KPoint cubicAt(const whiteboard::DrawCmd_CubicBezier& c, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
    return {a * c.x0 + b * c.x1 + d * c.x2 + e * c.x3, a * c.y0 + b * c.y1 + d * c.y2 + e * c.y3};
}

KPoint quadAt(const whiteboard::DrawCmd_QuadBezier& c, double t) {
    const double u = 1 - t;
    const double a = u * u, b = 2 * u * t, d = t * t;
    return {a * c.x0 + b * c.x1 + d * c.x2, a * c.y0 + b * c.y1 + d * c.y2};
}

double distance(const KPoint& a, const KPoint& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

std::optional<Stroke> cmdPolyline(const whiteboard::DrawCmd& command) {
    if (const auto* l = std::get_if<whiteboard::DrawCmd_Line>(&command)) return Stroke{{l->x1, l->y1}, {l->x2, l->y2}};
    if (const auto* c = std::get_if<whiteboard::DrawCmd_CubicBezier>(&command)) {
        Stroke s;
        // The inclusive bound samples t = 0 and t = 1, so the polyline contains the curve's exact
        // end points, which joining pieces into strokes compares.
        for (int i = 0; i <= 10; ++i) s.push_back(cubicAt(*c, i / 10.0));
        return s;
    }
    if (const auto* q = std::get_if<whiteboard::DrawCmd_QuadBezier>(&command)) {
        Stroke s;
        for (int i = 0; i <= 8; ++i) s.push_back(quadAt(*q, i / 8.0));
        return s;
    }
    return std::nullopt;
}

std::vector<Stroke> extractPenStrokes(const whiteboard::DrawCmds& commands) {
    std::vector<Stroke> out;
    Stroke open;
    for (const whiteboard::DrawCmd& cmd : commands) {
        std::optional<Stroke> poly = cmdPolyline(cmd);
        // Commands without a polyline are passed over and do not close the open stroke, so pieces
        // on either side of one can still join.
        if (!poly || poly->size() < 2) continue;
        if (open.empty()) {
            open = std::move(*poly);
        } else if (distance(poly->front(), open.back()) < 2) {
            // The piece's first point is dropped because it nearly coincides with the open
            // stroke's end. Joining looks only at the latest open stroke and only from its end to
            // the piece's front, so command order and direction matter.
            open.insert(open.end(), poly->begin() + 1, poly->end());
        } else {
            out.push_back(std::move(open));
            open = std::move(*poly);
        }
    }
    // The last stroke has no successor to push it out, so it is added here.
    if (open.size() >= 2) out.push_back(std::move(open));
    return out;
}

Timeline filumTimeline(const std::vector<Stroke>& strokes, double totalMs) {
    if (strokes.empty() || totalMs <= 0) return {};
    std::vector<double> lengths, gaps;
    double sumL = 0, sumG = 0;
    for (size_t i = 0; i < strokes.size(); ++i) {
        const std::vector<double> s = cumulativeArcLength(strokes[i]);
        lengths.push_back(s.empty() ? 0.0 : s.back());
        // The gap before a stroke runs from the previous stroke's end to this one's start; the
        // first stroke has none.
        gaps.push_back(i == 0 || strokes[i - 1].empty() || strokes[i].empty()
                           ? 0.0
                           : distance(strokes[i - 1].back(), strokes[i].front()));
        sumL += lengths.back();
        sumG += gaps.back();
    }
    // Gaps count half because they are crossed at double rate. Two strokes of length 100 with a
    // gap of 40 make c = 220; over 440 ms, k is 0.5 units per ms, so the slots are 0 to 200 and
    // 240 to 440, ending exactly on the total.
    const double c = sumL + sumG / 2;
    // Strokes without length or gaps would make k zero and the divisions below meaningless.
    if (c <= 0) return {};
    const double k = c / totalMs;
    Timeline out;
    out.reserve(strokes.size());
    double tau = 0;
    for (size_t i = 0; i < strokes.size(); ++i) {
        const double start = tau + gaps[i] / (2 * k);
        // The 1 ms minimum gives a dot a slot of its own; each one raised this way can push the
        // end slightly past totalMs.
        const double d = std::max(lengths[i] / k, 1.0);
        out.push_back({{strokes[i], uniformTiming(strokes[i], d)}, start, start + d});
        tau = start + d;
    }
    return out;
}

InkFit fitPoints(const std::vector<KPoint>& points, QSizeF size) {
    if (points.empty()) return {};
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (const KPoint& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // A dot or a straight horizontal or vertical line has no extent on some axis; the floor of 1
    // keeps the division finite.
    const double w = std::max(maxX - minX, 1.0), h = std::max(maxY - minY, 1.0);
    const double W = size.width(), H = size.height();
    const double k = std::min((W - 20) / w, (H - 20) / h);
    // Points spanning 100 by 25 from the origin in a 220 by 120 pane give k = min(2, 4) = 2. Width
    // fills the 200 available, height takes 50 of 100, and the offset becomes (10, 35).
    return {{(W - 20 - w * k) / 2 + 10 - minX * k, (H - 20 - h * k) / 2 + 10 - minY * k}, k};
}

std::vector<StatRow> strokeStatistics(const LabStroke& stroke) {
    std::vector<TimedPoint> timed;
    const size_t n = std::min(stroke.points.size(), stroke.times.size());
    for (size_t i = 0; i < n; ++i) timed.push_back({stroke.points[i].x, stroke.points[i].y, stroke.times[i]});
    const std::vector<double> v = speeds(timed);
    double peak = 0, sum = 0;
    for (double x : v) peak = std::max(peak, x), sum += x;
    // A plain average over the speed values, not arc length over duration, so it depends on how
    // densely the points were sampled. Speeds are per millisecond, hence the factor 1000 in the
    // rows.
    const double mean = v.empty() ? 0.0 : sum / double(v.size());
    const std::vector<double> s = cumulativeArcLength(stroke.points);
    const double arc = s.empty() ? 0.0 : s.back();
    const auto whole = [](double x) { return QString::number(x, 'f', 0); };
    return {
        {QStringLiteral("points"), QString::number(stroke.points.size())},
        {QStringLiteral("duration"), whole(stroke.durationMs()) + QStringLiteral(" ms")},
        {QStringLiteral("arc length"), whole(arc) + QStringLiteral(" px")},
        {QStringLiteral("mean speed"), whole(mean * 1000) + QStringLiteral(" px/s")},
        {QStringLiteral("peak speed"), whole(peak * 1000) + QStringLiteral(" px/s")},
        {QStringLiteral("peak / mean"), mean > 0 ? QString::number(peak / mean, 'f', 2) : QStringLiteral("—")},
    };
}

} // namespace quirn::lab
