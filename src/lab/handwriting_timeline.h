// What the handwriting lab computes, apart from drawing it: captured strokes and their three
// timings (the hand's own, constant speed, the power law), the time axis strokes are replayed on,
// the pen strokes of a whiteboard frame and the time axis of a sentence written in them, fitting a
// drawing into a pane, and the statistics of one stroke.
#pragma once

#include "lab/stroke_kinematics.h"
#include "whiteboard/draw_cmd.h"

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace quirn::lab {

// One stroke with a time stamp per point: milliseconds since the pen went down, the first 0.
struct LabStroke {
    Stroke points;
    Timing times;
    double durationMs() const { return times.empty() ? 0.0 : times.back(); }
};

enum class TimingModel { human, uniform, power };

// The stroke's stamps under a model; the power law without its jerk envelope, so only the speed
// within the stroke differs from the uniform timing.
Timing timingFor(TimingModel model, const LabStroke& stroke);

// A stroke with its slot on a shared time axis (ms).
struct TimelineRecord {
    LabStroke stroke;
    double start = 0;
    double end = 0;
};
using Timeline = std::vector<TimelineRecord>;

// Captured strokes end to end: each gets at least 120 ms, with 140 ms between strokes.
Timeline captureTimeline(const std::vector<LabStroke>& strokes);
// How long a replay of the timeline runs: its end clamped to 400 .. 8000 ms, whole ms; 0 without
// records.
double replayDurationMs(const Timeline& timeline);

// A line as its two ends, a cubic curve as 11 points, a quadratic one as 9; other commands none.
std::optional<Stroke> cmdPolyline(const whiteboard::DrawCmd& command);
// The frame's lines and curves joined into pen strokes: a piece starting less than 2 units from
// where the open stroke ends continues it.
std::vector<Stroke> extractPenStrokes(const whiteboard::DrawCmds& commands);
// The strokes laid out over `totalMs`: each stroke written at one rate, a pen-up gap crossed at
// twice it, each stroke at least 1 ms; times of each record uniform over its slot.
Timeline filumTimeline(const std::vector<Stroke>& strokes, double totalMs);

// A point p is drawn at p * scale + offset: centred in `size` with a margin of 10 px, aspect kept.
struct InkFit {
    QPointF offset;
    double scale = 1;
};
InkFit fitPoints(const std::vector<KPoint>& points, QSizeF size);

// The rows of the last stroke's statistics, label and value ("—" for peak / mean without speed).
struct StatRow {
    QString label;
    QString value;
};
std::vector<StatRow> strokeStatistics(const LabStroke& stroke);

} // namespace quirn::lab
