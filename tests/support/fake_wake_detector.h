#pragma once
// A wake-word detector whose answers a test scripts and can hold back: it records what it was
// asked, and a call waits while its Gate is shut.
#include "tutor/wake_detector.h"

#include <QtCore/QStringList>

#include <coroutine>
#include <deque>
#include <stdexcept>
#include <vector>

namespace quirn::test {

// Holds a detector call until released.
struct Gate {
    bool open = false;
    std::vector<std::coroutine_handle<>> waiting;
    void release() {
        open = true;
        auto w = std::move(waiting);
        waiting.clear();
        for (auto h : w) h.resume();
    }
};
struct GateWait {
    Gate* gate;
    bool await_ready() const noexcept { return !gate || gate->open; }
    void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
    void await_resume() const noexcept {}
};

// What the test's detector was asked and what it answers; outlives the detector the listener owns.
struct DetectorScript {
    QStringList calls;
    Gate* loadGate = nullptr;
    Gate* pushGate = nullptr;
    bool failLoad = false;
    std::deque<QList<native::WakeTrigger>> replies; // one per push; none: no triggers
    native::WakeCounters counters{};
    QList<double> trace; // handed out at each take
    std::vector<qsizetype> pushed;
};

class ScriptedDetector final : public WakeDetector {
public:
    explicit ScriptedDetector(DetectorScript& s) : s_(s) {}
    QCoro::Task<native::WakeConfig> defaultConfig() override {
        s_.calls << QStringLiteral("config");
        native::WakeConfig c{};
        c.threshold = 0.6;
        c.windowedOnly = true;
        co_return c;
    }
    QCoro::Task<void> load(QByteArray, QByteArray, native::WakeConfig) override {
        s_.calls << QStringLiteral("load");
        co_await GateWait{s_.loadGate};
        if (s_.failLoad) throw std::runtime_error("bad model");
    }
    QCoro::Task<void> reset() override {
        s_.calls << QStringLiteral("reset");
        co_return;
    }
    QCoro::Task<QList<native::WakeTrigger>> push(QList<double> samples) override {
        s_.calls << QStringLiteral("push");
        s_.pushed.push_back(samples.size());
        co_await GateWait{s_.pushGate};
        if (s_.replies.empty()) co_return QList<native::WakeTrigger>{};
        QList<native::WakeTrigger> r = s_.replies.front();
        s_.replies.pop_front();
        co_return r;
    }
    QCoro::Task<native::WakeCounters> counters() override {
        s_.calls << QStringLiteral("counters");
        native::WakeCounters c = s_.counters;
        co_return c;
    }
    QCoro::Task<void> setTrace(bool on) override {
        s_.calls << (on ? QStringLiteral("trace on") : QStringLiteral("trace off"));
        co_return;
    }
    QCoro::Task<QList<double>> takeTrace() override {
        // A copy by hand: GCC 12 moves from a member named in co_return.
        QList<double> taken = s_.trace;
        co_return taken;
    }
    QCoro::Task<void> unload() override {
        s_.calls << QStringLiteral("unload");
        co_return;
    }

private:
    DetectorScript& s_;
};

} // namespace quirn::test
