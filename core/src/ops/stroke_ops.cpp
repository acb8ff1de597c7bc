// Operations of the stroke module: stroke smoothing, called on the UI thread on every pen sample.
#include "ops/ops.h"

#include "stroke/stroke_smoothing.h"

#include <cstring>

namespace quirn::core {

namespace {

// 132: points (list of RawPoint), minimum radius (f32), maximum radius (f32) -> list of StrokePoint.
// Decoded and encoded by hand, in one pass each: this runs once per pen sample on ever longer lists.
Payload processStroke(wire::Reader& in) {
    const std::size_t n = static_cast<std::size_t>(in.count());
    in.need(n * 16);
    thread_local std::vector<stroke::Sample> samples;
    // The stroke being drawn comes again with each sample: only its end is smoothed again.
    thread_local stroke::AppendingSmoother smoother;
    samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i].x = in.f32();
        samples[i].y = in.f32();
        samples[i].t = in.f64();
    }
    const float minRadius = in.f32();
    const float maxRadius = in.f32();
    const std::vector<stroke::Point>& points = smoother.smooth(samples, minRadius, maxRadius);

    wire::Writer out;
    out.reserve(4 + points.size() * 12);
    out.count(points.size());
    // The points' floats as the writer lays them out, one after another, in one copy: growing the
    // buffer value by value costs more than the smoothing on a long stroke.
    thread_local std::vector<uint8_t> bytes;
    bytes.resize(points.size() * 12);
    uint8_t* at = bytes.data();
    for (const stroke::Point& p : points) {
        static_assert(sizeof(p.x) == 4 && sizeof(p.y) == 4 && sizeof(p.r) == 4);
        std::memcpy(at, &p.x, 4);
        std::memcpy(at + 4, &p.y, 4);
        std::memcpy(at + 8, &p.r, 4);
        at += 12;
    }
    out.raw(bytes.data(), bytes.size());
    return out.take();
}

} // namespace

void registerStrokeOps(OpRegistry& r) {
    r.add(OpId::processStroke, processStroke);
}

} // namespace quirn::core
