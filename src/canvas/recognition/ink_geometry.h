#pragma once
// The geometry the recognition pipeline shares: stroke boxes, the clusters a page's strokes form
// by proximity, tall clusters cut along the ruled lines, boxes grouped into words, and the ink
// input every reading model takes. Pure functions over a page's stroke list, in page units
// (768 x 1024, y down, ruled every 26).
#include "ink/ink_types.h"

#include <QtCore/QString>

#include <optional>
#include <span>
#include <vector>

namespace quirn::recognition {

struct InkBox {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    double right() const { return left + width; }
    double bottom() const { return top + height; }
    // The smallest box holding both.
    InkBox expand(const InkBox& other) const;
    // "InkBox(10.0, 20.0, 30.0x12.0)".
    QString toString() const;
    friend bool operator==(const InkBox&, const InkBox&) = default;
};

std::optional<InkBox> unionBox(std::span<const InkBox> boxes);
// The box of the ink discs (positions grown by each point's radius); none without points.
std::optional<InkBox> strokeBox(const CommittedStroke& stroke);
// The pen path: the sum of the straight steps between consecutive points.
double strokeLength(const CommittedStroke& stroke);

struct InkCluster {
    InkBox box;
    std::vector<int> strokeIndices; // positions in the page's stroke list
    std::vector<int> strokeIds;     // store ids of those strokes that have one, same order
    int strokeCount() const { return int(strokeIndices.size()); }
};

// Strokes closer than these (strictly) join one cluster.
inline constexpr double kClusterGapX = 40.0;
inline constexpr double kClusterGapY = 8.0;

// The page's clusters, sorted by box top then left. Eraser strokes and strokes without points take
// no part.
std::vector<InkCluster> clusterStrokes(std::span<const StrokePtr> strokes);
// A cluster taller than 1.8 rules cut into one piece per line of writing (dots and accents joined to
// their line); the cluster alone when it holds one line.
std::vector<InkCluster> splitByRuleBand(const InkCluster& cluster, std::span<const StrokePtr> strokes);
// A piece still taller than 1.8 rules cut where its ink thins out between lines of writing, at
// whatever size the lines are written: writing larger than the rules, whose lines touch the next
// one's ascenders or reach across a rule, is still one piece per line. The piece alone when it
// holds one line, or when cutting it would cut strokes through (a drawing, a bracket over lines).
std::vector<InkCluster> splitByInkRows(const InkCluster& piece, std::span<const StrokePtr> strokes);
// Groups of box indices that form words, left to right; a gap of more than 12 starts a new word.
std::vector<std::vector<int>> wordGroups(std::span<const InkBox> boxes);

struct InkSampleXYT {
    double x = 0;
    double y = 0;
    double t = 0;
};

// What every reading model is given: the samples (y up, t the pen path so far) and the number of
// samples of each stroke that gave any.
struct InkInput {
    std::vector<InkSampleXYT> samples;
    std::vector<int> pointCounts;
    bool isEmpty() const { return samples.empty(); }
};

InkInput inkInputForIndices(std::span<const int> strokeIndices, std::span<const StrokePtr> strokes);

} // namespace quirn::recognition
