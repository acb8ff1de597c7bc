#include "whiteboard/live_board.h"

#include <algorithm>
#include <cmath>

namespace quirn::whiteboard {

LiveBoard::LiveBoard(WbcEngine& engine, Hooks hooks, Clock& clock)
    : engine_(engine), hooks_(std::move(hooks)), clock_(clock) {}

LiveBoard::~LiveBoard() = default;

qint64 LiveBoard::boardMs() const {
    return clock_.monotonicMs() - clockStart_;
}

bool LiveBoard::isDrawing() const {
    return lastFrameAt_ && clock_.monotonicMs() - *lastFrameAt_ < kSettleMs;
}

QCoro::Task<void> LiveBoard::loadStep(QByteArray chunk, QString shaping) {
    const int g = generation_;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(chunk.constData()),
                                         static_cast<size_t>(chunk.size()));
    const std::string shapingText = shaping.toStdString();
    if (!started_) {
        started_ = true;
        if (hooks_.firstStep) hooks_.firstStep();
        engine_.unload();
    }
    // The first step, or a later one after the runtime failed to load: load it (again).
    if (!engine_.isLoaded()) {
        co_await engine_.loadFromAssets();
        if (generation_ != g) co_return; // the board was stopped while the runtime loaded
    }
    engine_.addShaping(shapingText);
    // The scene so far ends where this step begins.
    const double sceneEnd = engine_.duration().value_or(0) * 1000;
    lastStepStartMs_ = sceneEnd;
    engine_.loadChunkBytes(bytes);
    if (armed_ && source_ && done_) {
        // The board's time is the scene's: a step that comes once the board has finished drawing
        // (the tutor was quiet a while) is drawn from where the scene ended, not shown whole at
        // once because the clock ran on meanwhile. Never behind a frame already drawn.
        const double reached = std::max(sceneEnd, lastTickMs_);
        if (double(boardMs()) > reached) clockStart_ = clock_.monotonicMs() - qint64(std::ceil(reached));
        resume();
        co_return;
    }
    // This step is the first that loaded: its frames come from the engine of this generation.
    start([this, g](double ms) { return generation_ == g ? engine_.frame(ms) : DrawCmds{}; },
          [this, g](double ms) { return generation_ != g || engine_.isComplete(ms); });
}

void LiveBoard::start(FrameSource source, DoneTest done) {
    clockStart_ = clock_.monotonicMs();
    lastTickMs_ = 0;
    armed_ = true;
    source_ = std::move(source);
    done_ = std::move(done);
    resume();
}

void LiveBoard::playSession(const BoardSession& session) {
    stop();
    if (session.mode != BoardMode::lecture || session.isEmpty()) {
        commands_ = session.drawCmds();
        if (hooks_.notify) hooks_.notify();
        return;
    }
    const double end = static_cast<double>(session.length()) + 400;
    start([session](double ms) { return *session.commandsAt(ms); }, [end](double ms) { return ms >= end; });
}

void LiveBoard::resume() {
    if (isRunning() || !source_ || !done_ || !armed_ || collapsed_) return;
    if (!ticker_) ticker_ = std::make_unique<FrameTicker>([this] { tick(); }, clock_);
    ticker_->start();
}

void LiveBoard::pause() {
    if (ticker_) ticker_->stop();
    settle_ = clock_.after(kSettleMs, [this] {
        if (hooks_.notify) hooks_.notify();
    });
}

void LiveBoard::tick() {
    if (!source_ || !done_) return pause();
    const double ms = static_cast<double>(boardMs());
    lastTickMs_ = ms;
    bool done = false;
    try {
        commands_ = makeDrawCmdList(source_(ms));
        lastFrameAt_ = clock_.monotonicMs();
        if (hooks_.frameShown) hooks_.frameShown(ms);
        if (hooks_.notify) hooks_.notify();
        done = done_(ms);
    } catch (const std::exception& e) {
        // The board keeps what it showed; the next step resumes the loop.
        if (hooks_.log) hooks_.log(std::string("[Brio] board frame failed: ") + e.what());
        done = true;
    }
    if (done) pause();
}

void LiveBoard::stop() {
    ++generation_;
    if (ticker_) ticker_->stop();
    source_ = nullptr;
    done_ = nullptr;
    commands_ = emptyDrawCmdList();
    armed_ = false;
    lastFrameAt_.reset();
    settle_.reset();
    started_ = false;
    engine_.unload();
}

void LiveBoard::setCollapsed(bool collapsed) {
    collapsed_ = collapsed;
    if (collapsed_)
        pause();
    else
        resume();
}

} // namespace quirn::whiteboard
