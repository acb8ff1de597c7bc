#pragma once
// The one interface every reader of a segment implements, and the record it gives back.
#include "canvas/recognition/ink_segment.h"

#include <chrono>

namespace quirn::recognition {

struct RecognisedWord {
    QString text;
    InkBox box;
    // "\"ab\" @ InkBox(10.0, 20.0, 30.0x12.0)".
    QString toString() const;
};

struct SegmentResult {
    SegmentKind kind = SegmentKind::text;
    InkBox box;
    QString text;
    std::vector<RecognisedWord> words;
    std::vector<int> strokeIds;
    QString modelVersion;
    std::chrono::microseconds elapsed{0};
    int pointCount = 0; // ink points the model processed; 0 when not counted
};

class Recogniser {
public:
    virtual ~Recogniser() = default;
    // Reads one segment of the page (its strokeIndices index `strokes`); none when nothing was read.
    // May throw; the service turns a failure into none.
    virtual QCoro::Task<std::optional<SegmentResult>> recognise(InkSegment segment, StrokeList strokes) = 0;
    // Loads what the reader needs before its first segment; the text reader's model is also what
    // the router reads glyphs with, so the service prepares it before routing. Never throws.
    virtual QCoro::Task<void> prepare();
};

} // namespace quirn::recognition
