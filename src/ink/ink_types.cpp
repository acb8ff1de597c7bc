/*
 * Turns tool and size choices into fixed preset rows, measures boxes around stroke points, and
 * builds the immutable strokes that pages share. New geometry goes through CommittedStroke::make,
 * which measures the ink box once and stores it beside the points. Changing only the id skips that
 * step and reuses both the point vector and the box. Strokes derived by shifting or replacing
 * points go back through make and so come out without an id.
 */
#include "ink/ink_types.h"

#include <algorithm>
#include <array>

namespace quirn {

BrushTool brushToolFromIndex(std::int64_t index) {
    // Clamping happens in 64 bits before the cast, so a huge index cannot wrap into a valid one:
    // -1 gives pencil and 9 gives pan.
    return static_cast<BrushTool>(std::clamp<std::int64_t>(index, 0, kBrushToolCount - 1));
}

namespace {

// Rows: pencil, pen (also select and pan), highlighter, eraser.
constexpr std::array<std::array<BrushPreset, 3>, 4> kPresets{{
    {{{0.7, "2H", 1.0}, {1.3, "HB", 1.0}, {2.4, "2B", 1.0}}},
    {{{0.5, "Fine", 1.0}, {0.8, "Medium", 1.0}, {1.3, "Bold", 1.0}}},
    {{{5.0, "Narrow", 0.18}, {9.0, "Wide", 0.18}, {16.0, "Broad", 0.18}}},
    // The eraser's middle size takes less than a ruled line (26 units across, 20 of them).
    {{{5.0, "Small", 1.0}, {10.0, "Medium", 1.0}, {18.0, "Large", 1.0}}},
}};

int presetRow(BrushTool tool) {
    switch (tool) {
    case BrushTool::pencil:
        return 0;
    case BrushTool::highlighter:
        return 2;
    case BrushTool::eraser:
        return 3;
    case BrushTool::pen:
    case BrushTool::select:
    case BrushTool::pan:
        return 1;
    }
    // Reached only by a value outside the enumerators, which then gets the pen's row.
    return 1;
}

} // namespace

const BrushPreset& brushPreset(BrushTool tool, BrushSize size) {
    int column = std::clamp(static_cast<int>(size), 0, 2);
    return kPresets[presetRow(tool)][column];
}

double toolOpacity(BrushTool tool) {
    // Medium can stand for every size because each preset row repeats one opacity across its three
    // columns; a row with mixed values would break this.
    return brushPreset(tool, BrushSize::medium).opacity;
}

BrushConfig BrushConfig::copyWith(std::optional<BrushTool> newTool, std::optional<BrushSize> newSize,
                                  std::optional<Argb> newColor) const {
    return BrushConfig{newTool.value_or(tool), newSize.value_or(size), newColor.value_or(color)};
}

// A medium pen of width 0.8 gives 1.04 here and 0.56 from minR.
double BrushConfig::maxR() const {
    double w = preset().width;
    return tool == BrushTool::highlighter ? w : w * 1.3;
}

double BrushConfig::minR() const {
    double w = preset().width;
    return tool == BrushTool::highlighter ? w : w * 0.7;
}

std::optional<InkRect> positionBounds(std::span<const SP> points) {
    if (points.empty()) return std::nullopt;
    // Starting from the first point, not a zero box, keeps the page origin out of the result.
    InkRect b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const SP& p : points) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

std::optional<InkRect> inkBounds(std::span<const SP> points) {
    if (points.empty()) return std::nullopt;
    // The smallest x less r and the largest x plus r, each over all points.
    InkRect b{points[0].x - points[0].r, points[0].y - points[0].r, points[0].x + points[0].r,
              points[0].y + points[0].r};
    // Each side may come from a different point: with x 10, r 1 and x 11, r 4, the left edge is 7,
    // set by the second point.
    for (const SP& p : points) {
        b.left = std::min(b.left, p.x - p.r);
        b.top = std::min(b.top, p.y - p.r);
        b.right = std::max(b.right, p.x + p.r);
        b.bottom = std::max(b.bottom, p.y + p.r);
    }
    return b;
}

StrokeList makeStrokeList(std::vector<StrokePtr> strokes) {
    return std::make_shared<const std::vector<StrokePtr>>(std::move(strokes));
}

// The box is taken as given, so callers must pass one that matches the points.
CommittedStroke::CommittedStroke(Key, std::shared_ptr<const std::vector<SP>> points, std::optional<InkRect> bounds,
                                 Argb color, BrushTool tool, double opacity, std::optional<int> id)
    : points_(std::move(points)), bounds_(bounds), color_(color), tool_(tool), opacity_(opacity), id_(id) {}

StrokePtr CommittedStroke::make(std::vector<SP> points, Argb color, BrushTool tool, double opacity,
                                std::optional<int> id) {
    auto shared = std::make_shared<const std::vector<SP>>(std::move(points));
    // Measured before the pointer is moved into the constructor call below.
    auto bounds = inkBounds(*shared);
    return std::make_shared<const CommittedStroke>(Key{}, std::move(shared), bounds, color, tool, opacity, id);
}

StrokePtr CommittedStroke::withId(int id) const {
    // Passing the same points pointer keeps sameInk true, since it compares pointers and not
    // coordinates.
    return std::make_shared<const CommittedStroke>(Key{}, points_, bounds_, color_, tool_, opacity_, id);
}

StrokePtr CommittedStroke::withoutId() const {
    return std::make_shared<const CommittedStroke>(Key{}, points_, bounds_, color_, tool_, opacity_, std::nullopt);
}

// Even a zero shift allocates new points, so sameInk is false against the source stroke.
StrokePtr CommittedStroke::shiftedBy(double dx, double dy) const {
    std::vector<SP> moved;
    moved.reserve(points_->size());
    for (const SP& p : *points_) moved.push_back(SP{p.x + dx, p.y + dy, p.r});
    return make(std::move(moved), color_, tool_, opacity_);
}

StrokePtr CommittedStroke::withPoints(std::vector<SP> points) const {
    return make(std::move(points), color_, tool_, opacity_);
}

} // namespace quirn
