// Start-up from the application state to the first frame, with a library of 100 notebooks on the
// real store: AppState init (tokens, keys, preferences, settings), opening the library and its
// first notebook, then one frame of the first page. Goal: under 0.5 s.
#include "app/startup_page.h"
#include "bench_core.h"
#include "bridge/api/library_api.h"
#include "bridge/api/storage_api.h"
#include "bridge/core_library.h"
#include "bridge/native_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace quirn;

void BM_StartupToFirstFrameWith100Notebooks(benchmark::State& st) {
    if (QString why; !bench::nativeCoreLoaded(&why)) {
        st.SkipWithError(why.toStdString().c_str());
        return;
    }
    test::TempDir temp;
    QDir().mkpath(temp.file("data"));
    test::waitTask(native::libraryOpen(temp.file("data")));
    for (int i = 0; i < 100; ++i)
        test::waitTask(native::libraryCreate(QStringLiteral("Notebook %1").arg(i), kDefaultCoverColour, QString()));
    PreferenceStore prefs(temp.file("p.json"), QStringLiteral("quirn_test."));
    test::FakeSecureStorage secure;
    test::FakeWindowManager wm;
    for (auto _ : st) {
        AppState state(secure);
        state.setPreferenceSource([&] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
        test::waitTask(state.library().openLibrary(temp.file("data")));
        StartupPage page(wm);
        page.resize(1280, 800);
        benchmark::DoNotOptimize(page.grab());
        st.PauseTiming();
        if (state.library().notebooks.size() != 100) st.SkipWithError("the library did not list 100 notebooks");
        native::storageClose();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_StartupToFirstFrameWith100Notebooks)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
