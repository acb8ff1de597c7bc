/*
 * Groups pen strokes into clusters by closeness, splits clusters that hold several lines of
 * writing, and turns chosen strokes into recogniser input. Strokes are passed around as indices
 * into one shared span, so a cluster must be used with the same span it was built from. The two
 * split functions take different evidence, stroke bottoms against the ruling and ink density per
 * row, and each returns its input cluster as the sole element when it finds no convincing split.
 */
#include "canvas/recognition/ink_geometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace quirn::recognition {

InkBox InkBox::expand(const InkBox& o) const {
    const double l = std::min(left, o.left), t = std::min(top, o.top);
    const double r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
    return InkBox{l, t, r - l, b - t};
}

QString InkBox::toString() const {
    return QStringLiteral("InkBox(%1, %2, %3x%4)")
        .arg(left, 0, 'f', 1)
        .arg(top, 0, 'f', 1)
        .arg(width, 0, 'f', 1)
        .arg(height, 0, 'f', 1);
}

// No boxes gives none rather than a zero box, which would pull a later union towards the origin.
std::optional<InkBox> unionBox(std::span<const InkBox> boxes) {
    if (boxes.empty()) return std::nullopt;
    InkBox box = boxes.front();
    for (std::size_t i = 1; i < boxes.size(); ++i) box = box.expand(boxes[i]);
    return box;
}

std::optional<InkBox> strokeBox(const CommittedStroke& stroke) {
    const auto& b = stroke.bounds();
    if (!b) return std::nullopt;
    return InkBox{b->left, b->top, b->width(), b->height()};
}

double strokeLength(const CommittedStroke& stroke) {
    const auto& p = stroke.points();
    double total = 0;
    for (std::size_t i = 1; i < p.size(); ++i) total += std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    return total;
}

namespace {

// Negative when the boxes overlap on this axis, so a "less than" test accepts overlapping boxes as
// well as near ones. Spans 0 to 10 and 15 to 20 give 5.
double gapX(const InkBox& a, const InkBox& b) {
    return std::max(a.left - b.right(), b.left - a.right());
}
double gapY(const InkBox& a, const InkBox& b) {
    return std::max(a.top - b.bottom(), b.top - a.bottom());
}

// Follows parents to the group's root and shortens the path on the way by pointing visited entries
// at their grandparent, so parent changes even during a lookup.
int findRoot(std::vector<int>& parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

bool byTopThenLeft(const InkCluster& a, const InkCluster& b) {
    if (a.box.top != b.box.top) return a.box.top < b.box.top;
    return a.box.left < b.box.left;
}

// The indices refer to `strokes` itself. A stroke without an id stays in strokeIndices but adds
// nothing to strokeIds, so the two lists can differ in length and must not be paired by position.
InkCluster clusterOf(std::vector<int> indices, const InkBox& box, std::span<const StrokePtr> strokes) {
    InkCluster c;
    c.box = box;
    for (int i : indices) {
        if (auto id = strokes[i]->id()) c.strokeIds.push_back(*id);
    }
    c.strokeIndices = std::move(indices);
    return c;
}

} // namespace

// Compares every pair of kept strokes and merges the groups of those that are close. Closeness
// chains: if A is near B and B near C, all three share a cluster even when A and C are far apart.
std::vector<InkCluster> clusterStrokes(std::span<const StrokePtr> strokes) {
    std::vector<int> kept;
    std::vector<InkBox> boxes;
    kept.reserve(strokes.size());
    boxes.reserve(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const auto& s = strokes[i];
        if (!s || s->tool() == BrushTool::eraser) continue;
        auto box = strokeBox(*s);
        if (!box) continue;
        // From here the work runs on positions in kept and boxes, which stay parallel; kept[i]
        // leads back to the stroke's index on the page.
        kept.push_back(int(i));
        boxes.push_back(*box);
    }
    if (kept.empty()) return {};
    const int n = int(kept.size());
    std::vector<int> parent(n);
    for (int i = 0; i < n; ++i) parent[i] = i;
    for (int i = 0; i < n; ++i) {
        const InkBox& a = boxes[i];
        for (int j = i + 1; j < n; ++j) {
            const InkBox& b = boxes[j];
            // Both gaps must be small, otherwise strokes at the same height on opposite sides of
            // the page would join.
            if (gapX(a, b) < kClusterGapX && gapY(a, b) < kClusterGapY) {
                const int ra = findRoot(parent, i), rb = findRoot(parent, j);
                if (ra != rb) parent[rb] = ra;
            }
        }
    }
    // Groups in order of their first stroke; members in page order.
    std::map<int, std::size_t> slot;
    // A root's number says nothing about order, so slot maps each root to the position at which
    // its group was first met.
    std::vector<std::vector<int>> members;
    std::vector<InkBox> groupBox;
    for (int i = 0; i < n; ++i) {
        const int root = findRoot(parent, i);
        auto [it, fresh] = slot.try_emplace(root, members.size());
        if (fresh) {
            members.emplace_back();
            groupBox.push_back(boxes[i]);
        } else {
            groupBox[it->second] = groupBox[it->second].expand(boxes[i]);
        }
        members[it->second].push_back(kept[i]);
    }
    std::vector<InkCluster> out;
    out.reserve(members.size());
    for (std::size_t g = 0; g < members.size(); ++g)
        out.push_back(clusterOf(std::move(members[g]), groupBox[g], strokes));
    // Clusters with the same top and left keep the order of their first strokes.
    std::stable_sort(out.begin(), out.end(), byTopThenLeft);
    return out;
}

namespace {

struct Piece {
    std::vector<int> strokes; // stroke indices
    InkBox box;
};

// The union of the boxes of the strokes at most 1.5 rules high; `fallback` when there are none.
InkBox coreBox(const std::vector<int>& indices, std::span<const StrokePtr> strokes, const InkBox& fallback) {
    std::optional<InkBox> core;
    for (int i : indices) {
        auto b = strokeBox(*strokes[i]);
        // Taller strokes, such as one reaching into the next line, would stretch the core and make
        // separate lines appear to overlap.
        if (!b || b->height > 1.5 * kRuleSpacing) continue;
        core = core ? core->expand(*b) : *b;
    }
    return core.value_or(fallback);
}

} // namespace

// Assigns strokes to ruled lines by their bottoms, then joins bands that turn out to be one line
// and small marks that belong to a neighbour. When it splits, the pieces run from the top band
// down, and strokes without a box are left out.
std::vector<InkCluster> splitByRuleBand(const InkCluster& cluster, std::span<const StrokePtr> strokes) {
    const std::vector<InkCluster> alone{cluster};
    if (cluster.box.height <= 1.8 * kRuleSpacing) return alone;
    struct Entry {
        int index;
        InkBox box;
    };
    std::vector<Entry> boxed;
    for (int i : cluster.strokeIndices) {
        if (auto b = strokeBox(*strokes[i])) boxed.push_back({i, *b});
    }
    if (boxed.size() < 2) return alone;

    // Where the writing sits between the rules: the circular mean of the bottoms over one rule.
    double sinSum = 0, cosSum = 0;
    for (const Entry& e : boxed) {
        double m = std::fmod(e.box.bottom(), kRuleSpacing);
        // fmod keeps the sign of its input, so bottoms above the page origin are brought back into
        // the range of one rule.
        if (m < 0) m += kRuleSpacing;
        // One rule becomes a full circle. Bottoms just above and just below a rule then average to
        // the rule itself, where a plain mean would land halfway between two rules.
        const double angle = m * 2 * std::numbers::pi / kRuleSpacing;
        sinSum += std::sin(angle);
        cosSum += std::cos(angle);
    }
    // atan2 covers half a turn either way, so the offset lies within half a rule of zero and may
    // be negative.
    const double offset = std::atan2(sinSum, cosSum) / (2 * std::numbers::pi) * kRuleSpacing;

    std::map<long, std::vector<int>> bands; // band number -> stroke indices in cluster order
    std::map<long, InkBox> bandBoxes;
    for (const Entry& e : boxed) {
        // With offset 0, a bottom at 2.4 rules goes to band 2 and one at 2.6 rules to band 3.
        const long band = std::lround((e.box.bottom() - offset) / kRuleSpacing); // halves away from zero
        auto [it, fresh] = bandBoxes.try_emplace(band, e.box);
        if (!fresh) it->second = it->second.expand(e.box);
        bands[band].push_back(e.index);
    }
    if (bands.size() < 2) return alone;

    // Neighbouring bands whose core boxes overlap by more than half the smaller core share a line.
    std::vector<Piece> pieces;
    // The map iterates by band number, so each band needs comparing only with the last piece,
    // which may already hold several bands.
    for (auto& [band, members] : bands) {
        const InkBox& bandBox = bandBoxes[band];
        if (pieces.empty()) {
            pieces.push_back({members, bandBox});
            continue;
        }
        Piece& last = pieces.back();
        const InkBox a = coreBox(last.strokes, strokes, last.box);
        const InkBox b = coreBox(members, strokes, bandBox);
        // Negative when the cores are apart, which fails the test below. Cores 20 and 30 high that
        // overlap by 11 merge, since 11 exceeds half of 20; an overlap of 10 does not.
        const double overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top, b.top);
        if (overlap > 0.5 * std::min(a.height, b.height)) {
            last.strokes.insert(last.strokes.end(), members.begin(), members.end());
            last.box = last.box.expand(bandBox);
        } else {
            pieces.push_back({members, bandBox});
        }
    }

    // Dots, accents and commas join the piece nearest to them vertically.
    for (int k = int(pieces.size()) - 1; k >= 0 && pieces.size() > 1; --k) {
        if (k >= int(pieces.size())) continue;
        const InkBox mark = pieces[k].box;
        // Both limits must hold: a long flat stroke such as a fraction bar is low enough but too
        // wide, and stays a piece of its own.
        if (!(mark.height < 0.4 * kRuleSpacing && mark.width <= 0.6 * kRuleSpacing)) continue;
        int best = -1;
        double bestDistance = 0;
        for (int o = 0; o < int(pieces.size()); ++o) {
            if (o == k) continue;
            const InkBox& other = pieces[o].box;
            const double d = std::abs(std::max(mark.top - other.bottom(), other.top - mark.bottom()));
            if (best < 0 || d < bestDistance) {
                best = o;
                bestDistance = d;
            }
        }
        // The strokes and box are copied over before the erase, which shifts the pieces behind k
        // and makes this reference unusable. Appending also means that the strokes of a piece need
        // not be in page order.
        Piece& into = pieces[best];
        into.strokes.insert(into.strokes.end(), pieces[k].strokes.begin(), pieces[k].strokes.end());
        into.box = into.box.expand(mark);
        pieces.erase(pieces.begin() + k);
    }
    if (pieces.size() < 2) return alone;
    std::vector<InkCluster> out;
    out.reserve(pieces.size());
    for (Piece& p : pieces) out.push_back(clusterOf(std::move(p.strokes), p.box, strokes));
    return out;
}

namespace {

// Pen path per unit of height, one bin a unit, from the piece's top.
std::vector<double> inkRows(const InkCluster& piece, std::span<const StrokePtr> strokes, int bins) {
    std::vector<double> rows(std::size_t(bins), 0.0);
    auto add = [&](double y, double amount) {
        // The clamp puts points on or beyond the box edge into the first or last row instead of
        // outside the vector.
        const int bin = std::clamp(int(y - piece.box.top), 0, bins - 1);
        rows[std::size_t(bin)] += amount;
    };
    for (int i : piece.strokeIndices) {
        const auto& p = strokes[i]->points();
        // A single point has no length, so it counts as 1 to keep dots visible in the profile.
        if (p.size() == 1) add(p[0].y, 1.0);
        for (std::size_t k = 1; k < p.size(); ++k) {
            // A step's length spread over the rows it crosses.
            const double len = std::hypot(p[k].x - p[k - 1].x, p[k].y - p[k - 1].y);
            // A step 10 units down gives ten parts, placed at their midpoints. A horizontal step
            // gives one part, so its whole length falls into one row.
            const int parts = std::max(1, int(std::abs(p[k].y - p[k - 1].y)));
            for (int j = 0; j < parts; ++j) add(p[k - 1].y + (p[k].y - p[k - 1].y) * (j + 0.5) / parts, len / parts);
        }
    }
    // Smoothed over five units, so that the gaps between a line's own strokes do not count.
    std::vector<double> smooth(rows.size(), 0.0);
    for (int b = 0; b < bins; ++b) {
        double sum = 0;
        // At the ends the edge row is repeated, so the divisor stays 5.
        for (int d = -2; d <= 2; ++d) sum += rows[std::size_t(std::clamp(b + d, 0, bins - 1))];
        smooth[std::size_t(b)] = sum / 5;
    }
    return smooth;
}

// Path length of the stroke between y0 and y1.
double pathBetween(const CommittedStroke& s, double y0, double y1) {
    const auto& p = s.points();
    // The range includes y0 but not y1, so a dot exactly on a cut belongs to one line only.
    if (p.size() == 1) return (p[0].y >= y0 && p[0].y < y1) ? 1.0 : 0.0;
    double inside = 0;
    for (std::size_t k = 1; k < p.size(); ++k) {
        // A step counts whole on the side of its midpoint; it is not divided at the boundary.
        const double my = (p[k].y + p[k - 1].y) / 2;
        if (my >= y0 && my < y1) inside += std::hypot(p[k].x - p[k - 1].x, p[k].y - p[k - 1].y);
    }
    return inside;
}

} // namespace

// Finds lines from the ink itself, without using the position of the rules. It builds a row
// profile, cuts it at thin places and gives each stroke to one line, then drops the split if too
// many strokes straddle the cuts.
std::vector<InkCluster> splitByInkRows(const InkCluster& piece, std::span<const StrokePtr> strokes) {
    const std::vector<InkCluster> alone{piece};
    if (piece.box.height <= 1.8 * kRuleSpacing || piece.strokeIndices.size() < 4) return alone;
    // The extra bin holds the bottom edge: a box 60 high needs bins 0 to 60.
    const int bins = int(std::ceil(piece.box.height)) + 1;
    const std::vector<double> rows = inkRows(piece, strokes, bins);
    const double peak = *std::max_element(rows.begin(), rows.end());
    if (peak <= 0) return alone;

    // Rows of ink: runs above an eighth of the densest row; the thin rows between them, where only
    // ascenders, descenders and dots cross, are where one line ends and the next begins.
    const double floor = peak / 8;
    struct Run {
        int from, to; // bins, inclusive
    };
    std::vector<Run> runs;
    for (int b = 0; b < bins; ++b) {
        if (rows[std::size_t(b)] < floor) continue;
        // Bridges up to two thin rows: a run ending at 7 continues at 10 but not at 11.
        if (!runs.empty() && b - runs.back().to <= 3)
            runs.back().to = b;
        else
            runs.push_back({b, b});
    }
    // A line has some height: a lone crossbar or a row of dots is no line of its own.
    std::erase_if(runs, [](const Run& r) { return r.to - r.from < 6; });
    if (runs.size() < 2) return alone;

    // Cut at the thinnest row between two runs.
    std::vector<double> cuts;
    for (std::size_t r = 1; r < runs.size(); ++r) {
        // Runs are at least three thin rows apart, so this start lies strictly between them. The
        // stretch may also contain short runs that were dropped above.
        int best = runs[r - 1].to + 1;
        for (int b = runs[r - 1].to + 1; b < runs[r].from; ++b)
            if (rows[std::size_t(b)] < rows[std::size_t(best)]) best = b;
        cuts.push_back(piece.box.top + best + 0.5);
    }

    // Each stroke goes to the line that holds most of its path; a stroke cut through (more than a
    // third of it on each side of a cut) means the rows are not lines of writing.
    std::vector<std::vector<int>> lines(cuts.size() + 1);
    int cutThrough = 0;
    for (int i : piece.strokeIndices) {
        const CommittedStroke& s = *strokes[i];
        // A dot's path counts as 1 in pathBetween, so its total is 1 here too and its share comes
        // out as a full 1.
        const double total = std::max(1e-9, strokeLength(s) > 0 ? strokeLength(s) : 1.0);
        std::size_t bestLine = 0;
        double bestShare = -1;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            // The first and last lines are open-ended, so points outside the piece's box still
            // belong to a line.
            const double y0 = l == 0 ? -1e9 : cuts[l - 1], y1 = l == cuts.size() ? 1e9 : cuts[l];
            const double share = pathBetween(s, y0, y1) / total;
            // The strict comparison leaves a stroke shared equally by two lines with the upper
            // one.
            if (share > bestShare) {
                bestShare = share;
                bestLine = l;
            }
        }
        // A stroke 100 long with 60 in its best line has a share of 0.6 and counts as cut through;
        // it is still assigned to that line.
        if (bestShare < 2.0 / 3.0) ++cutThrough;
        lines[bestLine].push_back(i);
    }
    // Up to a fifth is tolerated: of 10 strokes, 2 cut through still allow the split and 3 cancel
    // it.
    if (cutThrough * 5 > int(piece.strokeIndices.size())) return alone;
    std::erase_if(lines, [](const std::vector<int>& l) { return l.empty(); });
    if (lines.size() < 2) return alone;

    std::vector<InkCluster> out;
    for (std::vector<int>& l : lines) {
        // Puts the strokes back into page order, because the incoming piece may list them out of
        // order after merges.
        std::sort(l.begin(), l.end());
        std::optional<InkBox> box;
        for (int i : l) {
            if (auto b = strokeBox(*strokes[i])) box = box ? box->expand(*b) : *b;
        }
        out.push_back(clusterOf(std::move(l), box.value_or(piece.box), strokes));
    }
    return out;
}

// Sweeps the boxes from left to right and starts a new group where the gap exceeds 12 units.
// Groups hold positions in `boxes`, ordered by left edge, and height plays no part, so the boxes
// should come from one line.
std::vector<std::vector<int>> wordGroups(std::span<const InkBox> boxes) {
    std::vector<std::vector<int>> groups;
    if (boxes.empty()) return groups;
    std::vector<int> order(boxes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return boxes[a].left < boxes[b].left; });
    double rightEdge = 0;
    for (int i : order) {
        // Spans 0 to 20, 30 to 40 and 55 to 60 give two groups: 30 is within 20 + 12, but 55 is
        // beyond 40 + 12.
        if (groups.empty() || boxes[i].left > rightEdge + 12.0) {
            groups.emplace_back();
            rightEdge = boxes[i].right();
        }
        groups.back().push_back(i);
        // Keeps the furthest right edge, since a short stroke over a wide one would otherwise pull
        // the edge back and split the word.
        rightEdge = std::max(rightEdge, boxes[i].right());
    }
    return groups;
}

// Flattens the strokes into one sample list in the order of the given indices; pointCounts tells
// where each stroke ends. Skipped strokes add no count, so counts cannot be matched to
// strokeIndices by position.
InkInput inkInputForIndices(std::span<const int> strokeIndices, std::span<const StrokePtr> strokes) {
    InkInput input;
    double t = 0;
    for (int index : strokeIndices) {
        if (index < 0 || std::size_t(index) >= strokes.size() || !strokes[index]) continue;
        const auto& points = strokes[index]->points();
        if (points.empty()) continue;
        for (std::size_t k = 0; k < points.size(); ++k) {
            // The third value is the distance drawn so far, not clock time. Points (0,0) and (3,4)
            // get 0 and 5, and the next stroke starts at 5 again because the jump between strokes
            // adds nothing.
            if (k > 0) t += std::hypot(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y);
            // Page y grows downwards, so the sign is flipped to make it grow upwards in the
            // samples.
            input.samples.push_back({points[k].x, -points[k].y, t});
        }
        input.pointCounts.push_back(int(points.size()));
    }
    return input;
}

} // namespace quirn::recognition
