/*
 * Runs the slide change as a chain of one-shot clock timers: the display timer calls advance(),
 * which fades out, swaps the slide, fades in and only then sets the next display timer. Both fades
 * go through fadeTo(), whose continuation starts the next step. Opacity is not pushed to anyone;
 * it is worked out from the clock whenever opacity() is called, so a view has to keep asking while
 * fading() is true.
 */
#include "account/login_carousel.h"

#include <algorithm>
#include <cmath>

namespace quirn {

const std::array<LoginSlide, LoginCarousel::kSlideCount>& LoginCarousel::slides() {
    // The entries must number exactly kSlideCount: one more does not compile, one fewer leaves a
    // last slide with a null asset and no display time.
    static const std::array<LoginSlide, kSlideCount> all{{
        {"assets/loaders/math-teacher-near-the-blackboard.lottie", QStringLiteral("Your AI Maths & Science Tutor"),
         QString::fromUtf8("Ask any question and Brio explains it step-by-step \u2014 in a clear, friendly voice."),
         5500},
        {"assets/loaders/student-doing-homework-at-desk.lottie", QStringLiteral("Practice with Instant Feedback"),
         QString::fromUtf8("Write your answers in the notebook \u2014 Brio reads your work and helps you improve."),
         5000},
        {"assets/loaders/school-science-project.lottie", QStringLiteral("Explore Science Together"),
         QString::fromUtf8(
             "From forces and circuits to cells and chemistry \u2014 concepts come alive on the whiteboard."),
         5000},
        {"assets/loaders/graphic-designer-s-workspace.lottie", QStringLiteral("Animated Whiteboard Explanations"),
         QStringLiteral("Brio draws diagrams and writes equations in real time as it teaches."), 6700},
        {"assets/loaders/collaborative-file-organization.lottie", QStringLiteral("Your Notes, Your Canvas"),
         QStringLiteral("Write, draw, and organise your work across unlimited pages."), 5000},
        {"assets/loaders/waiting-for-upload-or-download.lottie", QStringLiteral("Learn at Your Own Pace"),
         QString::fromUtf8("Pause, rewind, and ask again \u2014 your session always goes at your speed."), 6000},
        {"assets/loaders/page-is-under-construction.lottie", QStringLiteral("Always Getting Better"),
         QString::fromUtf8("New topics, animations, and features added regularly \u2014 just for you."), 4500},
    }};
    return all;
}

// A running fade: from where the opacity stood to the target, at the full run's pace, so a fade
// that starts half-way takes half the time.
struct LoginCarousel::Fade {
    double from = 1, to = 1;
    qint64 startMs = 0, durationMs = 0;
    std::unique_ptr<TimerHandle> done;
};

LoginCarousel::LoginCarousel(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    scheduleNext();
}

LoginCarousel::~LoginCarousel() = default;

double LoginCarousel::opacity() const {
    if (!fade_) return resting_;
    // A fade to the opacity already reached lasts 0 ms; this keeps it out of the division below.
    if (fade_->durationMs <= 0) return fade_->to;
    // Linear in time: 100 ms into a 400 ms fade from 1 to 0, t is 0.25 and the opacity 0.75.
    const double t = std::clamp(double(clock_.monotonicMs() - fade_->startMs) / double(fade_->durationMs), 0.0, 1.0);
    return fade_->from + (fade_->to - fade_->from) * t;
}

void LoginCarousel::scheduleNext() {
    slideTimer_.reset();
    // Takes the time of the slide at index_, so the index has to be changed before this runs.
    slideTimer_ = clock_.after(slide().showMs, [this] { advance(); });
}

void LoginCarousel::advance() {
    fadeTo(0, [this] {
        showSlide((index_ + 1) % kSlideCount);
        fadeTo(1, [this] { scheduleNext(); });
    });
}

void LoginCarousel::jumpTo(int i) {
    if (i == index_ || i < 0 || i >= kSlideCount) return;
    // Without this the old slide's timer could fire during the jump, and its advance() would
    // replace the jump's fade.
    slideTimer_.reset();
    fadeTo(0, [this, i] {
        showSlide(i);
        fadeTo(1, [this] { scheduleNext(); });
    });
}

void LoginCarousel::showSlide(int i) {
    // Set before the signal, because listeners read index() and slide() from inside it.
    index_ = i;
    emit slideChanged(i);
}

void LoginCarousel::fadeTo(double target, std::function<void()> then) {
    // Read while the old fade is still in place, so a replaced fade hands over its present value
    // and the opacity does not leap.
    const double from = opacity();
    // Replacing the fade drops its timer, and with it the steps that waited on it.
    auto fade = std::make_unique<Fade>();
    fade->from = from;
    fade->to = target;
    fade->startMs = clock_.monotonicMs();
    // From 0.25 down to 0 this gives 100 ms, from 1 down to 0 the full 400.
    fade->durationMs = qint64(std::llround(std::abs(target - from) * kFadeMs));
    // The clock runs a copy of the step, so ending the fade inside it is safe.
    fade->done = clock_.after(fade->durationMs, [this, target, then = std::move(then)] {
        // Both settle before the next step: that step may call fadeTo(), which must find the
        // target as its starting opacity, not the finished fade.
        fade_.reset();
        resting_ = target;
        if (then) then();
    });
    fade_ = std::move(fade);
}

} // namespace quirn
