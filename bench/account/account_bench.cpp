// The account screens' hot paths, each against its goal:
// - a sign-in carousel frame at 1280 x 800 with a new animation frame each time: under 6 ms;
// - the preferences window rebuilt on an app-state notification: under 3 ms (also timed with the
//   window drawn after);
// - the todos window with 500 todos rebuilt: under 12 ms (also timed with the window drawn after).
// The rebuilds are measured up to what the window shows next (not its first paint). Each also runs its
// baseline beside it: a frame that reuses the drawn animation frame, and the todos window with an
// empty list, so the figures read as ratios too.
#include "account/login_page.h"
#include "account/todos_overlay.h"
#include "desk/preferences_overlay.h"
#include "state/app_state.h"
#include "state/app_state_todos.h"
#include "support/fake_services/fake_services.h"
#include "theme/mock_palette.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

namespace {

using namespace quirn;

// Time moves only when the benchmark says so; timers never fire, so the carousel rests on slide 1.
class ManualClock final : public Clock {
public:
    qint64 now = 0;
    qint64 monotonicMs() const override { return now; }
    qint64 wallMs() const override { return 1'700'000'000'000 + now; }
    std::unique_ptr<TimerHandle> schedule(qint64, TimerRepeat, std::function<void()>) override {
        struct Idle final : TimerHandle {
            void cancel() override {}
            bool active() const override { return true; }
        };
        return std::make_unique<Idle>();
    }
};

void carouselFrame(benchmark::State& st, qint64 stepMs) {
    test::FakeSecureStorage secure;
    AppState state(secure);
    ManualClock clock;
    LoginPage page(
        state, [] {}, nullptr, clock);
    page.resize(1280, 800);
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    page.render(&frame);
    if (!page.animationLoaded()) st.SkipWithError("the slide animation could not be read");
    for (auto _ : st) {
        clock.now += stepMs;
        page.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// A new animation frame every time (34 ms at 30 frames a second).
void BM_CarouselFrame1280x800(benchmark::State& st) {
    carouselFrame(st, 34);
}
BENCHMARK(BM_CarouselFrame1280x800)->Unit(benchmark::kMillisecond);

// The baseline: the same frame again, the animation picture reused.
void BM_CarouselFrameReused1280x800(benchmark::State& st) {
    carouselFrame(st, 0);
}
BENCHMARK(BM_CarouselFrameReused1280x800)->Unit(benchmark::kMillisecond);

void preferencesRebuilt(benchmark::State& st, bool drawn) {
    test::FakeSecureStorage secure;
    AppState state(secure);
    QWidget window;
    window.resize(1280, 800);
    auto* prefs = new PreferencesOverlay(
        MockPalette::lightBase(), state, [] {}, [] {}, {}, &window);
    prefs->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : st) {
        state.notifyListeners(); // the window rebuilds on the notification itself
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // and the old body goes
        if (drawn) {
            prefs->render(&frame);
            benchmark::DoNotOptimize(frame.constBits());
        }
    }
    st.counters["rebuilds"] = prefs->rebuildCount();
}

void BM_PreferencesRebuiltOnANotification(benchmark::State& st) {
    preferencesRebuilt(st, false);
}
BENCHMARK(BM_PreferencesRebuiltOnANotification)->Unit(benchmark::kMillisecond);

// The same, with the whole window drawn after each notification (its glass and the rows in view).
void BM_PreferencesRebuiltAndDrawn(benchmark::State& st) {
    preferencesRebuilt(st, true);
}
BENCHMARK(BM_PreferencesRebuiltAndDrawn)->Unit(benchmark::kMillisecond);

void todosRebuilt(benchmark::State& st, int count, bool drawn = false) {
    test::FakeSecureStorage secure;
    AppState state(secure);
    for (int i = 0; i < count; ++i) state.todos().addTodo(QStringLiteral("revise chapter %1").arg(i));
    QWidget window;
    window.resize(1280, 800);
    auto* todos = new TodosOverlay(MockPalette::lightBase(), state, {}, {}, {}, {}, &window);
    todos->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : st) {
        todos->rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old list goes
        if (drawn) {
            todos->render(&frame);
            benchmark::DoNotOptimize(frame.constBits());
        }
    }
}

void BM_TodosWindowWith500Rebuilt(benchmark::State& st) {
    todosRebuilt(st, 500);
}
BENCHMARK(BM_TodosWindowWith500Rebuilt)->Unit(benchmark::kMillisecond);

// The same, with the window drawn after each rebuild (its glass and the rows in view).
void BM_TodosWindowWith500RebuiltAndDrawn(benchmark::State& st) {
    todosRebuilt(st, 500, true);
}
BENCHMARK(BM_TodosWindowWith500RebuiltAndDrawn)->Unit(benchmark::kMillisecond);

void BM_TodosWindowEmptyRebuiltAndDrawn(benchmark::State& st) {
    todosRebuilt(st, 0, true);
}
BENCHMARK(BM_TodosWindowEmptyRebuiltAndDrawn)->Unit(benchmark::kMillisecond);

void BM_TodosWindowEmptyRebuilt(benchmark::State& st) {
    todosRebuilt(st, 0);
}
BENCHMARK(BM_TodosWindowEmptyRebuilt)->Unit(benchmark::kMillisecond);

} // namespace
