#pragma once
// Model input in the native core's form: one InkPoint per sample, the counts beside them.
#include "bridge/records.h"
#include "canvas/recognition/ink_geometry.h"

namespace quirn::recognition {

struct NativeInk {
    QList<native::InkPoint> points;
    QList<quint32> counts;
};

inline NativeInk toNativeInk(const InkInput& input) {
    NativeInk out;
    out.points.reserve(qsizetype(input.samples.size()));
    for (const InkSampleXYT& s : input.samples) {
        native::InkPoint p;
        p.x = s.x;
        p.y = s.y;
        p.t = s.t;
        out.points.push_back(p);
    }
    out.counts.reserve(qsizetype(input.pointCounts.size()));
    for (int c : input.pointCounts) out.counts.push_back(quint32(c));
    return out;
}

} // namespace quirn::recognition
