#pragma once
// Shape snap: a stroke drawn as a line, circle or rectangle, big enough to be a drawing rather than
// handwriting, is replaced by a clean shape of the same size at the stroke's typical width.
// Triangles and stars are recognised too but stay as drawn.
#include "ink/ink_types.h"

#include <QtCore/QPointF>

#include <optional>
#include <span>
#include <vector>

namespace quirn {

inline constexpr double kSnapMinScore = 0.75;
// A line is at least three rules long: shorter straight strokes are stems and bars of letters.
inline constexpr double kSnapLineMinLength = 3 * kRuleSpacing;

// At least 4 points spanning 1.6 rules in height or 3 rules in width.
bool looksDeliberateShape(std::span<const SP> points);

// The clean shape's points, or none when the stroke is not a confident line, circle or rectangle.
// The recogniser's guess must be borne out by the stroke itself (below), so words, loops, waves
// and zig-zags are never replaced.
std::optional<std::vector<SP>> snapShape(std::span<const SP> points, double minScore = 0.6);

// What every ink surface snaps a finished pen stroke to: snapShape at 0.75 for deliberate shapes.
std::optional<std::vector<SP>> snapOnPage(std::span<const SP> points);

// The stroke's own checks. A line: at least three rules long, its path barely longer than its
// chord, never far from it and not swinging across it. A circle: about as wide as high, every
// point near the radius, going once round. A rectangle: every point near a side of the box, four
// corners of about a right angle turning the same way, and closed.
bool staysNearItsChord(std::span<const QPointF> positions);
bool closesRoundly(std::span<const QPointF> positions, QPointF centre, double radius);
bool hasFourCorners(std::span<const QPointF> positions, const InkRect& box);

// Positions evened out to 64 along their path when there are fewer (unchanged when 64 or more,
// fewer than 2, or without length).
std::vector<QPointF> resampleForSnap(std::span<const QPointF> positions);

// The upper median of the radii.
double medianWidth(std::span<const SP> points);

std::vector<SP> linePoints(QPointF start, QPointF end, double width);      // 17 points
std::vector<SP> circlePoints(QPointF centre, double radius, double width); // 49 points, from the right
std::vector<SP> rectPoints(const InkRect& box, double width);              // 33 points, from top-left

// Where the canvas offers to turn a snapped shape back: the top-right corner of the shape, on its
// page.
struct SnapHint {
    QPointF anchor;
    int page = 0;
};

// Where the snap hint sits: the top-right corner of the points' box ((0, 0) for none).
QPointF snapAnchor(std::span<const SP> points);

} // namespace quirn
