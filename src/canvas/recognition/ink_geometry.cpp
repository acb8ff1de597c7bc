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

double gapX(const InkBox& a, const InkBox& b) {
    return std::max(a.left - b.right(), b.left - a.right());
}
double gapY(const InkBox& a, const InkBox& b) {
    return std::max(a.top - b.bottom(), b.top - a.bottom());
}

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
            if (gapX(a, b) < kClusterGapX && gapY(a, b) < kClusterGapY) {
                const int ra = findRoot(parent, i), rb = findRoot(parent, j);
                if (ra != rb) parent[rb] = ra;
            }
        }
    }
    // Groups in order of their first stroke; members in page order.
    std::map<int, std::size_t> slot;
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
        if (!b || b->height > 1.5 * kRuleSpacing) continue;
        core = core ? core->expand(*b) : *b;
    }
    return core.value_or(fallback);
}

} // namespace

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
        if (m < 0) m += kRuleSpacing;
        const double angle = m * 2 * std::numbers::pi / kRuleSpacing;
        sinSum += std::sin(angle);
        cosSum += std::cos(angle);
    }
    const double offset = std::atan2(sinSum, cosSum) / (2 * std::numbers::pi) * kRuleSpacing;

    std::map<long, std::vector<int>> bands; // band number -> stroke indices in cluster order
    std::map<long, InkBox> bandBoxes;
    for (const Entry& e : boxed) {
        const long band = std::lround((e.box.bottom() - offset) / kRuleSpacing); // halves away from zero
        auto [it, fresh] = bandBoxes.try_emplace(band, e.box);
        if (!fresh) it->second = it->second.expand(e.box);
        bands[band].push_back(e.index);
    }
    if (bands.size() < 2) return alone;

    // Neighbouring bands whose core boxes overlap by more than half the smaller core share a line.
    std::vector<Piece> pieces;
    for (auto& [band, members] : bands) {
        const InkBox& bandBox = bandBoxes[band];
        if (pieces.empty()) {
            pieces.push_back({members, bandBox});
            continue;
        }
        Piece& last = pieces.back();
        const InkBox a = coreBox(last.strokes, strokes, last.box);
        const InkBox b = coreBox(members, strokes, bandBox);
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

std::vector<std::vector<int>> wordGroups(std::span<const InkBox> boxes) {
    std::vector<std::vector<int>> groups;
    if (boxes.empty()) return groups;
    std::vector<int> order(boxes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return boxes[a].left < boxes[b].left; });
    double rightEdge = 0;
    for (int i : order) {
        if (groups.empty() || boxes[i].left > rightEdge + 12.0) {
            groups.emplace_back();
            rightEdge = boxes[i].right();
        }
        groups.back().push_back(i);
        rightEdge = std::max(rightEdge, boxes[i].right());
    }
    return groups;
}

InkInput inkInputForIndices(std::span<const int> strokeIndices, std::span<const StrokePtr> strokes) {
    InkInput input;
    double t = 0;
    for (int index : strokeIndices) {
        if (index < 0 || std::size_t(index) >= strokes.size() || !strokes[index]) continue;
        const auto& points = strokes[index]->points();
        if (points.empty()) continue;
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (k > 0) t += std::hypot(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y);
            input.samples.push_back({points[k].x, -points[k].y, t});
        }
        input.pointCounts.push_back(int(points.size()));
    }
    return input;
}

} // namespace quirn::recognition
