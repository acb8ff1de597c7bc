#pragma once
// RecognitionService reads the notebook's handwriting in the background. Ink edits arrive as the
// page and the store ids of the strokes added or removed (noteEdit); 500 ms after the last one a
// drain works through the changed pages, lowest first: it segments the page, leaves out what is
// already read and unchanged, lets the router re-decide text against math, reads a bounded pass
// with the recogniser of each kind a few at a time, merges the results into the page's stored rows
// and tells the app (onRecognised). The device tier drops when reading turns out slow.
//
// Page numbers follow deletes and moves (renumber) and a notebook switch empties the queue (reset);
// a drain that awaited asks where its page is now, so results never land on another page.
//
// UI thread only. One drain runs at a time.
#include "canvas/recognition/recognition_queue.h"
#include "canvas/recognition/recognition_store.h"
#include "platform/clock.h"

#include <map>
#include <memory>

namespace quirn::recognition {

class ScriptTextRecogniser;

class RecognitionService {
public:
    using OnRecognised = std::function<void(int page)>;
    using Recognisers = std::map<SegmentKind, std::shared_ptr<Recogniser>>;

    struct Options {
        Clock* clock = nullptr;                     // null: Clock::instance()
        std::unique_ptr<SegmentRouter> router;      // null: the packaged router model
        std::optional<DeviceSignals> deviceSignals; // none: read from this machine
    };

    RecognitionService(StorageRecognitionHost host, OnRecognised onRecognised, Recognisers recognisers);
    RecognitionService(StorageRecognitionHost host, OnRecognised onRecognised, Recognisers recognisers,
                       Options options);
    ~RecognitionService();
    RecognitionService(const RecognitionService&) = delete;
    RecognitionService& operator=(const RecognitionService&) = delete;

    // Empty ids: read the whole page again, its stored rows cleared first. Returns at once.
    void noteEdit(int page, std::span<const int> strokeIds);
    // The whole page read again, its rows cleared first, after the usual half second of quiet (a
    // reader's set arrived: what was read without it, or not at all, is read with it).
    void readPageAgain(int page);

    const RecognitionPolicy& policy() const { return queue_.policy(); }
    DeviceTier tier() const { return tier_; }
    const Recognisers& recognisers() const { return recognisers_; }
    const RecognitionQueue& queue() const { return queue_; }
    StorageRecognitionHost& host() { return host_; }
    bool draining() const { return draining_; }
    bool timerPending() const { return timer_ && timer_->active(); }
    const std::vector<double>& speedSamples() const { return speedSamples_; }

    void renumber(const PageRenumbering& renumbering);
    void reset();

    // Runs a drain now (the debounce timer's work); completes when it ends. Throws what ended it.
    QCoro::Task<void> drain();

    // The version text of a pass: each label once, in order of first appearance, joined with "+".
    static QString versionText(const std::vector<SegmentResult>& results);

private:
    void restartTimer();
    QCoro::Task<void> drainDetached();
    QCoro::Task<std::vector<SegmentResult>> recognise(std::vector<InkSegment> planned, StrokeList strokes);
    QCoro::Task<std::optional<SegmentResult>> one(InkSegment segment, StrokeList strokes);
    void refineTierFrom(const std::vector<SegmentResult>& results);

    StorageRecognitionHost host_;
    OnRecognised onRecognised_;
    Recognisers recognisers_;
    Clock& clock_;
    std::unique_ptr<SegmentRouter> router_;
    DeviceTier tier_;
    RecognitionQueue queue_;
    std::unique_ptr<TimerHandle> timer_;
    bool draining_ = false;
    std::vector<double> speedSamples_;
    // The page the running drain works on, kept current through renumbering; none once it is gone.
    std::optional<int> drainPage_;
    // Ids a capped pass of this drain already handled on drainPage_: they count as read until the
    // drain leaves the page, so the next pass reads what the cap left over.
    std::set<int> handledThisDrain_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn::recognition
