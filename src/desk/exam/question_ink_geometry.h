#pragma once
// The geometry the question ink layer decides with, in page units of the layer (768 across the
// layer's width, origin top left): which strokes are refused over the views that take no ink,
// which look like an underline, which block a stroke is pinned to, and which text block a stroke
// lies under or across.
#include "ink/ink_types.h"

#include <QtCore/QPointF>
#include <QtCore/QString>

#include <optional>
#include <span>
#include <vector>

namespace quirn {

// A laid-out view the layer knows by id: a text block or a view that refuses ink.
struct InkRegion {
    QString id;
    InkRect rect;
};

// The smallest box holding every point's position (radii not added); points must not be empty.
InkRect strokeBounds(std::span<const SP> points);
// A span is believable under a stroke when it is wider than 1 and, for a stroke 8 units wide or
// more, at least 0.35 of the stroke's width.
bool spanIsPlausible(const std::optional<InkRect>& span, double strokeWidth);
// At least 60 wide and either at most 14 high or at least four times as wide as high.
bool looksLikeUnderline(const InkRect& bounds);
// False when a refusal region holds the point (left and top inclusive, right and bottom exclusive).
bool inkAllowedAt(QPointF point, std::span<const InkRegion> refusals);
// A stroke whose box has no area always passes; otherwise it is refused when its box overlaps one
// refusal region by more than a quarter of the box's area.
bool strokeAllowed(const InkRect& bounds, std::span<const InkRegion> refusals);
// Of the regions whose bottom lies at most 4 units below the stroke's top, the one lowest down
// (the first on ties).
std::optional<InkRegion> regionAbove(const InkRect& bounds, std::span<const InkRegion> regions);
// The block a stroke centred at `centre` is about: within 6 units of its sides horizontally and
// within its reach (its height clamped to 18..60) vertically; the nearest wins, the first on ties.
// Answers an index into `blocks`.
std::optional<std::size_t> nearestBlock(QPointF centre, std::span<const InkRegion> blocks);
// The clean band that replaces an underline: 15 points along the span's width, 0.08 of its height
// below its bottom, radius 0.04 of its height within 1.2..2.
std::vector<SP> underlineBand(const InkRect& span);

inline constexpr Argb kUnderlineBandColor = 0xCCF6C445;
inline constexpr Argb kStudentHighlightColor = 0x663FC4F6;
inline constexpr Argb kStudentPenColor = 0xE62A6BD4;

} // namespace quirn
