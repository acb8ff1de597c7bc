/*
 * Turns a page's strokes into segments, each with a kind and a confidence. segmentPage clusters
 * the strokes, cuts each cluster by rule and then by ink row, and measures each piece with
 * featuresOf so that heuristicRoute can give it a first kind. refineRoutes works on that result
 * and asks a SegmentRouter about the segments that aren't diagrams. Segments hold positions in the
 * stroke list, not strokes, so each step must be given the same list in the same order.
 */
#include "canvas/recognition/ink_segment.h"

#include "bridge/api/inkroute_api.h"
#include "canvas/recognition/native_ink.h"
#include "canvas/recognition/packaged_assets.h"
#include "log/log.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace quirn::recognition {

QString segmentKindName(SegmentKind kind) {
    switch (kind) {
    case SegmentKind::text:
        return QStringLiteral("text");
    case SegmentKind::math:
        return QStringLiteral("math");
    case SegmentKind::diagram:
        return QStringLiteral("diagram");
    }
    return {};
}

QString InkSegment::toString() const {
    // The two-argument arg fills %1 and %2 in one pass; each later call fills the lowest number
    // left, so the order of the calls matters.
    return QStringLiteral("InkSegment(%1, %2, %3 strokes, conf %4)")
        .arg(segmentKindName(kind), box.toString())
        .arg(strokeIndices.size())
        .arg(confidence, 0, 'f', 2);
}

SegmentFeatures featuresOf(const InkCluster& cluster, std::span<const StrokePtr> strokes) {
    int count = 0;
    double total = 0, curvySum = 0;
    std::vector<double> bottoms;
    for (int i : cluster.strokeIndices) {
        const CommittedStroke& s = *strokes[i];
        const auto& p = s.points();
        if (p.empty()) continue;
        // Strokes without points are skipped before this, so they don't pull down the two
        // per-stroke means below.
        ++count;
        if (auto b = strokeBox(s)) bottoms.push_back(b->bottom());
        const double length = strokeLength(s);
        total += length;
        if (length > 0 && p.size() >= 2) {
            const double chord = std::hypot(p.back().x - p.front().x, p.back().y - p.front().y);
            // 0 for a straight stroke, 1 for one that ends where it began. A path 3 across then 4
            // down has chord 5 and length 7, so it adds about 0.29. The length test above keeps a
            // motionless dot from dividing by zero.
            curvySum += std::clamp(1.0 - chord / length, 0.0, 1.0);
        }
    }
    SegmentFeatures f;
    f.heightRules = cluster.box.height / kRuleSpacing;
    const double area = cluster.box.width * cluster.box.height;
    f.inkDensity = area > 0 ? total / area : 0;
    f.meanStrokeRules = total / std::max(count, 1) / kRuleSpacing;
    // The standard deviation of the stroke bottoms, in rules. Bottoms at 100 and 126 each lie 13
    // from their mean, which is 0.5 with rules 26 apart. A single stroke has no spread and keeps
    // 0.
    if (bottoms.size() >= 2) {
        double mean = 0;
        for (double b : bottoms) mean += b;
        mean /= double(bottoms.size());
        double sq = 0;
        for (double b : bottoms) sq += (b - mean) * (b - mean);
        f.baselineSpread = std::sqrt(sq / double(bottoms.size())) / kRuleSpacing;
    }
    f.curviness = curvySum / std::max(count, 1);
    return f;
}

RouteDecision heuristicRoute(const SegmentFeatures& f) {
    // The first test that holds wins, so the order matters: a piece 4 rules high with density 0.2
    // is a diagram even if its baseline spread is 0.5, which would make it math further down. The
    // confidences are fixed per branch, not measured.
    if (f.heightRules > 3 && f.inkDensity < 0.25) return {SegmentKind::diagram, 0.6};
    if (f.curviness > 0.5 && f.meanStrokeRules > 4 && f.heightRules > 1.5) return {SegmentKind::diagram, 0.5};
    if (f.baselineSpread > 0.35 && f.heightRules > 1.3) return {SegmentKind::math, 0.45};
    return {SegmentKind::text, 0.5};
}

std::vector<InkSegment> segmentPage(std::span<const StrokePtr> strokes, const ClusterObserver& onCluster) {
    std::vector<InkSegment> all;
    const std::vector<InkCluster> clusters = clusterStrokes(strokes);
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        std::vector<InkSegment> made;
        for (const InkCluster& band : splitByRuleBand(clusters[c], strokes)) {
            for (InkCluster& piece : splitByInkRows(band, strokes)) {
                // Must come before the push below, which moves the index vectors out of the piece
                // that featuresOf reads.
                const RouteDecision d = heuristicRoute(featuresOf(piece, strokes));
                made.push_back(InkSegment{d.kind, piece.box, d.confidence, std::move(piece.strokeIndices),
                                          std::move(piece.strokeIds)});
            }
        }
        // Runs once per cluster, in clusterStrokes order and before the final sort, so its index
        // counts clusters and is no position in the returned list.
        if (onCluster) onCluster(int(c), clusters[c], made);
        all.insert(all.end(), made.begin(), made.end());
    }
    std::stable_sort(all.begin(), all.end(), [](const InkSegment& a, const InkSegment& b) {
        if (a.box.top != b.box.top) return a.box.top < b.box.top;
        return a.box.left < b.box.left;
    });
    return all;
}

InkInput inkInputFor(const InkSegment& segment, std::span<const StrokePtr> strokes) {
    return inkInputForIndices(segment.strokeIndices, strokes);
}

QCoro::Task<bool> ModelSegmentRouter::ensureLoaded() {
    // A call made while another is loading gets false but doesn't mark the router unavailable, so
    // that segment alone goes without an answer and later ones can still be asked about.
    if (unavailable_ || loading_) co_return false;
    try {
        auto asking = native::inkrouteIsLoaded();
        const bool loaded = co_await asking;
        if (loaded) co_return true;
        loading_ = true;
        const QByteArray bytes = readPackagedAsset(QStringLiteral("assets/models/scribane-router-v0.1.0.onnx"));
        auto pending100 = native::inkrouteLoad(bytes, 2);
        co_await pending100;
        loading_ = false;
        co_return true;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[router] unavailable (") + errorText(e) +
                   QStringLiteral(") — falling back to thresholds"));
    }
    // Reached only through the catch above. The flag is not reset here, so later calls stop at the
    // first test and don't try the load again.
    unavailable_ = true;
    loading_ = false;
    co_return false;
}

QCoro::Task<std::optional<std::vector<double>>> ModelSegmentRouter::probabilities(const InkSegment& segment,
                                                                                  std::span<const StrokePtr> strokes) {
    auto loading = ensureLoaded();
    const bool ready = co_await loading;
    if (!ready) co_return std::nullopt;
    const InkInput input = inkInputFor(segment, strokes);
    if (input.isEmpty()) co_return std::nullopt;
    const NativeInk ink = toNativeInk(input);
    try {
        auto pending119 = native::inkrouteClassify(ink.points, ink.counts);
        const QList<double> p = co_await pending119;
        co_return std::vector<double>(p.begin(), p.end());
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[router] classify failed: ") + errorText(e));
    }
    co_return std::nullopt;
}

// The strokes are a view and the router a reference, so the caller must keep both alive until the
// task has finished.
QCoro::Task<std::vector<InkSegment>> refineRoutes(std::vector<InkSegment> segments, std::span<const StrokePtr> strokes,
                                                  SegmentRouter& router) {
    if (segments.empty() || router.unavailable()) co_return segments;
    for (InkSegment& s : segments) {
        if (s.kind == SegmentKind::diagram) continue;
        auto pending132 = router.probabilities(s, strokes);
        const auto p = co_await pending132;
        if (!p || p->size() != 2) continue;
        // Index 0 is text and 1 is math; a tie goes to text. With 0.35 and 0.65 the segment
        // becomes math at 0.65, while 0.45 and 0.55 leave its kind and its heuristic confidence as
        // they were.
        const int best = (*p)[1] > (*p)[0] ? 1 : 0;
        const double confidence = (*p)[best];
        if (confidence < kRouterThreshold) continue;
        s.kind = best == 0 ? SegmentKind::text : SegmentKind::math;
        s.confidence = confidence;
    }
    co_return segments;
}

} // namespace quirn::recognition
