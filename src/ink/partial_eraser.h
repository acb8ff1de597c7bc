#pragma once
// The partial eraser: cuts away the part of each stroke that the eraser path swept over. Touched
// strokes are replaced by their surviving pieces, each narrowing towards its cut like a pen end.
// Untouched strokes come back as the same objects, so callers leave them, their ids and the store
// alone.
#include "ink/ink_types.h"

#include <span>
#include <vector>

namespace quirn {

// The stroke itself alone when the eraser misses it; else its surviving pieces (possibly none),
// new strokes without ids.
std::vector<StrokePtr> eraseFromStroke(const StrokePtr& stroke, std::span<const SP> eraserPoints);

struct PageErasure {
    std::vector<int> changedIndices; // ascending indices of the strokes the eraser touched
    std::vector<StrokePtr> pieces;   // all their pieces, in page order
};
PageErasure eraseFromPage(std::span<const StrokePtr> strokes, std::span<const SP> eraserPoints);

// Narrows the radii next to a cut: 0.3 of the radius at the cut, full radius 2.5 radii along.
std::vector<SP> taperCutEnds(std::span<const SP> points, bool cutAtEnd, bool cutAtStart);

// Whether the eraser path's discs (or swept segments) reach the point's disc.
bool eraserCovers(std::span<const SP> eraserPoints, const SP& point);

} // namespace quirn
