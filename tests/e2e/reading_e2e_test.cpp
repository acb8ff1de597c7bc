// A student's page read in the real quirn_app, started as scripts/run starts it, with our model host
// serving the model sets: four lines, two sums and two words, written with the mouse in a hand the
// readers never learnt from, each on its own ruling two apart. The words are read at once; the sums
// wait for the maths set, which the page says once, with the way to get it; the preferences'
// Download fetches the set from the host and the sums already on the page are read. After a
// restart every line is in the notebook's stored readings as it was written, and the overlay's
// switch is as it was left.
#include "bridge/api/storage_api.h"
#include "e2e_support.h"
#include "school_lines.h"
#include "support/snapshot.h"
#include "support/student_hand/student_hand.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

QString notebookUnder(const QString& data) {
    QDirIterator it(data, {"*.quirn"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The rows of the page's rulings in a shot of the bare canvas, down the column `x`.
QList<int> rulingRows(const QImage& shot, int x) {
    QList<int> rows;
    for (int y = 60; y < shot.height() - 20; ++y) {
        const QRgb c = shot.pixel(x, y);
        const bool rule = qAbs(qRed(c) - 0xDC) < 14 && qAbs(qGreen(c) - 0xD2) < 14 && qAbs(qBlue(c) - 0xBE) < 18;
        if (rule && (rows.isEmpty() || y - rows.last() > 3)) rows << y;
    }
    return rows;
}

// Strokes in page units (y down, baseline at 0) drawn with xdotool from `origin` at `scale` pixels a unit.
bool drawStrokes(const VirtualDisplay& screen, QuirnProcess& app, const std::vector<quirn::test::PageStroke>& strokes,
                 QPointF origin, double scale) {
    const QString window = QString::number(*app.window());
    for (const quirn::test::PageStroke& s : strokes) {
        QStringList args;
        auto move = [&](const quirn::test::PagePoint& p) {
            args << "mousemove"
                 << "--window" << window << QString::number(qRound(origin.x() + p.x * scale))
                 << QString::number(qRound(origin.y() + p.y * scale));
        };
        move(s.front());
        args << "mousedown"
             << "1";
        for (std::size_t i = 1; i < s.size(); ++i) {
            args << "sleep"
                 << "0.006";
            move(s[i]);
        }
        args << "mouseup"
             << "1";
        if (!xdotool(screen, args)) return false;
    }
    return true;
}

void listenFor(QuirnProcess& app, int ms) {
    pollUntil(ms, [&] {
        app.process().waitForReadyRead(20);
        app.console();
        return false;
    });
}

struct Line {
    std::string text;
    int kind; // 0 text, 1 maths
};
// Two sums and two words, a sum first, drawn with a fixed seed from the lines the reading
// benchmark measures the readers on (tools/inktrain school_lines.h), not chosen for reading right.
std::vector<Line> pageLines() {
    constexpr uint32_t kSeed = 52;
    const std::vector<std::string> sums = quirn::inktrain::schoolLines(quirn::inktrain::LineKind::sums, kSeed, 2);
    const std::vector<std::string> words = quirn::inktrain::schoolLines(quirn::inktrain::LineKind::words, kSeed, 2);
    return {{sums[0], 1}, {words[0], 0}, {sums[1], 1}, {words[1], 0}};
}
const std::vector<Line> kLines = pageLines();
constexpr const char* kUnseenHand = "kalam";

TEST(ReadingEndToEnd, FourLinesInAnUnseenHandAreReadAndKeptAcrossARestart) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    const auto hand = quirn::test::studentHand(kUnseenHand);
    if (!hand) GTEST_SKIP() << "the handwriting fonts are not installed (scripts/setup)";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    ModelHostProgram host;
    ASSERT_FALSE(host.url.isEmpty()) << "the model host did not start";
    CheckFolders dirs;
    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        // The page's rulings give its place and scale in the window.
        const QList<int> rules = rulingRows(blank, 260);
        ASSERT_GE(rules.size(), 12) << "no rulings found";
        const double spacing = double(rules.last() - rules.first()) / double(rules.size() - 1);
        const double scale = spacing / 26.0;
        auto writeLine = [&](std::size_t i) {
            const auto strokes = quirn::test::writeOnPage(*hand, kLines[i].text,
                                                          {.left = 0, .baseline = 0, .height = 20}, uint32_t(31 + i));
            return drawStrokes(screen, app, strokes, QPointF(200, rules[int(2 + 2 * i)]), scale);
        };
        // The first sum waits for the maths set, and the page says so once, while the student writes.
        ASSERT_TRUE(writeLine(0));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("sums wait for the maths set"), 10000))
            << app.console().toStdString();
        QThread::msleep(400);
        const QImage told = settledShot(app);
        quirn::test::saveArtifact(told, "e2e_reading_needs_the_maths_set");
        // The bar across the foot of the window, in the notice's dark blue.
        int dark = 0;
        for (int x = 20; x < told.width() / 2; x += 4) {
            const QRgb c = told.pixel(x, told.height() - 20);
            dark += qRed(c) < 70 && qGreen(c) < 80 && qBlue(c) > qRed(c) + 10;
        }
        EXPECT_GT(dark, 20) << "the page did not say how to get the maths set";
        for (std::size_t i = 1; i < std::size(kLines); ++i) ASSERT_TRUE(writeLine(i));
        quirn::test::saveArtifact(settledShot(app), "e2e_reading_written");
        ASSERT_TRUE(app.consoleContains(QStringLiteral("[Recognition] page read"), 20000))
            << "the words were not read\n"
            << app.console().toStdString();
        QThread::msleep(600);
        const QImage written = settledShot(app);

        // Preferences › Writing › Reading maths › Download, from the host.
        ASSERT_TRUE(openPreferencesFromTheToolkit(screen, app, written)) << app.console().toStdString();
        ASSERT_TRUE(scrollToTheEnd(screen, app, written.size()));
        const QImage prefs = settledShot(app);
        quirn::test::saveArtifact(prefs, "e2e_reading_preferences");
        const int right = (prefs.width() + 640) / 2;
        const QList<QRect> thumbs = switchThumbs(prefs, QRect(right - 130, 100, 120, prefs.height() - 160));
        ASSERT_GE(thumbs.size(), 2) << "the Writing section's switches are not in view";
        // The reading-maths row stands between the last two switches; its button at the row's right end.
        const int rowY = (thumbs[thumbs.size() - 2].center().y() + thumbs.last().center().y()) / 2;
        ASSERT_TRUE(click(screen, app, QPoint(thumbs.last().right() - 10, rowY)));
        ASSERT_TRUE(app.consoleContains(QStringLiteral("\"rows\":4"), 30000))
            << "the sums were not read after the download\n"
            << app.console().toStdString();
        quirn::test::saveArtifact(settledShot(app), "e2e_reading_downloaded");
        ASSERT_TRUE(keys(screen, app, QStringLiteral("Escape")));
        // The overlay shows what was read; its switch is kept for the next start.
        ASSERT_TRUE(keys(screen, app, QStringLiteral("ctrl+shift+r")));
        QThread::msleep(800);
        quirn::test::saveArtifact(settledShot(app), "e2e_reading_overlay");
        ASSERT_EQ(app.close(), 0) << app.console().toStdString();
    }

    const QString notebook = notebookUnder(dirs.data());
    ASSERT_FALSE(notebook.isEmpty());
    auto stored = [&] {
        openBuiltCore();
        quirn::test::waitTask(quirn::native::storageOpen(notebook));
        const auto rows = quirn::test::waitTask(quirn::native::storageLoadRecognitions(0));
        quirn::native::storageClose();
        QList<quirn::native::RecognitionDto> out;
        if (rows) out = rows->items;
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.top < b.top; });
        return out;
    };
    const auto rows = stored();
    QString all;
    for (const auto& r : rows) all += QStringLiteral("[%1] %2\n").arg(r.kind).arg(r.text);
    ASSERT_EQ(rows.size(), qsizetype(std::size(kLines))) << all.toStdString();
    for (std::size_t i = 0; i < std::size(kLines); ++i) {
        EXPECT_EQ(rows[qsizetype(i)].text, QString::fromStdString(kLines[i].text)) << all.toStdString();
        EXPECT_EQ(rows[qsizetype(i)].kind, kLines[i].kind) << all.toStdString();
    }

    {
        QuirnProcess app(screen, dirs.home(), dirs.data());
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        listenFor(app, 1500);
        const QImage back = settledShot(app);
        quirn::test::saveArtifact(back, "e2e_reading_after_restart");
        EXPECT_GT(recognitionBoxPixels(back, QRect(150, 100, 700, 500)), 40) << "the overlay stayed on";
        ASSERT_EQ(app.close(), 0) << app.console().toStdString();
    }
    EXPECT_EQ(stored().size(), rows.size());
}

} // namespace
