// Operations of the stroke module: stroke smoothing, called on the UI thread on every pen sample.
#include "ops/ops.h"

#include "stroke/stroke_smoothing.h"

namespace quirn::core {

namespace {

// 132: points (list of RawPoint), minimum radius (f32), maximum radius (f32) -> list of StrokePoint.
// Decoded and encoded by hand, in one pass each: this runs once per pen sample on ever longer lists.
Payload processStroke(wire::Reader& in) {
    const std::size_t n = static_cast<std::size_t>(in.count());
    in.need(n * 16);
    thread_local std::vector<stroke::Sample> samples;
    thread_local std::vector<stroke::Point> points;
    samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i].x = in.f32();
        samples[i].y = in.f32();
        samples[i].t = in.f64();
    }
    const float minRadius = in.f32();
    const float maxRadius = in.f32();
    stroke::smooth(samples, minRadius, maxRadius, points);

    wire::Writer out;
    out.reserve(4 + points.size() * 12);
    out.count(points.size());
    for (const stroke::Point& p : points) {
        out.f32(p.x);
        out.f32(p.y);
        out.f32(p.r);
    }
    return out.take();
}

} // namespace

void registerStrokeOps(OpRegistry& r) {
    r.add(OpId::processStroke, processStroke);
}

} // namespace quirn::core
