// Every mouse sample kept while the page fills: 500 small strokes of 15 samples each, sent with
// xdotool at a steady hand's pace to the real quirn_app, then read back from the notebook file
// through the native core. Each stroke must come back with all its samples: the samples are 2 px
// apart (about one page unit), so the smoothing neither fills in nor merges any, and a stroke that
// lost samples to motion merged while the app was busy comes back with fewer points.
#include "bridge/api/storage_api.h"
#include "bridge/native_core.h"
#include "e2e_support.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quirn::e2e;

constexpr int kStrokes = 500;
constexpr int kSamples = 15;
// Milliseconds between two samples of a stroke: a mouse reporting at about 160 Hz.
constexpr double kSampleGapS = 0.006;

QString num(int v) {
    return QString::number(v);
}

// The top-left sample of stroke `i`: 32 strokes a row, 20 px between rows, below the title strip.
QPoint strokeOrigin(int i) {
    return QPoint(120 + (i % 32) * 40, 110 + (i / 32) * 22);
}

// One xdotool run per stroke: press, 14 moves a sample gap apart, release. Each sample steps 2 px
// right and follows a small wave, so no two are at the same place and no shape snap applies.
QStringList strokeCommands(const QString& window, int i) {
    const QPoint o = strokeOrigin(i);
    QStringList args;
    auto at = [&](int k) {
        const int dy = static_cast<int>(std::lround(3 * std::sin(k * 0.9)));
        args << "mousemove"
             << "--window" << window << num(o.x() + 2 * k) << num(o.y() + dy);
    };
    at(0);
    args << "mousedown"
         << "1";
    for (int k = 1; k < kSamples; ++k) {
        args << "sleep" << QString::number(kSampleGapS);
        at(k);
    }
    args << "mouseup"
         << "1";
    return args;
}

QString notebookFileUnder(const QString& data) {
    QDirIterator it(data, {"*.quirn"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

TEST(PenSamplesEndToEnd, FiveHundredStrokesKeepEverySample) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    quirn::test::TempDir temp;
    const QString home = temp.file("home"), data = temp.file("data");
    {
        QuirnProcess app(screen, home, data);
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        ASSERT_GT(blank.width(), strokeOrigin(31).x() + 40) << "the window is too narrow for the rows";
        const QString window = QString::number(*app.window());
        for (int i = 0; i < kStrokes; ++i) ASSERT_TRUE(xdotool(screen, strokeCommands(window, i))) << "stroke " << i;
        quirn::test::saveArtifact(settledShot(app), "e2e_pen_samples_500_strokes");
        // The store's writes are answered within moments; closing waits for the ones in flight.
        QThread::msleep(800);
        ASSERT_EQ(app.close(), 0) << app.console().toStdString();
    }

    const QString notebook = notebookFileUnder(data);
    ASSERT_FALSE(notebook.isEmpty()) << "no notebook file under " << data.toStdString();
    const QString coreDir = qEnvironmentVariable("QUIRN_BUILD_DIR");
    ASSERT_TRUE(QFile::exists(QDir(coreDir).filePath(QLatin1String(quirn::kCoreFileName))));
    qputenv(quirn::kCoreDirEnv, coreDir.toUtf8());
    quirn::test::waitTask(quirn::NativeCore::instance().init());
    quirn::test::waitTask(quirn::native::storageOpen(notebook));
    const QList<quirn::native::RawStrokeDto> strokes = quirn::test::waitTask(quirn::native::storageLoadStrokes(0));
    quirn::native::storageClose();

    ASSERT_EQ(strokes.size(), kStrokes) << "every stroke is stored";
    int short_ = 0, fewest = kSamples;
    for (const auto& s : strokes) {
        const int n = static_cast<int>(s.points.size());
        if (n < kSamples) ++short_;
        fewest = std::min(fewest, n);
    }
    EXPECT_EQ(short_, 0) << short_ << " of " << kStrokes << " strokes lost samples (the fewest kept " << fewest
                         << " of " << kSamples << ")";
}

} // namespace
