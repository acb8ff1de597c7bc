/*
 * Finds the strokes inside a hand-drawn loop and keeps the state of the loop, its selection and a
 * drag. A gesture runs through start, update and end: start either grabs the present selection or
 * begins a new loop, and end either returns the drag's offset or selects what the loop caught. The
 * selection is a list of indices into the page's strokes, so after the caller changes that list,
 * movedTo or copiedTo must renumber it.
 */
#include "canvas/lasso.h"

#include <cmath>

namespace quirn {

bool pointInPolygon(QPointF p, std::span<const QPointF> polygon) {
    bool inside = false;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[j];
        // Tests whether the edge spans p's height. A horizontal edge never does, which also keeps
        // the division below from dividing by zero. For an edge from (0,0) to (10,10) and p at
        // (2,5), xCross is 5, and since 2 is less than 5 the answer flips.
        if ((p.y() < a.y()) != (p.y() < b.y())) {
            const double xCross = (b.x() - a.x()) * (p.y() - a.y()) / (b.y() - a.y()) + a.x();
            if (p.x() < xCross) inside = !inside;
        }
    }
    return inside;
}

bool strokeInLasso(const CommittedStroke& stroke, std::span<const QPointF> lasso) {
    if (lasso.size() <= 2) return false;
    for (const SP& point : stroke.points()) {
        if (pointInPolygon(QPointF(point.x, point.y), lasso)) return true;
    }
    return false;
}

std::vector<int> strokesInLasso(const StrokeList& strokes, std::span<const QPointF> lasso) {
    std::vector<int> found;
    if (!strokes) return found;
    for (std::size_t i = 0; i < strokes->size(); ++i) {
        if (strokeInLasso(*(*strokes)[i], lasso)) found.push_back(static_cast<int>(i));
    }
    return found;
}

bool nearSelection(QPointF p, const StrokeList& strokes, std::span<const int> selection) {
    if (!strokes) return false;
    for (int index : selection) {
        // The list may have grown shorter since the selection was made, so stale indices are
        // skipped.
        if (index < 0 || index >= static_cast<int>(strokes->size())) continue;
        for (const SP& q : (*strokes)[index]->points()) {
            if (std::hypot(q.x - p.x(), q.y - p.y()) < kLassoGrabDistance) return true;
        }
    }
    return false;
}

std::vector<StrokePtr> copiesOfSelection(const StrokeList& strokes, std::span<const int> selection) {
    std::vector<StrokePtr> copies;
    if (!strokes) return copies;
    for (int index : selection) {
        if (index < 0 || index >= static_cast<int>(strokes->size())) continue;
        copies.push_back((*strokes)[index]->shiftedBy(kLassoCopyOffset, kLassoCopyOffset));
    }
    return copies;
}

void LassoState::clear() {
    points.clear();
    closed = false;
    selection.clear();
    dragging = false;
    dragOffset = QPointF();
}

void LassoState::start(int hitPage, QPointF p, const StrokeList& pageStrokes) {
    // Pressing near the selected ink on its own page drags it; any other press drops the selection
    // and starts a new loop.
    if (hasSelection() && hitPage == page && nearSelection(p, pageStrokes, selection)) {
        dragging = true;
        dragOrigin = p;
        dragOffset = QPointF();
        return;
    }
    clear();
    page = hitPage;
    points = {p};
}

void LassoState::update(int hitPage, QPointF p) {
    if (hitPage != page) return;
    if (dragging) {
        dragOffset = p - dragOrigin;
    } else if (!points.empty()) {
        points.push_back(p);
    }
}

std::optional<QPointF> LassoState::end(const StrokeList& pageStrokes) {
    if (dragging) {
        dragging = false;
        const QPointF offset = dragOffset;
        dragOffset = QPointF();
        // A grab that ends where it began moves nothing, and the selection stays.
        if (offset.isNull()) return std::nullopt;
        return offset;
    }
    if (points.size() >= 3) {
        selection = strokesInLasso(pageStrokes, points);
        closed = true;
        // A loop that caught nothing disappears, though closed stays true until the next clear.
        if (selection.empty()) points.clear();
    } else {
        points.clear();
    }
    return std::nullopt;
}

void LassoState::movedTo(int countAfter, QPointF offset) {
    for (QPointF& q : points) q += offset;
    const int n = static_cast<int>(selection.size());
    selection.clear();
    // The moved strokes are the last n of the list: with 2 selected and 10 strokes, they become 8
    // and 9.
    for (int i = countAfter - n; i < countAfter; ++i) selection.push_back(i);
}

void LassoState::copiedTo(int countBefore, int copies) {
    // The copies are the selection now, and the loop goes round them where they landed.
    for (QPointF& q : points) q += QPointF(kLassoCopyOffset, kLassoCopyOffset);
    selection.clear();
    for (int i = 0; i < copies; ++i) selection.push_back(countBefore + i);
}

} // namespace quirn
