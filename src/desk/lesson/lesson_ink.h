#pragma once
// The student's ink on a lesson and how it follows the text. A stroke is span ink (tied to a
// character range of a block's first paragraph), block ink (beside a block, moving with its top
// edge) or free ink. Strokes are kept as committed, in page units (the page is 768 units wide);
// where they show is worked out at every paint from the anchors' latest rectangles.
#include "ink/anchored_ink.h"
#include "ink/ink_types.h"

#include <QtCore/QRectF>
#include <QtCore/QString>

#include <map>
#include <optional>
#include <vector>

namespace quirn::lesson {

inline constexpr double kPageUnits = 768;

struct AnchoredStroke {
    StrokePtr stroke;
    std::optional<QString> blockId;
    int charStart = 0;
    int charEnd = 0;
    std::optional<QRectF> anchorSpan;  // span ink: the span's rectangle when anchored
    std::optional<QRectF> currentSpan; // the same span after the latest refresh
    double anchorTop = 0;              // block ink: the block's top when anchored
    // Block ink read back without its top (older records): anchored again when the lesson opens.
    bool needsAnchor() const { return !blockId; }

    static AnchoredStroke fromInk(const AnchoredInk& ink);
    // Span ink with its range and rectangle; block ink with its block and top; free ink bare.
    AnchoredInk toInk() const;
};

// A highlighter stroke across words becomes a straight band on the span's centre line: 21 points,
// radius 0.7 of the line height clamped to 4..64.
std::vector<SP> highlightBand(const QRectF& span);

// Span ink moved (and scaled by the width ratio clamped to 0.5..2, unscaled for spans narrower
// than 8 units) from the span's old rectangle to its new one.
StrokePtr transformSpan(const StrokePtr& stroke, const QRectF& from, const QRectF& to);
StrokePtr shiftY(const StrokePtr& stroke, double dy);

// Where a stroke shows now.
StrokePtr displayStroke(const AnchoredStroke& s, const std::map<QString, double>& blockTops);

} // namespace quirn::lesson
