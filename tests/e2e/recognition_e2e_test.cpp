// Handwriting read in the real quirn_app: a word and a sum written by the core's own writer are
// replayed with xdotool as a hand would write them; half a second after the last stroke the page
// is read, the console says so with the page and the row count (never what was written), the
// readings are in the notebook file, the overlay shortcut draws their boxes, and a restart does
// not read the page again.
#include "bridge/api/storage_api.h"
#include "e2e_support.h"
#include "school_lines.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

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

// The overlay's boxes around the written ink.
int overlayPixels(const QImage& shot) {
    return recognitionBoxPixels(shot, QRect(150, 150, 700, 450));
}

// A sum and a word drawn with a fixed seed from the lines the reading benchmark measures the
// readers on (tools/inktrain school_lines.h), not chosen for reading right.
const QString kSum =
    QString::fromStdString(quirn::inktrain::schoolLines(quirn::inktrain::LineKind::sums, 52, 1).front());
const QString kWord =
    QString::fromStdString(quirn::inktrain::schoolLines(quirn::inktrain::LineKind::words, 52, 1).front());

TEST(RecognitionEndToEnd, WrittenInkIsReadStoredShownAndNotReadAgainAfterARestart) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(screen)) << "xdotool could not reach the display";
    quirn::test::TempDir temp;
    const QString home = temp.file("home"), data = temp.file("data");
    // The maths reader's set, as the reading-maths download leaves it in the support folder.
    copySet(qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/assets/models/sets/scribane-latin-v0.2.1"),
            data + QStringLiteral("/models/scribane-latin"));

    int rowsLogged = 0;
    {
        QuirnProcess app(screen, home, data);
        QImage blank;
        ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
        ASSERT_TRUE(closeDesk(screen, app, blank)) << app.console().toStdString();
        // The ink comes from the core's own writer (the same the app's generator writes).
        ASSERT_TRUE(writeWithTheMouse(screen, app, kSum, QPointF(300, 260)));
        ASSERT_TRUE(writeWithTheMouse(screen, app, kWord, QPointF(300, 420)));
        quirn::test::saveArtifact(app.grab(), "e2e_recognition_after_writing");
        ASSERT_TRUE(app.consoleContains(QStringLiteral("[Recognition] page read"), 20000))
            << "the page was not read\n"
            << app.console().toStdString();
        // Later strokes may still arrive as a second reading: keep reading the console a moment.
        listen(app, 1500);
        const QStringList lines = pageReadLines(app.console());
        for (const QString& line : lines) {
            EXPECT_TRUE(line.contains(QStringLiteral("\"page\":0"))) << line.toStdString();
            EXPECT_FALSE(line.contains(kWord) || line.contains(kSum))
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
        EXPECT_TRUE(pollUntil(5000, [&] {
            const QImage shot = app.grab();
            return drawnRoundTheInk(written, shot, QRect(150, 150, 700, 450)) && overlayPixels(shot) > 40;
        })) << "no boxes were drawn round the ink";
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
    QStringList written{kSum, kWord};
    written.sort();
    EXPECT_EQ(texts, written);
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
