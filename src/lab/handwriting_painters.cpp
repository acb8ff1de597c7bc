/*
 * Turns strokes and timings into pixels on a canvas whose size the caller passes in. All
 * handwriting goes through one ink routine, which maps points by a scale and offset and fills an
 * outline; the capture and replay painters differ only in which points they hand it. Replay first
 * fits the whole timeline into the pane, then cuts each stroke at the playhead using the stamps of
 * the chosen timing model. The speed chart plots values against arc length instead of time. No
 * state is kept between calls, so the playhead alone decides what a replay shows.
 */
#include "lab/handwriting_painters.h"

#include "canvas/stroke_outline.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace quirn::lab {

void drawInk(QPainter& painter, const Stroke& points, const QColor& color, QPointF offset, double scale, double width) {
    // A single point is a dot (the outline of one point is a disc), not nothing.
    if (points.empty()) return;
    std::vector<SP> ink;
    ink.reserve(points.size());
    // Scale and offset move the points only; width stays in canvas pixels, so a drawing shrunk
    // into a small pane keeps its pen thickness.
    for (const KPoint& p : points) ink.push_back({p.x * scale + offset.x(), p.y * scale + offset.y(), width});
    const QPainterPath path = buildInkStrokePath(ink, 1);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
    painter.restore();
}

void paintCapture(QPainter& painter, QSizeF size, const std::vector<LabStroke>& strokes, const Stroke& inProgress,
                  const QColor& background, const QColor& ink, const QColor& baseline) {
    painter.fillRect(QRectF(QPointF(), size), background);
    painter.save();
    painter.setPen(QPen(baseline, 1));
    const double y = 0.62 * size.height();
    painter.drawLine(QPointF(12, y), QPointF(size.width() - 12, y));
    painter.restore();
    // Captured points are already in the canvas's own pixels, hence no offset and scale 1.
    for (const LabStroke& s : strokes) drawInk(painter, s.points, ink, {}, 1);
    drawInk(painter, inProgress, ink, {}, 1);
}

void paintReplay(QPainter& painter, QSizeF size, const Timeline& timeline, TimingModel model, double playheadMs,
                 const QColor& background, const QColor& ink) {
    painter.fillRect(QRectF(QPointF(), size), background);
    if (timeline.empty()) return;
    std::vector<KPoint> all;
    for (const TimelineRecord& r : timeline) all.insert(all.end(), r.stroke.points.begin(), r.stroke.points.end());
    // The fit uses every point of the timeline, including strokes not yet started; fitting just
    // the visible ink would make the drawing shift and shrink as it grows.
    const InkFit fit = fitPoints(all, size);
    for (const TimelineRecord& r : timeline) {
        const double e = playheadMs - r.start;
        if (e <= 0) continue;
        // Past its slot the stroke is drawn whole without computing stamps. A playhead of
        // +infinity ends up here for every stroke, which shows the finished drawing without pen
        // tips.
        if (e >= r.end - r.start) {
            drawInk(painter, r.stroke.points, ink, fit.offset, fit.scale, 2.2);
            continue;
        }
        const Timing stamps = timingFor(model, r.stroke);
        const size_t n = std::min(stamps.size(), r.stroke.points.size());
        // Counts the points already reached, relying on ascending stamps. With stamps 0, 10, 20
        // and e = 14, i becomes 2: two points are kept and a third is interpolated at 14. When the
        // stamps run out before the slot does, i equals n, nothing is interpolated and the tip
        // rests on the last point.
        size_t i = 0;
        while (i < n && stamps[i] <= e) ++i;
        Stroke partial(r.stroke.points.begin(), r.stroke.points.begin() + long(i));
        if (i > 0 && i < n) partial.push_back(sampleAtTime(r.stroke.points, stamps, e));
        drawInk(painter, partial, ink, fit.offset, fit.scale, 2.2);
        // Without a reached point there is no tip, and back() on an empty vector would be
        // undefined.
        if (partial.empty()) continue;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        const KPoint& tip = partial.back();
        painter.drawEllipse(QPointF(tip.x * fit.scale + fit.offset.x(), tip.y * fit.scale + fit.offset.y()), 3.2, 3.2);
        painter.restore();
    }
}

namespace {

// Speed of the segment ending at each point, in length per millisecond. Stamps that coincide give
// 0 instead of a division by zero, and the first point, which has no segment before it, borrows
// the second one's value.
std::vector<double> speedOf(const std::vector<double>& s, const Timing& t) {
    const size_t n = std::min(s.size(), t.size());
    std::vector<double> v(n, 0.0);
    for (size_t i = 1; i < n; ++i) {
        const double dt = t[i] - t[i - 1];
        v[i] = dt > 1e-6 ? (s[i] - s[i - 1]) / dt : 0.0;
    }
    if (n > 1) v[0] = v[1];
    return v;
}

} // namespace

void paintVelocity(QPainter& painter, QSizeF size, const LabStroke& stroke, const VelocityColors& colors) {
    const double left = 6, top = 6, right = size.width() - 6, bottom = size.height() - 6;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.axis, 1));
    painter.drawLine(QPointF(left, bottom), QPointF(right, bottom));
    painter.drawLine(QPointF(left, top), QPointF(left, bottom));
    const std::vector<double> s = cumulativeArcLength(stroke.points);
    // The axes are already drawn, so a stroke too short to chart leaves an empty chart. The size
    // test comes first because back() needs a non-empty vector; the length test protects the
    // division by length below.
    if (stroke.points.size() <= 2 || s.back() < 1e-6) {
        painter.restore();
        return;
    }
    const double length = s.back();
    const auto line = [&](const std::vector<double>& values, QColor color, double width) {
        // Each curve is scaled to its own peak, so the chart compares shapes, not absolute speeds:
        // a constant speed runs flat along the top whatever its value. The tiny starting peak
        // keeps an all-zero curve from dividing by zero.
        double peak = 1e-9;
        for (double v : values) peak = std::max(peak, v);
        QPainterPath path;
        for (size_t i = 0; i < values.size() && i < s.size(); ++i) {
            const QPointF p(left + s[i] / length * (right - left),
                            bottom - std::clamp(values[i] / peak, 0.0, 1.0) * (bottom - top));
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        QPen pen(color, width);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    };
    QColor band = colors.curvature;
    band.setAlphaF(0.25);
    // Drawn first so that the wide translucent band lies behind the speed curves.
    line(curvatures(stroke.points), band, 6);
    line(speedOf(s, uniformTiming(stroke.points, stroke.durationMs())), colors.uniform, 1.6);
    line(speedOf(s, stroke.times), colors.human, 2.2);
    line(speedOf(s, powerLawTiming(stroke.points, stroke.durationMs())), colors.power, 2.2);
    painter.restore();
}

} // namespace quirn::lab
