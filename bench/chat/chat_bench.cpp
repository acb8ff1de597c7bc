// The chat store and page on a document of 1,000 messages in 20 threads: a save and a load each
// within 20 ms, and the page's first frame on it within 16 ms while building only the rows in
// view (counter rows_built).
#include "chat/chat_threads.h"
#include "chat/conversations_page.h"
#include "chat/lazy_column.h"
#include "state/app_state.h"
#include "state/app_state_brio_events.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

namespace {

using namespace quirn;

struct Store {
    test::TempDir temp;
    test::FakeSecureStorage secure;
    std::unique_ptr<AppState> state;
    std::unique_ptr<chat::ChatThreads> threads;

    Store() {
        qputenv("QUIRN_DATA_DIR", temp.path().toUtf8());
        state = std::make_unique<AppState>(secure);
        threads = std::make_unique<chat::ChatThreads>(*state);
        test::waitTask(threads->load());
        // 20 threads of 50 lines: questions, folded answers, a card and a picture each.
        for (int t = 0; t < 20; ++t) {
            auto& live = state->brioEvents().chatMessages;
            for (int i = 0; i < 50; ++i) {
                ChatMessage m;
                m.isUser = i % 2 == 0;
                m.text = QStringLiteral("Line %1 of thread %2: how do we carry the ten when adding?").arg(i).arg(t);
                if (!m.isUser) m.captionLines = {m.text, QStringLiteral("and then the units")};
                if (i == 11) {
                    m.boardFromMs = 0;
                    m.boardToMs = 5120;
                    m.clipTo = 2;
                }
                if (i == 20) {
                    m.inkFile = QStringLiteral("chat_ink_abc_1");
                    m.isAttachment = true;
                }
                live.push_back(m);
            }
            if (t < 19) threads->startNew();
        }
        test::waitTask(threads->save());
    }
    ~Store() { qunsetenv("QUIRN_DATA_DIR"); }
};

void BM_SaveThousandMessages(benchmark::State& st) {
    Store s;
    for (auto _ : st) test::waitTask(s.threads->save());
    st.counters["threads"] = double(s.threads->threads().size());
}
BENCHMARK(BM_SaveThousandMessages)->Unit(benchmark::kMillisecond);

void BM_LoadThousandMessages(benchmark::State& st) {
    Store s;
    for (auto _ : st) {
        chat::ChatThreads fresh(*s.state);
        test::waitTask(fresh.load());
        benchmark::DoNotOptimize(fresh.threads().size());
        fresh.dispose();
    }
}
BENCHMARK(BM_LoadThousandMessages)->Unit(benchmark::kMillisecond);

// The page built on the active thread of 1,000 lines and its first frame painted.
void BM_OpenPageOnThousandLines(benchmark::State& st) {
    Store s;
    auto& live = s.state->brioEvents().chatMessages;
    while (live.size() < 1000)
        live.insert(live.end(), live.begin(), live.begin() + std::min<size_t>(live.size(), 1000 - live.size()));
    QImage frame(1280, 800, QImage::Format_ARGB32_Premultiplied);
    int built = 0;
    for (auto _ : st) {
        QWidget host;
        host.resize(1280, 800);
        auto* page = new chat::ConversationsPage(*s.state, *s.threads, MockPalette::lightBase(), {}, &host);
        page->setGeometry(host.rect());
        page->transcript()->scrollToEnd(0);
        QPainter p(&frame);
        host.render(&p);
        built = page->transcript()->rowsBuiltEver();
    }
    st.counters["rows_built"] = built;
    st.counters["lines"] = double(live.size());
}
BENCHMARK(BM_OpenPageOnThousandLines)->Unit(benchmark::kMillisecond);

} // namespace
