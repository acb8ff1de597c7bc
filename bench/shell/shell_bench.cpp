// The home shell's coalesced refresh: a burst of app-state notifications within one turn of the
// event loop must cost one refresh, and a refresh that finds nothing visible changed must be
// nearly free (the tutor's event poll notifies up to 20 times a second).
#include "app/home_shell.h"
#include "state/app_state.h"
#include "support/fake_services/fake_services.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace quirn;

struct Shell {
    test::FakeSecureStorage secure;
    AppState state{secure};
    QWidget window;
    HomeShell* shell;
    Shell() {
        window.resize(1280, 800);
        shell = new HomeShell(state, false, &window);
        shell->setGeometry(window.rect());
        window.show();
        QCoreApplication::processEvents();
    }
};

// One event-loop turn holding a burst of 100 notifications; counters report refreshes per burst.
void BM_BurstOf100Notifications(benchmark::State& st) {
    Shell s;
    const int before = s.shell->refreshCount();
    int bursts = 0;
    for (auto _ : st) {
        for (int i = 0; i < 100; ++i) s.state.notifyListeners();
        QCoreApplication::processEvents();
        ++bursts;
    }
    const int refreshes = s.shell->refreshCount() - before;
    st.counters["refreshes_per_burst"] = double(refreshes) / bursts;
    st.counters["rebuilds"] = s.shell->rebuildCount();
    if (refreshes != bursts) st.SkipWithError("a burst caused more than one refresh");
}
BENCHMARK(BM_BurstOf100Notifications);

// A single notification that changes nothing the shell shows, through to its refresh.
void BM_QuietNotification(benchmark::State& st) {
    Shell s;
    for (auto _ : st) {
        s.state.notifyListeners();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_QuietNotification);

// The same over the conversations page: the shell's own share, without the canvas page's refresh.
void BM_QuietNotificationInChatMode(benchmark::State& st) {
    Shell s;
    s.shell->setMode(AppMode::chat);
    QCoreApplication::processEvents();
    for (auto _ : st) {
        s.state.notifyListeners();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_QuietNotificationInChatMode);

} // namespace
