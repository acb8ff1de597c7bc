// Writing that stays as written, in the real quirn_app with the mouse: large words with m, w and e,
// a wave and a rough rectangle on the page. The words and the wave keep their shape; the rectangle
// snaps, and the round hint beside it puts the drawn stroke back. After a restart every stroke is
// where and as it was shown: the points in the notebook file are the same before and after, and so
// is the page on screen.
#include "bridge/api/genink_api.h"
#include "bridge/api/storage_api.h"
#include "bridge/native_core.h"
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace quirn::e2e;

QString snapNum(double v) {
    return QString::number(std::lround(v));
}

void snapLoadCore() {
    static const bool loaded = [] {
        qputenv(quirn::kCoreDirEnv, qgetenv("QUIRN_BUILD_DIR"));
        if (!quirn::NativeCore::instance().isInitialised()) quirn::test::waitTask(quirn::NativeCore::instance().init());
        return true;
    }();
    (void)loaded;
}

// One stroke with the mouse through window points, a hand's pace between samples.
bool snapStrokeThrough(const VirtualDisplay& screen, QuirnProcess& app, const std::vector<QPointF>& points) {
    if (points.empty() || !app.window()) return false;
    const QString window = QString::number(*app.window());
    QStringList args;
    auto move = [&](QPointF p) {
        args << "mousemove"
             << "--window" << window << snapNum(p.x()) << snapNum(p.y());
    };
    move(points.front());
    args << "mousedown"
         << "1";
    for (std::size_t i = 1; i < points.size(); ++i) {
        args << "sleep"
             << "0.004";
        move(points[i]);
    }
    args << "mouseup"
         << "1";
    return xdotool(screen, args);
}

// Words in the built-in single-stroke hand, written `scale` times its size: large writing is what
// a careless snap took for lines.
bool snapWriteLarge(const VirtualDisplay& screen, QuirnProcess& app, const QString& text, QPointF at, double scale) {
    snapLoadCore();
    static const quirn::test::TempDir generator;
    static const bool ready = [] {
        quirn::test::waitTask(quirn::native::geninkLoad(generator.path()));
        return true;
    }();
    (void)ready;
    const auto strokes = quirn::test::waitTask(quirn::native::geninkStrokes(text));
    if (strokes.isEmpty()) return false;
    for (const auto& stroke : strokes) {
        std::vector<QPointF> points;
        for (const auto& p : stroke.points) points.push_back(at + QPointF(p.x, p.y) * scale);
        if (points.size() < 2) continue;
        if (!snapStrokeThrough(screen, app, points)) return false;
    }
    return true;
}

QString snapNotebookFile(const QString& data) {
    QDirIterator it(data, {"*.quirn"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

QList<quirn::native::RawStrokeDto> snapStoredStrokes(const QString& data) {
    snapLoadCore();
    const QString notebook = snapNotebookFile(data);
    if (notebook.isEmpty()) return {};
    quirn::test::waitTask(quirn::native::storageOpen(notebook));
    auto strokes = quirn::test::waitTask(quirn::native::storageLoadStrokes(0));
    quirn::native::storageClose();
    return strokes;
}

TEST(InkSnapEndToEnd, WordsWavesAndAnUndoneSnapComeBackAsShown) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    quirn::test::TempDir temp;
    const QString home = temp.file("home"), data = temp.file("data");

    std::vector<QPointF> wave;
    for (int i = 0; i <= 120; ++i) wave.push_back(QPointF(200 + i * 4.0, 470 + 28 * std::sin(i * 0.16)));
    // A rectangle drawn by a hand: the corners a little rounded, the sides a little unsteady.
    std::vector<QPointF> rect;
    const QRectF r(420, 560, 300, 160);
    auto side = [&](QPointF a, QPointF b, int n, double wobble) {
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / n;
            const QPointF d = b - a;
            const QPointF normal(-d.y() / std::hypot(d.x(), d.y()), d.x() / std::hypot(d.x(), d.y()));
            rect.push_back(a + d * t + normal * (wobble * std::sin(t * 7.0)));
        }
    };
    side(r.topLeft(), r.topRight(), 40, 2.5);
    side(r.topRight(), r.bottomRight(), 24, 2.0);
    side(r.bottomRight(), r.bottomLeft(), 40, 2.5);
    side(r.bottomLeft(), r.topLeft() + QPointF(3, 2), 24, 2.0);
    rect.push_back(r.topLeft() + QPointF(6, 1));

    const QRect page(150, 120, 700, 640);
    QImage shown;
    QList<quirn::native::RawStrokeDto> first;
    {
        QuirnProcess app(screen, home, data);
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        ASSERT_GE(blank.width(), page.right() + 40);
        ASSERT_GE(blank.height(), page.bottom() + 40);
        ASSERT_TRUE(snapWriteLarge(screen, app, QStringLiteral("mum we"), QPointF(200, 200), 2.2));
        ASSERT_TRUE(snapWriteLarge(screen, app, QStringLiteral("eee nun"), QPointF(200, 330), 2.2));
        ASSERT_TRUE(snapStrokeThrough(screen, app, wave));
        QThread::msleep(300);
        const QImage beforeRect = settledShot(app);
        quirn::test::saveArtifact(beforeRect, "e2e_ink_snap_words_and_wave");
        EXPECT_GT(inkPixels(beforeRect, QRect(180, 170, 500, 260)), 2000) << "the words are on the page";

        ASSERT_TRUE(snapStrokeThrough(screen, app, rect));
        QImage snapped;
        // The snapped rectangle's box and the hint beside its top right corner.
        ASSERT_TRUE(pollUntil(3000, [&] {
            snapped = app.grab();
            return inkPixels(snapped, QRect(400, 540, 340, 200)) > 300;
        }));
        QThread::msleep(150);
        snapped = app.grab();
        quirn::test::saveArtifact(snapped, "e2e_ink_snap_rectangle_snapped");
        // The rectangle alone: the hint stands above its right end, outside this area.
        const QRect snappedBox = inkBox(snapped, QRect(400, 552, 326, 190));
        const QPoint hint(snappedBox.right() + 6 + 15, snappedBox.top() - 36 + 15);
        EXPECT_LT(qGray(snapped.pixel(hint)), 110)
            << "the hint is shown beside the snapped rectangle at " << hint.x() << "," << hint.y();
        // A snapped rectangle has straight sides: its top row of ink is one line of pixels.
        const int topRow = snappedBox.top() + 1;
        int onTop = 0;
        for (int x = snappedBox.left() + 20; x < snappedBox.right() - 20; ++x)
            onTop += qGray(snapped.pixel(x, topRow)) < 90;
        EXPECT_GT(onTop, (snappedBox.width() - 40) * 8 / 10) << "the rectangle snapped to a clean shape";

        ASSERT_TRUE(click(screen, app, hint));
        QImage undone;
        ASSERT_TRUE(pollUntil(3000, [&] {
            undone = app.grab();
            return changedShare(snapped, undone, QRect(400, 540, 340, 200), 40) > 0.01;
        })) << "the hint did not put the drawn rectangle back";
        QThread::msleep(600);
        shown = settledShot(app);
        quirn::test::saveArtifact(shown, "e2e_ink_snap_undone");
        EXPECT_GT(qGray(shown.pixel(hint)), 180) << "the hint went with its snap";
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
    first = snapStoredStrokes(data);
    ASSERT_GE(first.size(), 8);
    // The wave and the rectangle as drawn: many points each, not a line or a clean shape.
    const auto& storedRect = first.back();
    const auto& storedWave = first[first.size() - 2];
    EXPECT_GT(storedRect.points.size(), 60) << "the rectangle is the stroke as drawn";
    EXPECT_GT(storedWave.points.size(), 60) << "the wave is kept as written";
    double waveLow = 1e9, waveHigh = -1e9;
    for (const auto& p : storedWave.points) {
        waveLow = std::min(waveLow, double(p.y));
        waveHigh = std::max(waveHigh, double(p.y));
    }
    EXPECT_GT(waveHigh - waveLow, 20) << "the wave still waves (page units)";
    for (const auto& s : first) EXPECT_GT(s.points.size(), 4) << "no stroke was replaced by a straight line";

    {
        QuirnProcess app(screen, home, data);
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        ASSERT_TRUE(pollUntil(8000, [&] { return inkPixels(app.grab(), page) > 2000; }))
            << "the ink did not come back after the restart";
        const QImage again = settledShot(app);
        quirn::test::saveArtifact(again, "e2e_ink_snap_restarted");
        EXPECT_LT(changedShare(shown, again, page, 24), 0.0005) << "the page shows as it was shown before the restart";
        EXPECT_EQ(app.close(), 0) << app.console().toStdString();
    }
    const auto second = snapStoredStrokes(data);
    ASSERT_EQ(second.size(), first.size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        ASSERT_EQ(second[i].points.size(), first[i].points.size()) << "stroke " << i;
        for (qsizetype k = 0; k < first[i].points.size(); ++k) {
            EXPECT_EQ(second[i].points[k].x, first[i].points[k].x);
            EXPECT_EQ(second[i].points[k].y, first[i].points[k].y);
            EXPECT_EQ(second[i].points[k].pressure, first[i].points[k].pressure);
        }
    }
}

} // namespace
