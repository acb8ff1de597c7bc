#pragma once
// The steady-hand warm-up's geometry, in unit coordinates (the board is the unit square, y down):
// the four figures to trace, equal-step resampling, distances to a polyline, and the score of a
// trace: how much of the figure the strokes cover, times how close they stay to it.
#include <QtCore/QPointF>
#include <QtCore/QString>

#include <vector>

namespace quirn {

using UnitPolyline = std::vector<QPointF>;

struct TraceFigure {
    QString name;
    UnitPolyline points; // 400 points in drawing order
};

// Circle, Wave, Figure eight, Spiral; computed once.
const std::vector<TraceFigure>& traceFigures();

struct TraceScore {
    int score = 0;       // 0..100
    double coverage = 0; // 0..1
    bool operator==(const TraceScore&) const = default;
};

inline constexpr double kTraceTolerance = 0.045;
inline constexpr double kTraceStep = kTraceTolerance / 2;
inline constexpr double kTraceFinishedCoverage = 0.92;

// Points at equal distances `step` along the polyline, first and last kept.
UnitPolyline resample(const UnitPolyline& points, double step);
double distanceToSegment(QPointF p, QPointF a, QPointF b);
double distanceToPolyline(QPointF p, const UnitPolyline& poly);
TraceScore scoreTrace(const UnitPolyline& figure, const std::vector<UnitPolyline>& strokes);

// The finished attempt's one line: "Rock steady — 93 out of 100." and the like.
QString traceVerdict(int score);

} // namespace quirn
