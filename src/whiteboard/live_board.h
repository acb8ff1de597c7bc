// The live whiteboard's frame loop: loads each tutor step into the engine, in order, and while the
// board animates asks a frame source for the commands at the board clock's time once per display
// frame, publishing them as a new list each time. It pauses when the scene is complete, when the
// board is collapsed, or when a frame fails, and tells listeners once more 600 ms after pausing.
// Stopping raises a generation number, so loads and frames of an older board drop out.
//
// The application state owns one and forwards its notifications; stored sessions reuse the loop
// with a frame source of their own (`start`).
#pragma once

#include "platform/clock.h"
#include "platform/frame_ticker.h"
#include "whiteboard/board_session.h"
#include "whiteboard/wbc_engine.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quirn::whiteboard {

class LiveBoard {
public:
    using FrameSource = std::function<DrawCmds(double ms)>;
    using DoneTest = std::function<bool(double ms)>;
    struct Hooks {
        std::function<void()> notify;                // listeners should look again
        std::function<void(double ms)> frameShown;   // after each frame (the recorder's note)
        std::function<void()> firstStep;             // a connection's first step begins (start recording)
        std::function<void(const std::string&)> log; // failures worth a debug line
    };

    LiveBoard(WbcEngine& engine, Hooks hooks, Clock& clock = Clock::instance());
    ~LiveBoard();

    // One whiteboard step. The first step of a board loads the packaged runtime and starts the
    // loop; later steps add their chunk and resume it. After a failed first step, the next step
    // that loads (trying the runtime again when that was what failed) starts the loop. Throws what
    // the engine threw; a stop during the wait leaves the step unloaded.
    QCoro::Task<void> loadStep(QByteArray chunk, QString shaping);
    // Restarts the board clock at 0 and runs the loop with these callbacks.
    void start(FrameSource source, DoneTest done);
    // Plays a stored session: a lecture with commands replays in real time and the loop stops
    // 400 ms after its last command; any other session shows whole at once.
    void playSession(const BoardSession& session);
    void resume();
    void pause();
    // Clears the board and forgets the loop; loads still waiting drop out.
    void stop();
    void setCollapsed(bool collapsed);

    const DrawCmdList& commands() const { return commands_; }
    bool isRunning() const { return ticker_ && ticker_->isRunning(); }
    // A frame was produced in the last 600 ms.
    bool isDrawing() const;
    int generation() const { return generation_; }
    bool started() const { return started_; }
    qint64 boardMs() const;
    // The board time at which the step loaded last begins: the length of the scene before it.
    double lastStepStartMs() const { return lastStepStartMs_; }

    static constexpr qint64 kSettleMs = 600;

private:
    void tick();

    WbcEngine& engine_;
    Hooks hooks_;
    Clock& clock_;
    DrawCmdList commands_ = emptyDrawCmdList();
    FrameSource source_;
    DoneTest done_;
    bool armed_ = false;
    bool collapsed_ = false;
    bool started_ = false;
    int generation_ = 0;
    qint64 clockStart_ = 0;
    double lastStepStartMs_ = 0;
    double lastTickMs_ = 0; // the board time of the last frame drawn
    std::optional<qint64> lastFrameAt_;
    std::unique_ptr<FrameTicker> ticker_;
    std::unique_ptr<TimerHandle> settle_;
};

} // namespace quirn::whiteboard
