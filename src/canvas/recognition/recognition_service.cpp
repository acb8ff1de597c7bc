/*
 * Reads edited pages in the background: an edit marks the queue and restarts a timer, and when it
 * fires one drain works through the pending pages. For each page it cuts the strokes into
 * segments, drops the rows of removed strokes, routes the unread or changed segments, reads them
 * in batches, then stores and reports the results. While it is suspended the service may be
 * destroyed or the page renumbered, so it checks alive and then drainPage_ before going on.
 * Measured reading speed feeds back into the queue's policy.
 */
#include "canvas/recognition/recognition_service.h"

#include "canvas/recognition/recognisers.h"
#include "log/log.h"

#include <algorithm>
#include <exception>

namespace quirn::recognition {

RecognitionService::RecognitionService(StorageRecognitionHost host, OnRecognised onRecognised, Recognisers recognisers)
    : RecognitionService(std::move(host), std::move(onRecognised), std::move(recognisers), Options{}) {}

RecognitionService::RecognitionService(StorageRecognitionHost host, OnRecognised onRecognised, Recognisers recognisers,
                                       Options options)
    : host_(std::move(host)), onRecognised_(std::move(onRecognised)), recognisers_(std::move(recognisers)),
      clock_(options.clock ? *options.clock : Clock::instance()),
      router_(options.router ? std::move(options.router) : std::make_unique<ModelSegmentRouter>(kRouterThreshold)),
      tier_(firstTier(options.deviceSignals ? *options.deviceSignals : DeviceSignals::read())),
      queue_(policyFor(tier_)) {}

// Suspended coroutines hold their own share of this flag and see it lowered when they resume;
// without it they would go on to use members that are gone.
RecognitionService::~RecognitionService() {
    *alive_ = false;
}

// An empty list is taken as the whole page, as in readPageAgain.
void RecognitionService::noteEdit(int page, std::span<const int> strokeIds) {
    queue_.markDirty(page, strokeIds);
    restartTimer();
}

void RecognitionService::readPageAgain(int page) {
    queue_.markDirty(page, {});
    restartTimer();
}

void RecognitionService::restartTimer() {
    // The wait counts from the last edit: with a debounce of 500 ms, edits at 0 and 300 lead to a
    // drain at 800.
    timer_.reset();
    timer_ = clock_.after(queue_.policy().debounce.count(), [this] { drainDetached(); });
}

QCoro::Task<void> RecognitionService::drainDetached() {
    // The timer does not wait for the drain; what ends it is reported here and the pages stay queued
    // for the next edit's drain.
    const std::shared_ptr<bool> alive = alive_;
    try {
        auto pending42 = drain();
        co_await pending42;
    } catch (const std::exception& e) {
        if (*alive) debugPrint(QStringLiteral("[recognition] drain stopped: ") + errorText(e));
    }
}

void RecognitionService::renumber(const PageRenumbering& r) {
    queue_.renumber(r);
    // A moved page gets its new number; a deleted one leaves this empty, which tells the running
    // drain to abandon the pass.
    if (drainPage_) drainPage_ = r(*drainPage_);
}

void RecognitionService::reset() {
    queue_.clear();
    drainPage_.reset();
    handledThisDrain_.clear();
}

QString RecognitionService::versionText(const std::vector<SegmentResult>& results) {
    QStringList labels;
    for (const SegmentResult& r : results) {
        // Each version appears once, in order of first use: results from a, b and a give "a+b".
        if (!labels.contains(r.modelVersion)) labels.push_back(r.modelVersion);
    }
    return labels.join(QLatin1Char('+'));
}

QCoro::Task<void> RecognitionService::drain() {
    // A second drain is not needed: the running one asks for the pending pages again on every
    // round and so finds later marks.
    if (draining_) co_return;
    draining_ = true;
    const std::shared_ptr<bool> alive = alive_;
    // Runs on every way out, exceptions included; otherwise draining_ would stay set and block
    // later drains. It has its own share of alive because the service may be gone by then.
    struct EndGuard {
        RecognitionService* self;
        std::shared_ptr<bool> alive;
        ~EndGuard() {
            if (!*alive) return;
            self->draining_ = false;
            self->drainPage_.reset();
            self->handledThisDrain_.clear();
        }
    } guard{this, alive};

    std::optional<int> lastPage;
    for (;;) {
        const std::vector<int> pending = queue_.pendingPages();
        if (pending.empty()) co_return;
        int page = pending.front();
        // The handled ids belong to one page. On the first round lastPage is empty and compares
        // unequal.
        if (lastPage != page) handledThisDrain_.clear();
        lastPage = page;
        drainPage_ = page;

        const StrokeList strokes = host_.strokesOf(page);
        if (!strokes) {
            // Not in memory: nothing to read it against, and its stored rows stay as they are.
            queue_.clearPage(page);
            continue;
        }
        if (queue_.isWholePage(page)) {
            auto pending99 = host_.clear(page);
            co_await pending99;
            // The order matters: drainPage_ is a member and may be touched only once the service
            // is known to be alive. The page number is then taken afresh, as renumber() may have
            // changed it.
            if (!*alive) co_return;
            if (!drainPage_) continue;
            page = *drainPage_;
            // Taken only after the rows are cleared, so a clear that throws leaves the page marked
            // as whole.
            queue_.takeWholePage(page);
        }

        std::vector<InkSegment> segments = segmentPage(*strokes);

        std::set<int> liveIds;
        for (const StrokePtr& s : *strokes) {
            if (s && s->id()) liveIds.insert(*s->id());
        }
        auto pending112 = host_.dropRowsOfRemovedStrokes(page, liveIds);
        co_await pending112;
        if (!*alive) co_return;
        if (!drainPage_) continue;
        page = *drainPage_;

        auto pending117 = host_.recognisedStrokeIdsOn(page);
        std::set<int> recognised = co_await pending117;
        if (!*alive) co_return;
        if (!drainPage_) continue;
        page = *drainPage_;
        // A segment read as nothing has no stored row and would look unread on each pass; counting
        // it here keeps the drain from planning it again and again.
        recognised.insert(handledThisDrain_.begin(), handledThisDrain_.end());

        // Candidates: never-read or changed segments, the only ones worth asking the router about.
        const OrderedIds& dirty = queue_.changedOn(page);
        // Remembers where each candidate came from: if segments 1 and 3 are candidates, this is
        // {1, 3} and candidates[1] goes back to segment 3.
        std::vector<std::size_t> at;
        std::vector<InkSegment> candidates;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const InkSegment& s = segments[i];
            if (s.strokeIds.empty()) continue;
            const bool anyRead =
                std::any_of(s.strokeIds.begin(), s.strokeIds.end(), [&](int id) { return recognised.count(id); });
            const bool anyDirty =
                std::any_of(s.strokeIds.begin(), s.strokeIds.end(), [&](int id) { return dirty.contains(id); });
            if (!anyRead || anyDirty) {
                at.push_back(i);
                candidates.push_back(s);
            }
        }
        if (!candidates.empty()) {
            // The router reads glyphs with the text reader's model: have it loaded first.
            if (auto text = recognisers_.find(SegmentKind::text); text != recognisers_.end() && text->second) {
                // An own share keeps the reader alive through the await even if the service is
                // destroyed meanwhile.
                const std::shared_ptr<Recogniser> reader = text->second;
                auto preparing = reader->prepare();
                co_await preparing;
                if (!*alive) co_return;
            }
            auto pending140 = refineRoutes(std::move(candidates), *strokes, *router_);
            candidates = co_await pending140;
            if (!*alive) co_return;
            auto text = recognisers_.find(SegmentKind::text);
            if (text != recognisers_.end()) {
                // With another kind of text reader there is no script classifier to ask, and the
                // routed kinds stand.
                if (auto* script = dynamic_cast<ScriptTextRecogniser*>(text->second.get())) {
                    auto pending145 = nonLatinIsText(std::move(candidates), strokes, *script);
                    candidates = co_await pending145;
                    if (!*alive) co_return;
                }
            }
            // Relies on both routing steps keeping the order of the candidates. It must come
            // before planning, which leaves out segments now routed to diagram.
            for (std::size_t k = 0; k < candidates.size() && k < at.size(); ++k) segments[at[k]] = candidates[k];
            if (!drainPage_) continue;
            page = *drainPage_;
        }

        std::vector<InkSegment> planned;
        for (const PlanEntry& e : queue_.planWithReasons(page, segments, recognised)) {
            if (e.outcome == PlanOutcome::planned) planned.push_back(e.segment);
        }
        if (planned.empty()) {
            // Without ids the page goes with all its marks. Marks on diagram strokes, which are
            // not planned, would otherwise keep it pending and the loop turning.
            queue_.clearPage(page);
            continue;
        }

        auto pending164 = recognise(planned, strokes);
        std::vector<SegmentResult> results = co_await pending164;
        if (!*alive) co_return;
        if (!drainPage_) continue;
        page = *drainPage_;

        if (!results.empty()) {
            // Stored before onRecognised_ is called, so the rows are written when the listener
            // hears of the page.
            auto pending171 = host_.storeResults(page, versionText(results), results);
            const int rows = co_await pending171;
            if (!*alive) co_return;
            // Which page and how much, never what was written.
            Log::i(
                QStringLiteral("Recognition"), QStringLiteral("page read"),
                nlohmann::ordered_json{{"page", drainPage_.value_or(page)}, {"rows", rows}, {"read", results.size()}});
            refineTierFrom(results);
            if (drainPage_) onRecognised_(*drainPage_);
            // Checked again because the callback may itself have led to a renumber() or reset().
            if (!drainPage_) continue;
            page = *drainPage_;
        }

        std::vector<int> handled;
        // Taken from planned and not from results, so segments that failed or gave no text count
        // as handled too.
        for (const InkSegment& s : planned) handled.insert(handled.end(), s.strokeIds.begin(), s.strokeIds.end());
        // Below the cap the page leaves the queue unless other ids remain, such as strokes marked
        // during the reading. Exactly at the cap counts as full: 8 of 8 lead to another round,
        // which clears the page if it finds nothing to read.
        if (int(planned.size()) < queue_.policy().maxSegmentsPerPass) {
            queue_.clearPage(page, handled);
            handledThisDrain_.clear();
        } else {
            // A full pass: what it read leaves the dirty set and counts as read for the rest of this
            // drain, so the next pass takes up the segments the cap left over.
            queue_.markHandled(page, handled);
            handledThisDrain_.insert(handled.begin(), handled.end());
        }
        // The number may have changed during the pass; without this a renumbered page would look
        // like a new one and lose its handled ids.
        lastPage = page;
    }
}

// Reads in batches of the policy's concurrency: 5 segments at 2 run as 2, 2 and 1. Results keep
// the planned order, but there may be fewer of them, as segments without a reading are left out.
QCoro::Task<std::vector<SegmentResult>> RecognitionService::recognise(std::vector<InkSegment> planned,
                                                                      StrokeList strokes) {
    std::vector<SegmentResult> results;
    const std::shared_ptr<bool> alive = alive_;
    std::size_t next = 0;
    while (next < planned.size()) {
        // At least 1, because an empty batch would never move next forward. The policy is looked
        // up for each batch.
        const std::size_t batch = std::size_t(std::max(1, queue_.policy().concurrency));
        std::vector<QCoro::Task<std::optional<SegmentResult>>> running;
        const std::size_t end = std::min(planned.size(), next + batch);
        // A QCoro task starts running when it is created, so the whole batch is under way before
        // the first one is awaited.
        for (std::size_t i = next; i < end; ++i) running.push_back(one(planned[i], strokes));
        for (auto& task : running) {
            std::optional<SegmentResult> r = co_await task;
            if (r) results.push_back(std::move(*r));
        }
        // Checked before the next batch uses queue_; the caller makes its own check when it
        // resumes.
        if (!*alive) co_return results;
        next = end;
    }
    co_return results;
}

// Exceptions derived from std::exception end here, so one failed segment does not stop its batch
// or the drain.
QCoro::Task<std::optional<SegmentResult>> RecognitionService::one(InkSegment segment, StrokeList strokes) {
    auto it = recognisers_.find(segment.kind);
    if (it == recognisers_.end() || !it->second) co_return std::nullopt;
    const std::shared_ptr<Recogniser> recogniser = it->second;
    try {
        // The segment is copied and not moved, since the catch below still needs its kind.
        auto pending220 = recogniser->recognise(segment, strokes);
        auto result220 = co_await pending220;
        co_return result220;
    } catch (const std::exception& e) {
        debugPrint(QStringLiteral("[recognition] ") + segmentKindName(segment.kind) + QStringLiteral(" failed: ") +
                   errorText(e));
    }
    co_return std::nullopt;
}

void RecognitionService::refineTierFrom(const std::vector<SegmentResult>& results) {
    for (const SegmentResult& r : results) {
        if (r.pointCount <= 0) continue;
        // Milliseconds per point: 90000 microseconds over 60 points give 1.5.
        const double speed = double(r.elapsed.count()) / 1000.0 / double(r.pointCount);
        if (r.pointCount >= 30) speedSamples_.push_back(speed);
    }
    // No change of tier before the fifth sample; samples gather across calls.
    if (speedSamples_.size() <= 4) return;
    std::vector<double> sorted = speedSamples_;
    std::sort(sorted.begin(), sorted.end());
    // The middle one of 5, and the upper of the two middle ones for an even count: index 3 of 6.
    const double median = sorted[sorted.size() / 2];
    const DeviceTier next = refineTier(tier_, median);
    if (next != tier_) {
        tier_ = next;
        queue_.setPolicy(policyFor(next));
    }
}

} // namespace quirn::recognition
