// How the handwriting lab draws: ink through the notebook's own stroke outline, the capture pad,
// a replay pane at a playhead (each stroke progressive with a pen-tip dot) and the speed chart of
// one stroke under the three timings beside its curvature. Each paints a canvas of a given size.
#pragma once

#include "lab/handwriting_timeline.h"

#include <QtGui/QColor>

class QPainter;

namespace quirn::lab {

// Nothing for fewer than 2 points; the radius does not scale.
void drawInk(QPainter& painter, const Stroke& points, const QColor& color, QPointF offset, double scale,
             double width = 2.4);

void paintCapture(QPainter& painter, QSizeF size, const std::vector<LabStroke>& strokes, const Stroke& inProgress,
                  const QColor& background, const QColor& ink, const QColor& baseline);

// A stroke is drawn once the playhead passed its start; within its slot the points timed at or
// before the playhead, the pen's position between two of them, and the pen tip.
void paintReplay(QPainter& painter, QSizeF size, const Timeline& timeline, TimingModel model, double playheadMs,
                 const QColor& background, const QColor& ink);

struct VelocityColors {
    QColor human, uniform, power, curvature, axis;
};
void paintVelocity(QPainter& painter, QSizeF size, const LabStroke& stroke, const VelocityColors& colors);

} // namespace quirn::lab
