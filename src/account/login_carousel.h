#pragma once
// The sign-in page's carousel: which of the seven feature slides shows and how far it has faded,
// on the injectable clock. A slide stays fully shown for its own display time, then fades out
// (400 ms), the next one comes in and fades in (400 ms). A tap on a dot jumps there the same way.
//
// A fade started while another runs replaces it: the steps that waited for the replaced fade never
// run, so a jump during an automatic change wins and at most one slide timer is pending.
#include "platform/clock.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <array>
#include <functional>
#include <memory>

namespace quirn {

struct LoginSlide {
    const char* asset; // packaged ".lottie" archive
    QString title;
    QString body;
    int showMs;
};

class LoginCarousel : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlideCount = 7;
    static constexpr int kFadeMs = 400;
    static const std::array<LoginSlide, kSlideCount>& slides();

    // Starts on slide 0, fully shown, with its display timer running.
    explicit LoginCarousel(Clock& clock = Clock::instance(), QObject* parent = nullptr);
    ~LoginCarousel() override;

    int index() const { return index_; }
    const LoginSlide& slide() const { return slides()[size_t(index_)]; }
    // 0 (hidden) to 1 (shown), now.
    double opacity() const;
    bool fading() const { return fade_ != nullptr; }
    bool timerPending() const { return slideTimer_ && slideTimer_->active(); }

    // Nothing at all when `i` is the current slide.
    void jumpTo(int i);

signals:
    // The slide changed (while faded out).
    void slideChanged(int index);

private:
    struct Fade;
    void scheduleNext();
    void advance();
    void showSlide(int i);
    void fadeTo(double target, std::function<void()> then);

    Clock& clock_;
    int index_ = 0;
    double resting_ = 1.0; // the opacity while no fade runs
    std::unique_ptr<Fade> fade_;
    std::unique_ptr<TimerHandle> slideTimer_;
};

} // namespace quirn
