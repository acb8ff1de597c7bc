/*
 * Turns a stroke into the store's record and back. Both directions share one base radius, and
 * pressure carries each point's radius relative to it, so the two formulas must stay exact
 * inverses of each other. The tool index alone decides the tool on reading; isErase is written but
 * not consulted here.
 */
#include "ink/stroke_record.h"

#include <algorithm>

namespace quirn {

StoredStroke toStoredStroke(const CommittedStroke& stroke) {
    StoredStroke record;
    record.id = 0;
    record.colorR = static_cast<std::uint8_t>((stroke.color() >> 16) & 0xFF);
    record.colorG = static_cast<std::uint8_t>((stroke.color() >> 8) & 0xFF);
    record.colorB = static_cast<std::uint8_t>(stroke.color() & 0xFF);
    record.toolIndex = brushToolIndex(stroke.tool());
    record.isErase = stroke.tool() == BrushTool::eraser;
    const auto& points = stroke.points();
    if (points.empty()) {
        record.baseRadius = kEmptyStrokeBaseRadius;
        return record;
    }
    double sum = 0;
    for (const SP& p : points) sum += p.r;
    const double base = sum / static_cast<double>(points.size());
    record.baseRadius = static_cast<float>(base);
    record.points.reserve(points.size());
    for (const SP& p : points) {
        // A base of zero or less would make the division below meaningless, so such points get the
        // neutral pressure.
        const bool sameAsBase = base <= 0 || p.r == base;
        // Radii 1 and 3 have base 2 and give pressures 0.25 and 0.75, which read back as 1 and 3.
        // A radius above twice the base is cut to twice the base.
        const double pressure = sameAsBase ? kStoredPressure : std::clamp(p.r / (2 * base), 0.0, 1.0);
        record.points.push_back(
            StoredPoint{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(pressure)});
    }
    return record;
}

StrokePtr fromStoredStroke(const StoredStroke& record) {
    std::optional<int> id = record.id;
    if (record.points.empty()) return CommittedStroke::make({}, kDefaultInkColor, BrushTool::pen, 1.0, id);

    const BrushTool tool = brushToolFromIndex(record.toolIndex);
    const double base = record.baseRadius;
    std::vector<SP> points;
    points.reserve(record.points.size());
    for (const StoredPoint& p : record.points) {
        const double r = p.pressure == kStoredPressure ? base : 2.0 * std::clamp(double(p.pressure), 0.0, 1.0) * base;
        points.push_back(SP{p.x, p.y, r});
    }
    // The record holds no alpha, so the colour comes back fully opaque; translucency comes from
    // toolOpacity.
    const Argb color = 0xFF000000u | (Argb(record.colorR) << 16) | (Argb(record.colorG) << 8) | Argb(record.colorB);
    return CommittedStroke::make(std::move(points), color, tool, toolOpacity(tool), id);
}

} // namespace quirn
