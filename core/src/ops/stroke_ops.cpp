// Operations of the stroke module: stroke smoothing, called on the UI thread on every pen sample.
#include "ops/ops.h"

#include "stroke/stroke_smoothing.h"

#include <atomic>
#include <cstring>

namespace quirn::core {

namespace {

// The points' floats as the writer lays them out, one after another, in one copy: growing the
// buffer value by value costs more than the smoothing on a long stroke.
void writePoints(wire::Writer& out, const stroke::Point* points, std::size_t count) {
    thread_local std::vector<uint8_t> bytes;
    bytes.resize(count * 12);
    uint8_t* at = bytes.data();
    for (std::size_t i = 0; i < count; ++i) {
        const stroke::Point& p = points[i];
        static_assert(sizeof(p.x) == 4 && sizeof(p.y) == 4 && sizeof(p.r) == 4);
        std::memcpy(at, &p.x, 4);
        std::memcpy(at + 4, &p.y, 4);
        std::memcpy(at + 8, &p.r, 4);
        at += 12;
    }
    out.raw(bytes.data(), bytes.size());
}

// A list of RawPoint (x f32, y f32, t f64), read into this thread's scratch list: the smoothers
// copy what they keep, so the next call may read over it.
const std::vector<stroke::Sample>& readSamples(wire::Reader& in) {
    const std::size_t n = static_cast<std::size_t>(in.count());
    in.need(n * 16);
    thread_local std::vector<stroke::Sample> samples;
    samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i].x = in.f32();
        samples[i].y = in.f32();
        samples[i].t = in.f64();
    }
    return samples;
}

// 132: points (list of RawPoint), minimum radius (f32), maximum radius (f32) -> list of StrokePoint.
// Decoded and encoded by hand, in one pass each: this runs once per pen sample on ever longer lists.
Payload processStroke(wire::Reader& in) {
    const std::vector<stroke::Sample>& samples = readSamples(in);
    // The stroke being drawn comes again with each sample: only its end is smoothed again.
    thread_local stroke::AppendingSmoother smoother;
    const float minRadius = in.f32();
    const float maxRadius = in.f32();
    const std::vector<stroke::Point>& points = smoother.smooth(samples, minRadius, maxRadius);

    wire::Writer out;
    out.reserve(4 + points.size() * 12);
    out.count(points.size());
    writePoints(out, points.data(), points.size());
    return out.take();
}

// 134: stroke (u64, 0 for a new one), samples sent before (u32), the samples after them (list of
// RawPoint), minimum radius (f32), maximum radius (f32) -> StrokeTail. The stroke being drawn
// without passing its samples again and again: the caller keeps the points and gets back only
// those that changed. A stroke this thread no longer holds (another was smoothed meanwhile, or the
// counts disagree) answers stroke 0, and the caller sends the whole stroke as a new one.
Payload processStrokeMore(wire::Reader& in) {
    const uint64_t id = in.u64();
    const uint32_t sent = in.u32();
    const std::vector<stroke::Sample>& samples = readSamples(in);
    const std::size_t n = samples.size();
    const float minRadius = in.f32();
    const float maxRadius = in.f32();

    struct Drawn {
        uint64_t id = 0;
        float minRadius = 0, maxRadius = 0;
        stroke::AppendingSmoother smoother;
    };
    thread_local Drawn drawn;
    static std::atomic<uint64_t> lastStroke{0};
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const bool carries = id != 0 && id == drawn.id && sent == drawn.smoother.samples() &&
                         same(minRadius, drawn.minRadius) && same(maxRadius, drawn.maxRadius);
    wire::Writer out;
    if (!carries && (id != 0 || sent != 0)) {
        out.u64(0);
        out.u32(0);
        out.count(0);
        return out.take();
    }
    const std::vector<stroke::Point>* points = nullptr;
    if (carries) {
        points = &drawn.smoother.carryOn(samples.data(), n);
    } else {
        drawn.id = ++lastStroke;
        drawn.minRadius = minRadius;
        drawn.maxRadius = maxRadius;
        points = &drawn.smoother.smooth(samples, minRadius, maxRadius);
    }
    const std::size_t from = drawn.smoother.unchanged();
    out.reserve(16 + (points->size() - from) * 12);
    out.u64(drawn.id);
    out.u32(static_cast<uint32_t>(from));
    out.count(points->size() - from);
    writePoints(out, points->data() + from, points->size() - from);
    return out.take();
}

} // namespace

void registerStrokeOps(OpRegistry& r) {
    r.add(OpId::processStroke, processStroke);
    r.add(OpId::processStrokeMore, processStrokeMore);
}

} // namespace quirn::core
