// Records the live board beside a notebook page as a board session: each command is stamped with
// the board time of its first frame, and the board is saved 3 s after the last new command and
// once more when the recording ends. Saves of one recording run one after another, so a save that
// comes while the first insert is still on its way updates the inserted row instead of inserting
// the board twice. The store is reached through `BoardStore` (the notebook store's operations).
#pragma once

#include "platform/clock.h"
#include "whiteboard/board_command_times.h"
#include "whiteboard/board_session.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quirn::whiteboard {

struct BoardStore {
    // Inserts a page session and gives its store id.
    std::function<QCoro::Task<int64_t>(int page, std::string json, double nowMs)> insert;
    std::function<QCoro::Task<void>(int64_t id, std::string json, double nowMs)> update;
};

class BoardRecorder {
public:
    static constexpr qint64 kSaveDelayMs = 3000;

    BoardRecorder(BoardStore store, Clock& clock = Clock::instance());
    ~BoardRecorder();

    // Starts recording `page`, in the tutor session `remoteId` (none: not known yet); refused
    // (false) while a recording runs or ends.
    bool begin(int page, QString title, BoardMode mode, std::optional<QString> remoteId = std::nullopt);
    // After every frame: stamps the commands first seen in it and re-arms the save.
    void noteFrame(double ms, const DrawCmdList& commands);
    // The tutor session's id: a recording on screen saves it within 3 s. It belongs to this
    // recording alone: the next one starts from its own.
    void noteRemoteId(const QString& id);
    // The final save; the recording is cleared once it completed. A second call while the first
    // is saving waits for it, so whoever must know the board is stored (a notebook about to
    // close) can wait however the recording was ended.
    QCoro::Task<void> end();
    bool isEnding() const { return ending_; }
    // Pages were inserted or removed before the recorded one: later saves and the saved-session
    // callback use its new number. When the page itself went (nullopt) its recording goes with it:
    // nothing more is stored, and end() finishes it as usual.
    void renumberPage(std::optional<int> page);

    bool isRecording() const { return page_.has_value(); }
    std::optional<int> page() const { return page_; }
    std::optional<int64_t> storeId() const { return storeId_; }
    const BoardCommandTimes& times() const { return times_; }
    std::optional<BoardSession> snapshot() const;

    // A saved session (with its store id) for the page's list; failures as a debug line.
    std::function<void(int page, const BoardSession& saved)> onSaved;
    std::function<void(const std::string& line)> log;

private:
    // Resumes the awaiting coroutine once no save of this recording is running.
    struct IdleAwaiter {
        BoardRecorder* recorder;
        bool await_ready() const { return !recorder->saving_; }
        void await_suspend(std::coroutine_handle<> h) { recorder->idleWaiters_.push_back(h); }
        void await_resume() const {}
    };
    // Resumes the awaiting coroutine once the running end() has finished.
    struct EndAwaiter {
        BoardRecorder* recorder;
        bool await_ready() const { return !recorder->ending_; }
        void await_suspend(std::coroutine_handle<> h) { recorder->endWaiters_.push_back(h); }
        void await_resume() const {}
    };
    QCoro::Task<void> persist();
    void scheduleSave();

    BoardStore store_;
    Clock& clock_;
    std::optional<int> page_;
    bool pageGone_ = false;
    std::optional<int64_t> storeId_;
    BoardCommandTimes times_;
    DrawCmdList commands_ = emptyDrawCmdList();
    BoardInstant startedAt_ = 0;
    QString title_;
    BoardMode mode_ = BoardMode::practice;
    std::optional<QString> remoteId_;
    std::unique_ptr<TimerHandle> saveTimer_;
    bool saving_ = false;
    bool saveAgain_ = false;
    bool ending_ = false;
    std::vector<std::coroutine_handle<>> idleWaiters_;
    std::vector<std::coroutine_handle<>> endWaiters_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn::whiteboard
