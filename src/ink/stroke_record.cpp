#include "ink/stroke_record.h"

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
    record.points.reserve(points.size());
    for (const SP& p : points) {
        sum += p.r;
        record.points.push_back(StoredPoint{static_cast<float>(p.x), static_cast<float>(p.y), kStoredPressure});
    }
    record.baseRadius = static_cast<float>(sum / static_cast<double>(points.size()));
    return record;
}

SmoothingRange reloadSmoothingRange(const StoredStroke& record) {
    const double base = record.baseRadius;
    if (brushToolFromIndex(record.toolIndex) == BrushTool::highlighter) return {base, base};
    return {base * 0.7, base * 1.3};
}

StrokePtr fromStoredStroke(const StoredStroke& record, const StrokeSmoother& smooth) {
    std::optional<int> id = record.id;
    if (record.points.empty()) return CommittedStroke::make({}, kDefaultInkColor, BrushTool::pen, 1.0, id);

    const BrushTool tool = brushToolFromIndex(record.toolIndex);
    std::vector<RawSample> samples;
    samples.reserve(record.points.size());
    for (const StoredPoint& p : record.points) samples.push_back(RawSample{p.x, p.y, 0.0});
    SmoothingRange range = reloadSmoothingRange(record);
    std::vector<SP> points;
    if (smooth) {
        points = smooth(samples, range.minR, range.maxR);
    } else {
        // Without smoothing the stored positions keep the base radius.
        points.reserve(samples.size());
        for (const RawSample& s : samples) points.push_back(SP{s.x, s.y, record.baseRadius});
    }
    const Argb color = 0xFF000000u | (Argb(record.colorR) << 16) | (Argb(record.colorG) << 8) | Argb(record.colorB);
    return CommittedStroke::make(std::move(points), color, tool, toolOpacity(tool), id);
}

} // namespace quirn
