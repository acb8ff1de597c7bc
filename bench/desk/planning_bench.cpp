// The planning windows' hot paths, each against its goal: a syllabus of 8 × 60 topics after a
// level tap (3 ms), a 600-topic coverage map built and painted (4 ms), 1,000 library courses
// re-filtered (2 ms), 20 goals refreshed (2 ms), and how long reading a 20 MB file holds up the
// UI thread (4 ms; the read itself runs on a worker).
#include "desk/planning/catalog_overlay.h"
#include "desk/planning/coverage_map.h"
#include "desk/planning/goals_overlay.h"
#include "desk/planning/syllabus_overlay.h"
#include "platform/files.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "support/fake_services/fake_services.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <functional>

using namespace quirn;

namespace {

PalettePtr light() {
    return resolvePalette(Brightness::light, ThemeAccent::marigold);
}

struct State {
    test::FakeSecureStorage secure;
    AppState state{secure};
    State() {
        state.cadra().print = [](const QString&) {};
    }
};

void BM_SyllabusTapOf480Topics(benchmark::State& bench) {
    QStandardPaths::setTestModeEnabled(true);
    State s;
    CadraSyllabus syl;
    syl.courseId = 5;
    qint64 id = 1;
    for (int i = 0; i < 8; ++i) {
        CadraSubject sub;
        sub.title = QStringLiteral("Subject %1").arg(i);
        for (int t = 0; t < 60; ++t) sub.topics.push_back({id++, QStringLiteral("Topic %1").arg(t), t % 2 == 0});
        syl.subjects.push_back(sub);
    }
    s.state.cadra().syllabus = syl;
    SyllabusOverlay window(light(), s.state, {});
    window.resize(2000, 1200);
    window.setMarking(true);
    window.refreshNow();
    qint64 topic = 1;
    for (auto _ : bench) {
        window.tapLevel(topic, DeclaredLevel::solid);
        window.refreshNow(); // what the next turn does
        topic = topic % 480 + 1;
    }
    bench.counters["builds"] = window.bodyBuilds();
}
BENCHMARK(BM_SyllabusTapOf480Topics)->Unit(benchmark::kMicrosecond);

void BM_CoverageMapOf600TopicsBuildAndPaint(benchmark::State& bench) {
    std::vector<MapSubject> subjects;
    std::map<qint64, CadraMastery> mastery;
    qint64 id = 1;
    for (int i = 0; i < 6; ++i) {
        MapSubject s{QStringLiteral("Subject %1").arg(i), {}};
        for (int t = 0; t < 100; ++t, ++id) {
            s.topics.push_back({id, QStringLiteral("Topic %1").arg(id)});
            CadraMastery m;
            m.topicId = id;
            m.coverage = id % 4 == 0 ? 0 : 1;
            m.retention = double(id % 10) / 10.0;
            mastery[id] = m;
        }
        subjects.push_back(std::move(s));
    }
    QImage canvas(640, 2400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        CoverageMap map(light(), subjects, mastery, {}, {});
        map.resize(640, map.heightForWidth(640));
        QPainter p(&canvas);
        map.render(&p);
    }
}
BENCHMARK(BM_CoverageMapOf600TopicsBuildAndPaint)->Unit(benchmark::kMicrosecond);

std::vector<CadraPublicCourse> library() {
    std::vector<CadraPublicCourse> out;
    const char* langs[] = {"en", "ta", "hi", "fr"};
    for (int i = 0; i < 1000; ++i) {
        CadraPublicCourse c;
        c.id = i + 1;
        c.title = QStringLiteral("Course %1").arg(i);
        c.language = QString::fromLatin1(langs[i % 4]);
        c.classLevel = QStringLiteral("Class %1").arg(6 + i % 7);
        c.subject = QStringLiteral("Subject %1").arg(i % 15);
        c.topicCount = i % 30;
        out.push_back(c);
    }
    return out;
}

void BM_CatalogRefilterOf1000Courses(benchmark::State& bench) {
    const std::vector<CadraPublicCourse> courses = library();
    const QString langs[] = {QStringLiteral("ta"), QStringLiteral("en")};
    int i = 0;
    for (auto _ : bench) {
        const CatalogFilters f{langs[i++ % 2], std::nullopt, std::nullopt};
        benchmark::DoNotOptimize(langOptions(courses));
        benchmark::DoNotOptimize(classOptions(courses, f));
        benchmark::DoNotOptimize(subjectOptions(courses, f));
        benchmark::DoNotOptimize(filteredCourses(courses, f));
    }
}
BENCHMARK(BM_CatalogRefilterOf1000Courses)->Unit(benchmark::kMicrosecond);

// The whole window after a language chip: the facets and every matching course card rebuilt.
void BM_CatalogWindowAfterALanguageTap(benchmark::State& bench) {
    State s;
    s.state.cadra().catalog = library();
    CatalogOverlay window(light(), s.state, {});
    window.resize(760, 900);
    window.refreshNow();
    const QString langs[] = {QStringLiteral("ta"), QStringLiteral("en")};
    int i = 0;
    for (auto _ : bench) {
        window.selectLang(langs[i++ % 2]);
        window.refreshNow();
    }
}
BENCHMARK(BM_CatalogWindowAfterALanguageTap)->Unit(benchmark::kMicrosecond);

struct Goals : State {
    std::unique_ptr<GoalsOverlay> window;
    Goals() {
        for (int i = 0; i < 20; ++i) {
            CadraGoal g;
            g.id = i + 1;
            g.goal = QStringLiteral("Goal %1").arg(i);
            g.isPrimary = i == 0;
            g.examDate = QStringLiteral("2027-0%1-15").arg(1 + i % 9);
            g.weekdayMins = 30 * (i % 4);
            g.weekendMins = 60;
            state.cadra().goals.push_back(g);
        }
        state.cadra().goalsLoaded = true;
        window = std::make_unique<GoalsOverlay>(
            light(), state, [] {}, [](const CadraGoal&) {});
        window->resize(760, 900);
        window->refreshNow();
    }
};

void BM_GoalsRefreshOf20Unchanged(benchmark::State& bench) {
    Goals g;
    for (auto _ : bench) g.window->refreshNow();
    bench.counters["builds"] = g.window->bodyBuilds();
}
BENCHMARK(BM_GoalsRefreshOf20Unchanged)->Unit(benchmark::kMicrosecond);

void BM_GoalsRefreshOf20Changed(benchmark::State& bench) {
    Goals g;
    int i = 0;
    for (auto _ : bench) {
        g.state.cadra().goals[0].weekdayMins = 30 * (i++ % 2);
        g.window->refreshNow();
    }
    bench.counters["builds"] = g.window->bodyBuilds();
}
BENCHMARK(BM_GoalsRefreshOf20Changed)->Unit(benchmark::kMicrosecond);

// The longest the UI thread went without turning its event loop while the ticker ran: a
// zero-interval timer notes the time at each turn. `onTurn` runs after each note.
class LoopGapTicker {
public:
    explicit LoopGapTicker(std::function<void()> onTurn = {}) : onTurn_(std::move(onTurn)) {
        tick_.setInterval(0);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            note();
            if (onTurn_) onTurn_();
        });
        gap_.start();
        tick_.start();
    }
    // Stops the ticker; the longest gap in milliseconds, the one up to now included.
    double stop() {
        tick_.stop();
        note();
        return longestMs_;
    }

private:
    void note() {
        longestMs_ = std::max(longestMs_, gap_.nsecsElapsed() / 1e6);
        gap_.restart();
    }

    std::function<void()> onTurn_;
    QTimer tick_;
    QElapsedTimer gap_;
    double longestMs_ = 0;
};

// The longest gap between turns of an idle event loop over the same time: the baseline of the
// stall below (a loaded machine stalls an idle loop too).
void BM_IdleLoopStallBaseline(benchmark::State& bench) {
    double worst = 0;
    for (auto _ : bench) {
        QEventLoop loop;
        QElapsedTimer total;
        total.start();
        LoopGapTicker ticker([&] {
            if (total.elapsed() > 40) loop.quit();
        });
        loop.exec();
        const double gapMs = ticker.stop();
        worst = std::max(worst, gapMs);
        bench.SetIterationTime(gapMs / 1000.0);
    }
    bench.counters["worst_stall_ms"] = worst;
}
BENCHMARK(BM_IdleLoopStallBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The longest the UI thread went without turning its event loop while a 20 MB file was read.
void BM_Read20MegabyteFileUiStall(benchmark::State& bench) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/big.pdf");
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(20 * 1024 * 1024, 'p'));
    }
    double worst = 0;
    for (auto _ : bench) {
        QEventLoop loop;
        bool done = false;
        LoopGapTicker ticker;
        auto reading = [&]() -> QCoro::Task<> {
            auto r = readFileBytes(path);
            const std::optional<QByteArray> bytes = co_await r;
            benchmark::DoNotOptimize(bytes);
            done = true;
            loop.quit();
        }();
        if (!done) loop.exec();
        const double gapMs = ticker.stop();
        worst = std::max(worst, gapMs);
        bench.SetIterationTime(gapMs / 1000.0);
    }
    bench.counters["worst_stall_ms"] = worst;
}
BENCHMARK(BM_Read20MegabyteFileUiStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
