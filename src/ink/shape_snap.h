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

// At least 4 points spanning 1.6 rules in height or 3 rules in width.
bool looksDeliberateShape(std::span<const SP> points);

// The clean shape's points, or none when the stroke is not a confident line, circle or rectangle.
std::optional<std::vector<SP>> snapShape(std::span<const SP> points, double minScore = 0.6);

// What a pen-up on a page snaps to: snapShape at 0.75 for deliberate shapes.
std::optional<std::vector<SP>> snapOnPage(std::span<const SP> points);

// Positions evened out to 64 along their path when there are fewer (unchanged when 64 or more,
// fewer than 2, or without length).
std::vector<QPointF> resampleForSnap(std::span<const QPointF> positions);

// The upper median of the radii.
double medianWidth(std::span<const SP> points);

std::vector<SP> linePoints(QPointF start, QPointF end, double width);      // 17 points
std::vector<SP> circlePoints(QPointF centre, double radius, double width); // 49 points, from the right
std::vector<SP> rectPoints(const InkRect& box, double width);              // 33 points, from top-left

// Where the snap hint sits: the top-right corner of the points' box ((0, 0) for none).
QPointF snapAnchor(std::span<const SP> points);

} // namespace quirn
