#pragma once
// The student's ink on a lesson and how it follows the text. A stroke is span ink (tied to a
// character range of a block's first paragraph), block ink (beside a block, moving with its
// corner) or free ink (tied to the lesson text's corner, where there are no blocks). Strokes are
// kept as committed, in page units (the page is 768 units wide); where they show is worked out at
// every paint from the anchors' latest places.
//
// Ink beside a block or the text keeps its place beside that corner and its size on screen: the
// text does not grow with the window, so neither does the ink written next to it, whether the
// window is resized or the tutor's board takes a side of the page.
#include "ink/anchored_ink.h"
#include "ink/ink_types.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <map>
#include <optional>
#include <vector>

namespace quirn::lesson {

inline constexpr double kPageUnits = 768;

// The block id of ink written over the narration's board: it stays with the board, beside its
// corner, wherever the board stands, and shows only while the board is shown (without the board
// it would lie over other words). No block of a lesson document is named so.
inline const QString kBoardInkId = QStringLiteral("#lesson-board");

struct AnchoredStroke {
    StrokePtr stroke;
    std::optional<QString> blockId;
    int charStart = 0;
    int charEnd = 0;
    std::optional<QRectF> anchorSpan;  // span ink: the span's rectangle when anchored
    std::optional<QRectF> currentSpan; // the same span after the latest refresh
    double anchorTop = 0;              // block ink: the block's top when anchored
    // Block and free ink: the corner it was drawn beside (the block's, or the text's), in page
    // units then, and the page's width in pixels then. Block ink of older records has only its top.
    std::optional<QPointF> origin;
    double pageWidth = 0;
    // Ink read back with nothing to tie it to (older records): anchored again when the lesson opens.
    bool needsAnchor() const { return !blockId && !origin; }

    static AnchoredStroke fromInk(const AnchoredInk& ink);
    // Span ink with its range and rectangle; block ink with its block, top and corner; free ink
    // with its corner.
    AnchoredInk toInk() const;
};

// Where the anchors stand now: each block's top-left corner and the text's, in page units, and
// the page's width in pixels.
struct InkPlaces {
    std::map<QString, QPointF> blocks;
    std::optional<QPointF> text;
    double pageWidth = 0;
};

// A highlighter stroke across words becomes a straight band on the span's centre line: 21 points,
// radius 0.7 of the line height clamped to 4..64.
std::vector<SP> highlightBand(const QRectF& span);

// Span ink moved (and scaled by the width ratio clamped to 0.5..2, unscaled for spans narrower
// than 8 units) from the span's old rectangle to its new one.
StrokePtr transformSpan(const StrokePtr& stroke, const QRectF& from, const QRectF& to);
StrokePtr shiftY(const StrokePtr& stroke, double dy);
// Ink drawn beside the corner `from` on a page `fromWidth` pixels wide, shown beside `to` on a
// page `toWidth` wide: the same distance from the corner and the same size on screen.
StrokePtr moveWithCorner(const StrokePtr& stroke, QPointF from, double fromWidth, QPointF to, double toWidth);

// Where a stroke shows now; none for board ink while the board is not shown.
StrokePtr displayStroke(const AnchoredStroke& s, const InkPlaces& places);

} // namespace quirn::lesson
