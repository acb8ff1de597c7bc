#pragma once
// Lasso selection: the loop a student draws around ink with the lasso tool, the strokes it
// catches (even-odd rule), and the pure parts of moving, copying and deleting them. A selection
// belongs to one page; the canvas clears it when its current page changes, so copy and delete
// never act on a page the student is no longer looking at.
#include "ink/ink_types.h"

#include <QtCore/QPointF>

#include <optional>
#include <span>
#include <vector>

namespace quirn {

inline constexpr double kLassoGrabDistance = 30.0; // page units from a selected stroke's point
inline constexpr double kLassoCopyOffset = 20.0;   // copies land this far right and down

// Even-odd crossing test; the polygon's last vertex joins its first. A point exactly on a
// crossing does not flip the answer.
bool pointInPolygon(QPointF p, std::span<const QPointF> polygon);
// True when one of the stroke's points lies inside the loop; loops of 2 points or fewer catch
// nothing. Radii play no part.
bool strokeInLasso(const CommittedStroke& stroke, std::span<const QPointF> lasso);
// Indices, in page order, of the strokes the loop catches.
std::vector<int> strokesInLasso(const StrokeList& strokes, std::span<const QPointF> lasso);
// True when `p` lies less than the grab distance from some point of a selected stroke.
bool nearSelection(QPointF p, const StrokeList& strokes, std::span<const int> selection);
// Copies of the selected strokes that still exist, in selection order, moved by the copy offset
// and without store ids.
std::vector<StrokePtr> copiesOfSelection(const StrokeList& strokes, std::span<const int> selection);

// The lasso state of the canvas page.
struct LassoState {
    int page = -1;
    std::vector<QPointF> points;
    bool closed = false;
    std::vector<int> selection;
    bool dragging = false;
    QPointF dragOrigin;
    QPointF dragOffset;

    bool hasSelection() const { return !selection.empty(); }
    // Empties the loop and the selection and ends any drag.
    void clear();

    // The loop's gestures on page `page` at page point `p`. The caller routes only hits on a page.
    void start(int page, QPointF p, const StrokeList& pageStrokes);
    void update(int page, QPointF p);
    // Ends a loop (selecting what it caught) or a drag. For a drag with a non-zero offset the
    // answer is the offset the selected strokes must move by; the caller moves them (they land at
    // the end of the page's list, `movedTo` then makes them the selection).
    std::optional<QPointF> end(const StrokeList& pageStrokes);
    // After the caller moved the selection to the end of a list now `countAfter` long.
    void movedTo(int countAfter, QPointF offset);
    // After a copy appended `copies` strokes to a list that was `countBefore` long: the copies become
    // the selection and the loop moves with them.
    void copiedTo(int countBefore, int copies);
};

} // namespace quirn
