// The papers window over 2,000 listed papers (goal: a refresh under 3 ms): a notification that
// changes nothing it shows, and a full rebuild after the exam chosen changes.
#include "desk/papers_overlay.h"
#include "state/app_state.h"
#include "state/app_state_papers.h"
#include "support/fake_services/fake_services.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

// Holds a filled papers window over made-up data, already refreshed once before any timing starts.
// The two benchmarks then time further refreshes of it, one with nothing altered and one after
// picking another exam, and both report its build count beside the time.
struct Window {
    quirn::test::FakeSecureStorage secure;
    quirn::AppState state{secure};
    // Declared last so that it is destroyed first, while the state it was built on still exists.
    std::unique_ptr<quirn::PapersOverlay> overlay;

    Window() {
        std::vector<quirn::CadraPaper> papers;
        const char* exams[] = {"NEET", "JEE", "CBSE", "ICSE"};
        for (int i = 0; i < 2000; ++i) {
            quirn::CadraPaper p;
            p.id = i + 1;
            // Exam and subject both follow from i, so a subject falls under one exam only: i = 17
            // gives JEE, Subject 5, 2017.
            p.exam = QString::fromLatin1(exams[i % 4]);
            p.subject = QStringLiteral("Subject %1").arg(i % 12);
            p.year = 2000 + i % 25;
            papers.push_back(std::move(p));
        }
        state.papers().papers = std::move(papers);
        state.papers().print = [](const QString&) {};
        overlay = std::make_unique<quirn::PapersOverlay>(
            quirn::resolvePalette(quirn::Brightness::light, quirn::ThemeAccent::marigold), state,
            quirn::PapersOverlay::Actions{});
        overlay->resize(1000, 800);
        overlay->refreshNow();
    }
};

void BM_PapersRefreshUnchanged(benchmark::State& bench) {
    Window w;
    for (auto _ : bench) w.overlay->refreshNow();
    bench.counters["builds"] = w.overlay->bodyBuilds();
}
BENCHMARK(BM_PapersRefreshUnchanged)->Unit(benchmark::kMicrosecond);

void BM_PapersRebuild(benchmark::State& bench) {
    Window w;
    int i = 0;
    const QString exams[] = {QStringLiteral("NEET"), QStringLiteral("JEE")};
    for (auto _ : bench) {
        // Alternates the two exams, so each pass picks a different one from the pass before.
        w.overlay->selectExam(exams[i++ % 2]);
        w.overlay->refreshNow(); // what the turn after a tap does
    }
    bench.counters["builds"] = w.overlay->bodyBuilds();
}
BENCHMARK(BM_PapersRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
