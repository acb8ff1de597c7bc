/*
 * Turns the frames of a running recording into saves that run one at a time. begin() opens a
 * recording, noteFrame() keeps the newest command list and asks for a delayed save, and persist()
 * writes a snapshot: an insert first, updates once storeId_ is known. end() stops the timer, makes
 * a last save, waits until no save runs and only then clears the state. page_ marks a recording as
 * open, while saving_ and ending_ keep a second save or end from overlapping the first.
 */
#include "whiteboard/board_recorder.h"

#include <utility>

namespace quirn::whiteboard {

BoardRecorder::BoardRecorder(BoardStore store, Clock& clock) : store_(std::move(store)), clock_(clock) {}

// persist() holds its own copy of this pointer and reads the flag after each store write, so it
// returns without touching members that are gone.
BoardRecorder::~BoardRecorder() {
    *alive_ = false;
}

bool BoardRecorder::begin(int page, QString title, BoardMode mode, std::optional<QString> remoteId) {
    if (page_ || ending_) return false;
    page_ = page;
    remoteId_ = remoteId && !remoteId->isEmpty() ? remoteId : std::nullopt;
    pageGone_ = false;
    times_.clear();
    storeId_.reset();
    commands_ = emptyDrawCmdList();
    startedAt_ = boardInstantFromMs(clock_.wallMs());
    title_ = std::move(title);
    mode_ = mode;
    return true;
}

void BoardRecorder::renumberPage(std::optional<int> page) {
    if (!page_ || pageGone_) return;
    if (page) {
        page_ = *page;
        return;
    }
    // page_ stays set so that end() still has a recording to finish; this flag alone stops later
    // frames and saves.
    pageGone_ = true;
    saveTimer_.reset();
}

void BoardRecorder::noteFrame(double ms, const DrawCmdList& commands) {
    if (!page_ || ending_ || pageGone_) return;
    // snapshot() dereferences commands_, so a null list is replaced by the empty one.
    commands_ = commands ? commands : emptyDrawCmdList();
    if (times_.note(ms, commands_->size())) scheduleSave();
}

void BoardRecorder::noteRemoteId(const QString& id) {
    if (id.isEmpty() || remoteId_ == id) return;
    remoteId_ = id;
    scheduleSave();
}

void BoardRecorder::scheduleSave() {
    if (!page_ || pageGone_) return;
    saveTimer_ = clock_.after(kSaveDelayMs, [this] { persist(); });
}

std::optional<BoardSession> BoardRecorder::snapshot() const {
    // An empty board gives nothing, so no row is inserted before the first command is drawn.
    if (!page_ || commands_->empty()) return std::nullopt;
    BoardSession s;
    s.id = storeId_;
    s.mode = mode_;
    s.startedAt = startedAt_;
    s.title = title_;
    s.cmds = std::make_shared<const std::vector<TimedCmd>>(pairCommandsWithTimings(*commands_, times_.times()));
    s.remoteId = remoteId_;
    return s;
}

QCoro::Task<void> BoardRecorder::persist() {
    // One save at a time: a save asked for meanwhile runs after it, with the store id it got.
    if (saving_) {
        saveAgain_ = true;
        co_return;
    }
    saving_ = true;
    auto alive = alive_;
    do {
        saveAgain_ = false;
        const auto snap = snapshot();
        if (!page_ || !snap || pageGone_) break;
        const int page = *page_;
        std::string json;
        try {
            json = snap->encode();
        } catch (const std::exception& e) {
            if (log)
                log(std::string("[board] could not save the session on page ") + std::to_string(page) + ": " +
                    e.what());
            break;
        }
        const double now = static_cast<double>(clock_.wallMs());
        try {
            if (!storeId_) {
                const int64_t id = co_await store_.insert(page, json, now);
                if (!*alive) co_return;
                // The next round of the loop sees this id and updates the row. A failed insert
                // leaves it empty, so the next save inserts again.
                storeId_ = id;
            } else {
                co_await store_.update(*storeId_, json, now);
                if (!*alive) co_return;
            }
            // The page may have moved, or gone, while the write was on its way.
            if (onSaved && !pageGone_) onSaved(*page_, snap->copyWith(storeId_));
        } catch (const std::exception& e) {
            if (!*alive) co_return;
            if (log)
                log(std::string("[board] could not save the session on page ") + std::to_string(page) + ": " +
                    e.what());
        }
    } while (saveAgain_);
    saving_ = false;
    // The list is taken out first, so a resumed coroutine can add to idleWaiters_ without
    // disturbing this loop.
    for (auto waiter : std::exchange(idleWaiters_, {})) waiter.resume();
}

QCoro::Task<void> BoardRecorder::end() {
    if (ending_) {
        co_await EndAwaiter{this};
        co_return;
    }
    if (!page_) co_return;
    // Set before the first co_await: from here noteFrame() drops frames and begin() refuses.
    ending_ = true;
    saveTimer_.reset();
    auto alive = alive_;
    // The board as it stood when the whiteboard stopped, after any save already on its way.
    co_await persist();
    // A save was in flight: persist() only marked it to run again; wait until it finished.
    co_await IdleAwaiter{this};
    if (!*alive) co_return;
    if (log) log("[board] recorded " + std::to_string(times_.size()) + " commands on page " + std::to_string(*page_));
    page_.reset();
    pageGone_ = false;
    times_.clear();
    storeId_.reset();
    title_.clear();
    remoteId_.reset();
    commands_ = emptyDrawCmdList();
    // Cleared before the waiters resume, so one of them can begin() a new recording at once.
    ending_ = false;
    for (auto waiter : std::exchange(endWaiters_, {})) waiter.resume();
}

} // namespace quirn::whiteboard
