// The tutor's face and panel on the offscreen platform. A face tick that shows no new frame must
// stay far under 1 us and ask for no repaint; a pen move must touch only the face (under 0.2 ms);
// a whole panel rebuild must stay under 3 ms. Each benchmark reports the repaints and rebuilds it
// caused as counters, so a regression in what is redrawn shows beside the time.
#include "avatar/avatar_atlas_cache.h"
#include "avatar/avatar_playback.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/pen_position.h"
#include "tutor/views/ai_panel.h"

#include "support/fake_services/fake_services.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtGui/QImage>

#include <benchmark/benchmark.h>

using namespace quirn;

namespace {

QByteArray sheet() {
    QImage image(40, 10, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_AvatarTickWithoutNewFrame(benchmark::State& st) {
    const QByteArray png = sheet();
    AvatarAtlasCache cache(3, [&](const QString&) { return png; });
    int changes = 0;
    AvatarPlayback playback(cache, [&] { ++changes; });
    auto spec = std::make_shared<AvatarSpec>();
    spec->id = QStringLiteral("a");
    AvatarClip clip;
    clip.file = QStringLiteral("s.png");
    clip.size = QSizeF(10, 10);
    clip.frames = 4;
    clip.fps = 8;
    clip.columns = 4;
    spec->states.emplace_back(AvatarState::idle, clip);
    playback.start({spec, AvatarState::idle, false, std::nullopt});
    for (int i = 0; i < 10 && playback.showsFallback(); ++i) QCoreApplication::processEvents();
    playback.setTickerRunning(true);
    playback.tick(0);
    changes = 0;
    qint64 t = 0;
    for (auto _ : st) {
        // Every tick lands inside the first frame's 125 ms.
        t = (t + 16) % 100'000;
        playback.tick(t);
        benchmark::DoNotOptimize(playback.frame());
    }
    st.counters["repaints"] = changes;
}
BENCHMARK(BM_AvatarTickWithoutNewFrame);

struct Panel {
    test::FakeSecureStorage secure;
    AppState state{secure};
    QWidget host;
    AiPanel* panel;
    Panel() {
        host.resize(1280, 800);
        state.brio().brioConnected = true;
        ChatMessage m;
        m.text = QStringLiteral("Halves and thirds both go into **sixths**.");
        state.brioEvents().chatMessages.push_back(m);
        panel = new AiPanel(state, {}, false, &host);
        host.show();
        // Measured in its place, after the entrance.
        while (panel->entering()) QCoreApplication::processEvents();
    }
};

void BM_PenMoveTouchesOnlyTheFace(benchmark::State& st) {
    Panel p;
    const int rebuilds = p.panel->rebuilds();
    double x = 0;
    for (auto _ : st) {
        x = x > 700 ? 0 : x + 3;
        p.state.penPosition().setFromPage(QPointF(x, 300));
        QCoreApplication::processEvents();
    }
    st.counters["panel_rebuilds"] = p.panel->rebuilds() - rebuilds;
}
BENCHMARK(BM_PenMoveTouchesOnlyTheFace)->Unit(benchmark::kMicrosecond);

void BM_PanelFullRebuild(benchmark::State& st) {
    Panel p;
    bool open = false;
    for (auto _ : st) {
        open = !open;
        p.state.brio().micOpen = open; // changes the microphone slot and the shown parts
        p.state.brioEvents().chatMessages.back().text = open ? QStringLiteral("one line") : QStringLiteral("another");
        p.state.notifyListeners();
        QCoreApplication::processEvents();
    }
    st.counters["rebuilds_per_iter"] = benchmark::Counter(p.panel->rebuilds(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PanelFullRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
