#pragma once
// A number that glides to each new target over a fixed time on an ease-out curve: the chat page's
// input surface and board boxes change size with it. It reads the injectable Clock and steps once
// per display frame, so tests move it with a FakeClock instead of waiting.
#include <QtCore/QtGlobal>

#include <functional>
#include <memory>

namespace quirn {

class FrameTicker;

namespace chat {

class EasedValue {
public:
    // `onStep` runs on every frame of a glide, the last one with the value at its target.
    EasedValue(qint64 durationMs, std::function<void()> onStep);
    ~EasedValue();
    EasedValue(const EasedValue&) = delete;
    EasedValue& operator=(const EasedValue&) = delete;

    // The first target is taken at once; a later one glides there from where the value is now.
    // `animate` false jumps (a first layout, a width change).
    void setTarget(double target, bool animate = true);
    double target() const { return to_; }
    // The value at the clock's present time.
    double value() const;
    bool gliding() const;
    qint64 durationMs() const { return durationMs_; }

private:
    qint64 durationMs_;
    std::function<void()> onStep_;
    bool set_ = false;
    double from_ = 0, to_ = 0;
    qint64 startedAt_ = 0;
    std::unique_ptr<FrameTicker> ticker_;
};

// Ease-out cubic: 1 - (1 - t)^3 for t in 0..1.
double easeOutCubic(double t);

} // namespace chat
} // namespace quirn
