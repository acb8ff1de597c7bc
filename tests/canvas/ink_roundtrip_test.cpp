// AppStateStrokes and AppStatePages against the real notebook store through the bridge: random
// edit sequences, many issued while earlier saves are still in flight, then close and reopen; the
// page read back must equal the page in memory.
#include "bridge/api/library_api.h"
#include "bridge/api/storage_api.h"
#include "bridge/api/stroke_api.h"
#include "bridge/native_core.h"
#include "ink/native_ink_store.h"
#include "state/app_state.h"
#include "state/app_state_canvas.h"
#include "state/app_state_pages.h"
#include "state/app_state_strokes.h"
#include "support/built_core.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quirn {
namespace {

using test::builtCoreReady;

// A fresh notebook file made by the library, as the app makes one.
QString newNotebook(const test::TempDir& dir) {
    test::waitTask(native::libraryOpen(dir.path()));
    const native::NotebookMetaDto nb =
        test::waitTask(native::libraryCreate(QStringLiteral("Ink"), 0xFF6C8EF5u, QString()));
    return nb.path;
}

StrokePtr randomStroke(std::mt19937& rng, BrushTool tool) {
    std::uniform_real_distribution<double> pos(40, 700);
    const double x0 = pos(rng), y0 = pos(rng);
    std::vector<SP> points;
    const int n = 2 + int(rng() % 30);
    for (int i = 0; i < n; ++i)
        points.push_back(SP{x0 + i * 3.0, y0 + std::sin(i * 0.4) * 12.0,
                            tool == BrushTool::highlighter ? 6.0 : 1.2 + 0.4 * std::sin(i * 0.7)});
    const Argb colours[] = {kDefaultInkColor, 0xFFD0342C, 0xFF2456C8};
    return CommittedStroke::make(std::move(points), colours[rng() % 3], tool, toolOpacity(tool));
}

struct Fixture {
    test::FakeSecureStorage secrets;
    AppState state{secrets};
    AppStateStrokes& strokes = state.strokes();
    AppStatePages& pages = state.pages();
};

void expectStoredEquals(const std::vector<StrokePtr>& memory, const QList<native::RawStrokeDto>& stored, int page) {
    ASSERT_EQ(stored.size(), qsizetype(memory.size())) << "page " << page;
    for (std::size_t i = 0; i < memory.size(); ++i) {
        const StrokePtr back = fromStoredStroke(fromRawStrokeDto(stored[qsizetype(i)]));
        const CommittedStroke& m = *memory[i];
        SCOPED_TRACE(testing::Message() << "page " << page << " stroke " << i);
        EXPECT_EQ(back->tool(), m.tool());
        EXPECT_EQ(back->color() & 0xFFFFFFu, m.color() & 0xFFFFFFu);
        EXPECT_DOUBLE_EQ(back->opacity(), m.opacity());
        // Every point as it was shown: its place and its radius.
        const auto& sp = stored[qsizetype(i)].points;
        ASSERT_EQ(sp.size(), qsizetype(m.points().size()));
        ASSERT_EQ(back->points().size(), m.points().size());
        for (std::size_t k = 0; k < m.points().size(); ++k) {
            EXPECT_NEAR(sp[qsizetype(k)].x, m.points()[k].x, 1e-3);
            EXPECT_NEAR(sp[qsizetype(k)].y, m.points()[k].y, 1e-3);
            EXPECT_NEAR(back->points()[k].r, m.points()[k].r, 1e-4);
        }
        ASSERT_TRUE(m.id().has_value()) << "every stroke in memory has its store id once saves settled";
        EXPECT_EQ(stored[qsizetype(i)].id, *m.id());
    }
}

// The smoother sends the core only the samples a growing stroke adds and keeps the points that
// did not change; what it answers must be, bit for bit, what smoothing the whole stroke answers:
// at every length of slow and fast strokes, flicks whose gaps are filled, a resting pen, broken
// samples and samples without timing, grown by a few samples at a time, with another stroke
// smoothed in between (the core then holds that one), an earlier sample changed and other radii.
TEST(NativeStrokeSmoother, AGrowingStrokeSmoothsAsTheWholeStrokeDoes) {
    if (!builtCoreReady()) GTEST_SKIP() << "no built core library";
    const auto whole = [](std::span<const RawSample> samples, double minR, double maxR) {
        QList<native::RawPoint> in;
        for (const RawSample& s : samples) in.push_back({float(s.x), float(s.y), s.t});
        std::vector<SP> out;
        for (const auto& p : native::processStroke(in, maxR, minR)) out.push_back({p.x, p.y, p.r});
        return out;
    };
    const double nan = std::nan("");
    std::mt19937 rng(34);
    std::vector<std::pair<const char*, std::vector<RawSample>>> rows;
    for (const auto& [name, msPerSample] :
         {std::pair("slow", 16.0), std::pair("fast", 0.4), std::pair("untimed", 0.0)}) {
        std::vector<RawSample> s;
        for (int i = 0; i < 400; ++i) s.push_back({100 + i * 1.5, 300 + 20 * std::sin(i * 0.15), i * msPerSample});
        rows.emplace_back(name, std::move(s));
    }
    std::vector<RawSample> mixed;
    for (int i = 0; i < 300; ++i) {
        const double x = 50 + (i % 30 < 10 ? i * 9.0 : i * 0.7); // stretches of long steps
        mixed.push_back({i % 17 == 5 ? nan : x, 200 + 15 * std::sin(i * 0.4), i % 7 == 3 ? (i - 1) * 4.0 : i * 4.0});
        if (i % 11 == 0) mixed.push_back(mixed.back()); // the pen rests
    }
    rows.emplace_back("mixed", std::move(mixed));
    const std::vector<RawSample> other{{5, 5, 0}, {9, 7, 8}, {14, 6, 16}};
    for (const auto& [name, samples] : rows) {
        const StrokeSmoother smooth = nativeStrokeSmoother(), elsewhere = nativeStrokeSmoother();
        std::size_t n = 0;
        while (n < samples.size()) {
            n = std::min(samples.size(), n + 1 + rng() % 4);
            const std::span<const RawSample> growing(samples.data(), n);
            ASSERT_EQ(smooth(growing, 1.4, 2.6), whole(growing, 1.4, 2.6)) << name << " at " << n;
            if (rng() % 9 == 0) elsewhere(other, 1.4, 2.6);
        }
        ASSERT_EQ(smooth(samples, 1.4, 2.6), whole(samples, 1.4, 2.6)) << name << " again";
        auto changed = samples;
        changed[changed.size() / 2].x += 3;
        EXPECT_EQ(smooth(changed, 1.4, 2.6), whole(changed, 1.4, 2.6)) << name << " changed";
        EXPECT_EQ(smooth(changed, 1.0, 3.0), whole(changed, 1.0, 3.0)) << name << " other radii";
        EXPECT_EQ(smooth(other, 1.0, 3.0), whole(other, 1.0, 3.0)) << name << " shorter";
        EXPECT_TRUE(smooth({}, 1.0, 3.0).empty()) << name;
    }
}

TEST(InkRoundTrip, RandomEditsThenReopenEqualMemory) {
    if (!builtCoreReady()) GTEST_SKIP() << "no built core library";
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        test::TempDir dir;
        const QString path = newNotebook(dir);
        Fixture f;
        f.state.pageCount = int(test::waitTask(native::storageOpen(path)));
        ASSERT_GE(f.state.pageCount, 1);
        test::waitTask(f.pages.addPage());
        ASSERT_EQ(f.state.pageCount, 2);
        test::waitTask(f.pages.loadPage(0));

        std::mt19937 rng(seed);
        for (int step = 0; step < 60; ++step) {
            const int page = int(rng() % 2);
            const StrokeList list = f.strokes.strokes(page);
            const int n = list ? int(list->size()) : 0;
            switch (rng() % 8) {
            case 0:
            case 1: {
                const BrushTool tools[] = {BrushTool::pen, BrushTool::pencil, BrushTool::highlighter};
                f.strokes.addCommittedStroke(page, randomStroke(rng, tools[rng() % 3]));
                break;
            }
            case 2: {
                if (n == 0) break;
                const CommittedStroke& s = *(*list)[rng() % std::size_t(n)];
                const SP mid = s.points()[s.points().size() / 2];
                std::vector<SP> path{{mid.x, mid.y - 20, 4}, {mid.x, mid.y + 20, 4}};
                f.strokes.eraseWith(page, path);
                break;
            }
            case 3: {
                if (n == 0) break;
                const int idx[] = {int(rng() % std::size_t(n))};
                f.strokes.moveStrokesAt(page, idx, 5, 7);
                break;
            }
            case 4: {
                if (n == 0) break;
                const int idx[] = {int(rng() % std::size_t(n))};
                f.strokes.removeStrokesAt(page, idx);
                break;
            }
            case 5:
                f.strokes.undo();
                break;
            case 6:
                f.strokes.redo();
                break;
            case 7:
                f.strokes.revertSnap();
                break;
            }
            // Only now and then let the store catch up: most edits land on pending saves.
            if (rng() % 5 == 0) test::waitTask(f.strokes.settle());
        }
        test::waitTask(f.strokes.settle());
        ASSERT_FALSE(f.strokes.hasPendingWrites());
        ASSERT_TRUE(f.strokes.writeFailure().isEmpty());

        native::storageClose();
        ASSERT_EQ(int(test::waitTask(native::storageOpen(path))), 2);
        for (int page = 0; page < 2; ++page) {
            const StrokeList list = f.strokes.strokes(page);
            const std::vector<StrokePtr> memory = list ? *list : std::vector<StrokePtr>{};
            expectStoredEquals(memory, test::waitTask(native::storageLoadStrokes(quint32(page))), page);
        }
        native::storageClose();
    }
}

TEST(InkRoundTrip, PageLoadKeepsStrokesCommittedWhileItRuns) {
    if (!builtCoreReady()) GTEST_SKIP() << "no built core library";
    test::TempDir dir;
    const QString path = newNotebook(dir);
    {
        Fixture f;
        f.state.pageCount = int(test::waitTask(native::storageOpen(path)));
        test::waitTask(f.pages.loadPage(0));
        std::mt19937 rng(9);
        f.strokes.addCommittedStroke(0, randomStroke(rng, BrushTool::pen));
        test::waitTask(f.strokes.settle());
        native::storageClose();
    }
    Fixture f;
    f.state.pageCount = int(test::waitTask(native::storageOpen(path)));
    auto loading = f.pages.loadPage(0);
    std::mt19937 rng(10);
    const StrokePtr fresh = randomStroke(rng, BrushTool::highlighter);
    f.strokes.addCommittedStroke(0, fresh); // while the load is in flight
    test::waitTask(std::move(loading));
    test::waitTask(f.strokes.settle());
    const StrokeList list = f.strokes.strokes(0);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1]->color(), fresh->color()) << "the new stroke stays on top of the loaded one";
    EXPECT_DOUBLE_EQ((*list)[1]->opacity(), toolOpacity(BrushTool::highlighter));
    native::storageClose();
}

TEST(InkRoundTrip, AFailingSaveIsShownAndRetriedNeverReportedSaved) {
    if (!builtCoreReady()) GTEST_SKIP() << "no built core library";
    Fixture f; // no document open: every store write fails
    AppStateCanvas canvas(f.state);
    std::mt19937 rng(3);
    canvas.commitStroke(0, randomStroke(rng, BrushTool::pen));
    test::waitTask(f.strokes.settle());
    EXPECT_FALSE(f.strokes.writeFailure().isEmpty());
    EXPECT_EQ(canvas.saveState(), SaveState::failed);
    ASSERT_TRUE(f.strokes.strokes(0));
    EXPECT_EQ(f.strokes.strokes(0)->size(), 1u) << "the stroke stays on the page";
    EXPECT_TRUE(f.strokes.hasPendingWrites()) << "and its save waits for a retry";

    // The document opens; the retry goes through and the indicator recovers.
    test::TempDir dir;
    const QString path = newNotebook(dir);
    f.state.pageCount = int(test::waitTask(native::storageOpen(path)));
    f.strokes.engine().retryFailedWrites();
    test::waitTask(f.strokes.settle());
    EXPECT_TRUE(f.strokes.writeFailure().isEmpty());
    EXPECT_NE(canvas.saveState(), SaveState::failed);
    EXPECT_EQ(test::waitTask(native::storageLoadStrokes(0)).size(), 1);
    native::storageClose();
}

TEST(InkRoundTrip, ReorderFollowsPagesAndOutOfRangeDoesNothing) {
    struct Row {
        int k, from, to, want;
    };
    const Row rows[] = {{0, 0, 2, 2}, {1, 0, 2, 0}, {2, 0, 2, 1}, {3, 0, 2, 3},
                        {1, 3, 1, 2}, {2, 3, 1, 3}, {3, 3, 1, 1}, {0, 3, 1, 0}};
    for (const Row& r : rows) EXPECT_EQ(AppStatePages::remapIndex(r.k, r.from, r.to), r.want) << r.k << r.from << r.to;

    test::FakeSecureStorage secrets;
    AppState state{secrets};
    AppStatePages& pages = state.pages();
    state.pageCount = 3;
    int notified = 0;
    QObject::connect(&state, &AppState::changed, [&] { ++notified; });
    // None of these reach the store (there is no document open, so a call would fail).
    test::waitTask(pages.loadPage(-1));
    test::waitTask(pages.loadPage(3));
    test::waitTask(pages.reorderPage(2, 2));
    test::waitTask(pages.reorderPage(0, 3));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(AppStatePages::lastPageKey(QStringLiteral("ab")), QStringLiteral("nb_last_page_ab"));
}

} // namespace
} // namespace quirn

#include "canvas/page_painter.h"
#include "ink/ink_dot.h"
#include "support/snapshot.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace quirn {
namespace {

// The page's ink painted on paper at 2 screen pixels per page unit.
QImage paintedInk(const std::vector<StrokePtr>& strokes) {
    QImage image(int(kPageWidth * 2), int(kPageHeight * 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PagePainter::paintStrokes(p, strokes, 2.0);
    return image;
}

// What the student saw is what comes back: a rectangle that snapped keeps its sharp corners, a
// small 3 written with the pen keeps the point in its middle, the dot of an i stays a round dot at
// least as wide as the pen's line, and every stroke paints the same pixels after the notebook is
// closed and opened again.
TEST(InkRoundTrip, ReopenedInkPaintsAsItWasShown) {
    if (!builtCoreReady()) GTEST_SKIP() << "no built core library";
    const StrokeSmoother smooth = nativeStrokeSmoother();
    const BrushConfig pen;
    auto written = [&](std::vector<RawSample> samples) {
        std::vector<SP> points = smooth(samples, pen.minR(), pen.maxR());
        return CommittedStroke::make(keptAsDot(std::move(points), pen.preset().width), pen.color, BrushTool::pen,
                                     1.0);
    };
    // A rough rectangle 300 x 160 (it snaps), a small 3 about a ruled line high, an i's dot.
    std::vector<RawSample> box;
    double t = 0;
    auto side = [&](QPointF a, QPointF b, int n) {
        for (int i = 0; i < n; ++i) {
            const QPointF q = a + (b - a) * (double(i) / n);
            box.push_back({q.x() + std::sin(i * 0.9) * 1.2, q.y() + std::cos(i * 0.7) * 1.2, t += 12});
        }
    };
    side({100, 300}, {400, 300}, 30);
    side({400, 300}, {400, 460}, 16);
    side({400, 460}, {100, 460}, 30);
    side({100, 460}, {102, 302}, 16);
    box.push_back({104, 301, t += 12});
    std::vector<RawSample> three;
    t = 0;
    for (int i = 0; i <= 8; ++i) three.push_back({200 + 7 * std::sin(i * 0.35), 100 + i * 1.2, t += 10});
    three.push_back({198, 110, t += 10}); // the middle point, where the pen turns back
    for (int i = 0; i <= 8; ++i) three.push_back({200 + 7 * std::sin(i * 0.35), 110 + i * 1.2, t += 10});
    const std::vector<RawSample> dot{{260, 104, 0}, {260.2, 104.1, 30}, {260.1, 104.3, 60}};

    test::TempDir dir;
    const QString path = newNotebook(dir);
    std::vector<StrokePtr> shown;
    {
        Fixture f;
        AppStateCanvas canvas(f.state);
        f.state.pageCount = int(test::waitTask(native::storageOpen(path)));
        test::waitTask(f.pages.loadPage(0));
        canvas.commitStroke(0, written(box));
        ASSERT_TRUE(canvas.takeSnapHint()) << "the rectangle snapped";
        canvas.commitStroke(0, written(three));
        canvas.commitStroke(0, written(dot));
        test::waitTask(f.strokes.settle());
        shown = *f.strokes.strokes(0);
        native::storageClose();
    }
    ASSERT_EQ(shown.size(), 3u);
    ASSERT_EQ(shown[2]->points().size(), 1u) << "the dot is one round dot";
    EXPECT_GE(shown[2]->points()[0].r, pen.preset().width);

    Fixture f;
    f.state.pageCount = int(test::waitTask(native::storageOpen(path)));
    test::waitTask(f.pages.loadPage(0));
    const std::vector<StrokePtr> back = *f.strokes.strokes(0);
    native::storageClose();
    ASSERT_EQ(back.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(back[i]->points().size(), shown[i]->points().size()) << "stroke " << i;
        for (std::size_t k = 0; k < shown[i]->points().size(); ++k) {
            EXPECT_NEAR(back[i]->points()[k].x, shown[i]->points()[k].x, 1e-3);
            EXPECT_NEAR(back[i]->points()[k].y, shown[i]->points()[k].y, 1e-3);
            EXPECT_NEAR(back[i]->points()[k].r, shown[i]->points()[k].r, 1e-4);
        }
    }
    const QImage before = paintedInk(shown), after = paintedInk(back);
    test::saveArtifact(before.copy(160, 160, 720, 800), "ink_reopened_before");
    test::saveArtifact(after.copy(160, 160, 720, 800), "ink_reopened_after");
    int differing = 0, most = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const int d = std::abs(qGray(before.pixel(x, y)) - qGray(after.pixel(x, y)));
            most = std::max(most, d);
            differing += d > 2;
        }
    EXPECT_EQ(differing, 0) << "pixels differ after reopening (most by " << most << ")";
}

} // namespace
} // namespace quirn
