// Handwriting read in the real quirn_app: a word and a sum written by the core's own writer are
// replayed with xdotool as a hand would write them; half a second after the last stroke the page
// is read, the console says so with the page and the row count (never what was written), the
// readings are in the notebook file, the overlay shortcut draws their boxes, and a restart does
// not read the page again.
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
#include <QtCore/QRegularExpression>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quirn::e2e;

QString num(double v) {
    return QString::number(std::lround(v));
}

// One xdotool run per stroke: press at its first point, move through the rest, release.
QStringList strokeCommands(const QString& window, const quirn::native::GhostStroke& stroke, QPointF at) {
    QStringList args;
    auto move = [&](const quirn::native::GhostPoint& p) {
        args << "mousemove"
             << "--window" << window << num(at.x() + p.x) << num(at.y() + p.y);
    };
    move(stroke.points.front());
    args << "mousedown"
         << "1";
    for (qsizetype i = 1; i < stroke.points.size(); ++i) {
        args << "sleep"
             << "0.004";
        move(stroke.points[i]);
    }
    args << "mouseup"
         << "1";
    return args;
}

QString notebookFileUnder(const QString& data) {
    QDirIterator it(data, {"*.quirn"}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

void copySet(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

// Reads what the program prints for `ms`.
void listen(QuirnProcess& app, int ms) {
    pollUntil(ms, [&] {
        app.process().waitForReadyRead(20);
        app.console();
        return false;
    });
}

// The "page read" records of the recognition log.
QStringList pageReadLines(const QString& console) {
    QStringList out;
    for (const QString& line : console.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("[Recognition] page read"))) out << line;
    return out;
}

// Pixels of the overlay's teal (text) or purple (maths) boxes around the written ink (the title
// strip's save indicator is teal too).
int overlayPixels(const QImage& shot) {
    int n = 0;
    const QRect around(150, 150, 700, 450);
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            const bool teal = qRed(c) < 90 && qGreen(c) > 110 && qBlue(c) > 100 && qGreen(c) - qRed(c) > 60;
            const bool purple = qRed(c) > 90 && qBlue(c) > 170 && qGreen(c) < 120;
            if (teal || purple) ++n;
        }
    return n;
}

TEST(RecognitionEndToEnd, WrittenInkIsReadStoredShownAndNotReadAgainAfterARestart) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotool(screen, {"getmouselocation"})) GTEST_SKIP() << "xdotool is not installed";
    quirn::test::TempDir temp;
    const QString home = temp.file("home"), data = temp.file("data");
    // The maths reader's set, as the reading-maths download leaves it in the support folder.
    copySet(qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/assets/models/sets/scribane-latin-v0.2.1"),
            data + QStringLiteral("/models/scribane-latin"));

    // The ink, from the core's own writer (the same the app's generator writes).
    const QString coreDir = qEnvironmentVariable("QUIRN_BUILD_DIR");
    qputenv(quirn::kCoreDirEnv, coreDir.toUtf8());
    quirn::test::waitTask(quirn::NativeCore::instance().init());
    const QString generator = temp.file("text2ink");
    QDir().mkpath(generator);
    quirn::test::waitTask(quirn::native::geninkLoad(generator));
    const auto word = quirn::test::waitTask(quirn::native::geninkStrokes(QStringLiteral("can")));
    const auto sum = quirn::test::waitTask(quirn::native::geninkStrokes(QStringLiteral("2+3")));
    ASSERT_FALSE(word.isEmpty());
    ASSERT_FALSE(sum.isEmpty());

    int rowsLogged = 0;
    {
        QuirnProcess app(screen, home, data);
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        const QString window = QString::number(*app.window());
        for (const auto& s : sum) {
            if (!s.points.isEmpty()) ASSERT_TRUE(xdotool(screen, strokeCommands(window, s, QPointF(300, 260))));
        }
        for (const auto& s : word) {
            if (!s.points.isEmpty()) ASSERT_TRUE(xdotool(screen, strokeCommands(window, s, QPointF(300, 420))));
        }
        quirn::test::saveArtifact(app.grab(), "e2e_recognition_after_writing");
        ASSERT_TRUE(app.consoleContains(QStringLiteral("[Recognition] page read"), 20000))
            << "the page was not read\n"
            << app.console().toStdString();
        // Later strokes may still arrive as a second reading: keep reading the console a moment.
        listen(app, 1500);
        const QStringList lines = pageReadLines(app.console());
        for (const QString& line : lines) {
            EXPECT_TRUE(line.contains(QStringLiteral("\"page\":0"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("can")) || line.contains(QStringLiteral("2+3")))
                << "the log never holds what was written: " << line.toStdString();
        }
        const QRegularExpression rows(QStringLiteral("\"rows\":(\\d+)"));
        const auto m = rows.match(lines.last());
        ASSERT_TRUE(m.hasMatch()) << lines.last().toStdString();
        rowsLogged = m.captured(1).toInt();
        EXPECT_EQ(rowsLogged, 2) << app.console().toStdString();
        const QImage written = settledShot(app);
        quirn::test::saveArtifact(written, "e2e_recognition_written");
        EXPECT_EQ(overlayPixels(written), 0) << "the overlay is off until asked for";

        // The overlay's shortcut draws the readings' boxes over the ink.
        ASSERT_TRUE(keys(screen, app, QStringLiteral("ctrl+shift+r")));
        EXPECT_TRUE(pollUntil(5000, [&] { return overlayPixels(app.grab()) > 200; })) << "no boxes were drawn";
        quirn::test::saveArtifact(settledShot(app), "e2e_recognition_overlay");
        ASSERT_EQ(app.close(), 0) << app.console().toStdString();
    }

    const QString notebook = notebookFileUnder(data);
    ASSERT_FALSE(notebook.isEmpty());
    auto storedTexts = [&] {
        quirn::test::waitTask(quirn::native::storageOpen(notebook));
        const auto stored = quirn::test::waitTask(quirn::native::storageLoadRecognitions(0));
        quirn::native::storageClose();
        QStringList texts;
        if (stored)
            for (const auto& row : stored->items) texts << row.text;
        texts.sort();
        return texts;
    };
    const QStringList texts = storedTexts();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("2+3"), QStringLiteral("can")}));
    EXPECT_EQ(int(texts.size()), rowsLogged);

    {
        QuirnProcess app(screen, home, data);
        QImage shot;
        ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, shot)) << app.console().toStdString();
        EXPECT_GT(inkPixels(shot, QRect(280, 240, 300, 240)), 100) << "the ink came back";
        // Nothing was edited: the stored readings stand and nothing is read again.
        listen(app, 2500);
        EXPECT_TRUE(pageReadLines(app.console()).isEmpty()) << app.console().toStdString();
        ASSERT_EQ(app.close(), 0) << app.console().toStdString();
    }
    EXPECT_EQ(storedTexts(), texts);
}

} // namespace
