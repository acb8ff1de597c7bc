#pragma once
// The ink engine's store writes against the real notebook store, through the native core bridge:
// NativeInkStore answers InkEditEngine's saves, inserts and deletes with storageSaveStroke,
// storageInsertStroke and storageDeleteStroke, and nativeStrokeSmoother() smooths live strokes in
// the core.
//
// Every write is sent with the device label "quirn on Windows" and the wall-clock time in whole
// milliseconds. Answers arrive later on the UI thread; answers for an engine that is gone, or that
// was detached, are dropped.
#include "ink/ink_edit_engine.h"
#include "ink/stroke_record.h"

#include <memory>

namespace quirn {

namespace native {
struct RawStrokeDto;
}

inline constexpr char kInkDeviceLabel[] = "quirn on Windows";

class NativeInkStore final : public InkStoreSink {
public:
    explicit NativeInkStore(Clock& clock = Clock::instance());
    ~NativeInkStore() override;

    // The engine the answers go to; null drops later answers.
    void attach(InkEditEngine* engine) { *engine_ = engine; }

    void saveStroke(SaveTicket ticket, int page, const StrokePtr& stroke) override;
    void deleteStroke(int storeId) override;
    bool canInsert() const override { return true; }
    void insertStroke(SaveTicket ticket, int page, const StrokePtr& stroke, int beforeId) override;

    // Writes sent and not yet answered.
    int inFlight() const { return *inFlight_; }

private:
    Clock& clock_;
    std::shared_ptr<InkEditEngine*> engine_;
    std::shared_ptr<int> inFlight_;
};

// The store's record and ours, field for field.
native::RawStrokeDto toRawStrokeDto(const StoredStroke& stroke);
StoredStroke fromRawStrokeDto(const native::RawStrokeDto& record);

// The native core's smoothing (the bridge takes the maximum radius first). The smoother keeps the
// stroke it smoothed last, so a stroke growing sample by sample sends the core only its new samples.
StrokeSmoother nativeStrokeSmoother();

} // namespace quirn
