#pragma once
// Segments: the units a page's ink is read in. segmentPage clusters the strokes, cuts tall clusters
// along the rules and gives each piece a first kind from a few shape features; refineRoutes then
// lets the router model (through a SegmentRouter) move a segment between text and math when it is
// confident enough.
#include "canvas/recognition/ink_geometry.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace quirn::recognition {

enum class SegmentKind { text, math, diagram };
// "text", "math", "diagram".
QString segmentKindName(SegmentKind kind);

struct InkSegment {
    SegmentKind kind = SegmentKind::text;
    InkBox box;
    double confidence = 0;
    std::vector<int> strokeIndices;
    std::vector<int> strokeIds;
    // "InkSegment(text, InkBox(...), 3 strokes, conf 0.50)".
    QString toString() const;
};

struct SegmentFeatures {
    double heightRules = 0;
    double inkDensity = 0;
    double meanStrokeRules = 0;
    double baselineSpread = 0;
    double curviness = 0;
};

struct RouteDecision {
    SegmentKind kind;
    double confidence;
};

SegmentFeatures featuresOf(const InkCluster& cluster, std::span<const StrokePtr> strokes);
// The fixed-threshold first guess of a piece's kind.
RouteDecision heuristicRoute(const SegmentFeatures& features);

using ClusterObserver = std::function<void(int index, const InkCluster&, const std::vector<InkSegment>&)>;
// The page's segments, sorted by box top, then box left.
std::vector<InkSegment> segmentPage(std::span<const StrokePtr> strokes, const ClusterObserver& onCluster = {});

InkInput inkInputFor(const InkSegment& segment, std::span<const StrokePtr> strokes);

// The router's answer for one segment: the probabilities of text and of math, or none.
class SegmentRouter {
public:
    virtual ~SegmentRouter() = default;
    // True once the router can no longer answer for the rest of the run.
    virtual bool unavailable() const = 0;
    virtual QCoro::Task<std::optional<std::vector<double>>> probabilities(const InkSegment& segment,
                                                                          std::span<const StrokePtr> strokes) = 0;
};

// The packaged router model in the native core. Loaded on first need; a failed load leaves the
// heuristic kinds in place for the rest of the run.
class ModelSegmentRouter final : public SegmentRouter {
public:
    explicit ModelSegmentRouter(double threshold = 0.6) : threshold_(threshold) {}
    double threshold() const { return threshold_; }
    bool unavailable() const override { return unavailable_; }
    QCoro::Task<bool> ensureLoaded();
    QCoro::Task<std::optional<std::vector<double>>> probabilities(const InkSegment& segment,
                                                                  std::span<const StrokePtr> strokes) override;

private:
    double threshold_;
    bool loading_ = false;
    bool unavailable_ = false;
};

inline constexpr double kRouterThreshold = 0.6;

// The segments in the same order; text and math segments take the router's kind when its larger
// probability is at least the threshold. Diagrams are never asked about.
QCoro::Task<std::vector<InkSegment>> refineRoutes(std::vector<InkSegment> segments, std::span<const StrokePtr> strokes,
                                                  SegmentRouter& router);

} // namespace quirn::recognition
