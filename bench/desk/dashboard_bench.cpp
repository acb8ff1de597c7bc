// The desk dashboard and its warm-up card.
//
// A refresh (goal: under 2 ms) with 50 notebooks, 4 goals of 5 tasks each and 30 todos, read from
// the application state as the shell reads it, the desk's loads asked for after each refresh as
// the shell asks for them, against the fake learning service once everything is held: the
// counters report the widgets created over the run (must stay 0) and the requests sent (must stay
// 0). A card-slide frame (goal: under 4 ms) moves both faces half way and paints the card.
#include "desk/dashboard_overlay.h"
#include "desk/games/warm_up_card.h"
#include "desk/notebook_labels.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_library.h"
#include "state/app_state_todos.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/wait_task.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

using namespace quirn;

namespace {

struct Desk {
    test::FakeCadra fake;
    test::FakeSecureStorage secure;
    AppState state{secure};
    std::unique_ptr<DashboardOverlay> overlay;

    Desk() {
        AppStateCadra& c = state.cadra();
        c.baseUrl = QString::fromStdString(fake.endpoint());
        c.print = [](const QString&) {};
        c.native.freshIdToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("idt-good"); };
        c.native.saveToken = [](const QString&) {};
        c.native.clearToken = [] {};
        fake.acceptedIdTokens.insert("idt-good");
        state.setUser(native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Asha"), QStringLiteral("google")});
        state.setCadraToken(QString::fromStdString(fake.mintToken(QDateTime::currentSecsSinceEpoch() + 3600)));
        loads();
        test::waitTask(c.loadGoals());
        test::waitTask(c.loadNotifications());
        test::waitTask(c.loadStudyDashboard());
        test::waitTask(c.loadGoalDashboards());

        // What the desk shows: 4 goals of 5 tasks, 50 notebooks, 30 todos.
        c.goals.clear();
        c.goalDashboards.clear();
        for (int g = 1; g <= 4; ++g) {
            CadraGoal goal;
            goal.id = g;
            goal.goal = QStringLiteral("Goal %1").arg(g);
            c.goals.push_back(goal);
            CadraStudyDashboard d;
            for (int t = 0; t < 5; ++t)
                d.today.push_back({g * 100 + t, QStringLiteral("Task %1.%2").arg(g).arg(t), "Physics"});
            c.goalDashboards[g] = d;
        }
        for (int i = 0; i < 50; ++i) {
            native::NotebookMetaDto nb;
            nb.id = QStringLiteral("nb%1").arg(i);
            nb.name = QStringLiteral("Notebook %1").arg(i);
            nb.color = 0xFF6C8EF5;
            state.library().notebooks.append(nb);
        }
        state.todos().loadTodos();
        for (int i = 0; i < 30; ++i) state.todos().addTodo(QStringLiteral("Todo %1").arg(i));

        overlay = std::make_unique<DashboardOverlay>(
            resolvePalette(Brightness::light, ThemeAccent::marigold), state,
            [this] {
                DashboardInputs in;
                in.header.displayName = state.displayName();
                in.header.isGuest = state.isGuest();
                in.header.unread = state.cadra().unreadNotifications();
                for (const native::NotebookMetaDto& nb : state.library().notebooks)
                    in.notebooks.push_back({nb.name, nb.subject, {}, monogramOf(nb.name), nb.color, [] {}, {}});
                in.goalTasks = state.cadra().todayAcrossGoals();
                in.todos = state.todos().todos();
                return in;
            },
            DashboardActions{}, [this] { loads(); });
        overlay->resize(1100, 900);
        overlay->show();
        QApplication::processEvents();
        overlay->refreshNow();
    }
    void loads() {
        AppStateCadra& c = state.cadra();
        auto goals = c.loadGoals();
        state.todos().loadTodos();
        auto notifications = c.loadNotifications();
        if (!c.isNotesMode()) {
            auto dashboard = c.loadStudyDashboard();
            auto dashboards = c.loadGoalDashboards();
        }
    }
};

void BM_DashboardRefresh(benchmark::State& bench) {
    Desk desk;
    const qsizetype widgets = desk.overlay->findChildren<QWidget*>().size();
    const size_t requests = desk.fake.received().size();
    const int fills = desk.overlay->fills();
    for (auto _ : bench) desk.overlay->refreshNow();
    QApplication::processEvents();
    bench.counters["widgetsCreated"] = double(desk.overlay->findChildren<QWidget*>().size() - widgets);
    bench.counters["requests"] = double(desk.fake.received().size() - requests);
    bench.counters["refills"] = desk.overlay->fills() - fills;
    if (desk.fake.received().size() != requests) bench.SkipWithError("the held data was asked for again");
}
BENCHMARK(BM_DashboardRefresh)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_CardSlideFrame(benchmark::State& bench) {
    test::ScopedFakeClock clock;
    WarmUpCard card(resolvePalette(Brightness::light, ThemeAccent::marigold), {});
    card.resize(440, 230);
    card.show();
    QApplication::processEvents();
    QImage frame(card.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : bench) {
        bench.PauseTiming();
        card.swipeEnded(-800); // a slide starts
        clock.clock.advance(WarmUpCard::kSlideMs / 2 - WarmUpCard::kFrameMs);
        bench.ResumeTiming();
        clock.clock.advance(WarmUpCard::kFrameMs); // one frame: both faces move
        card.render(&frame);
        bench.PauseTiming();
        clock.clock.advance(WarmUpCard::kSlideMs); // the slide ends
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_CardSlideFrame)->Unit(benchmark::kMillisecond);

} // namespace
