// The tutor on the student's page in the real quirn_app under Xvfb, with the simulated tutor, the
// fake web API and the check's own sound server as real processes:
// - a sum written with the mouse is read, reaches the tutor with its row, and "please check my
//   working" puts the tutor's tick or circle on the page over the sum;
// - a sum written before maths reading was downloaded reaches the tutor once it is read;
// - three boards asked for in one call each draw on the board beside the page;
// - the panel's camera ("Show Brio the page") opens the camera page on a folder of pictures
//   standing in for the camera, and its photo reaches the tutor; a second photo, after more
//   working, carries only the part that changed;
// - Escape undoes the board (folded, then hidden), then the panel, leaving nothing of it behind,
//   then the lasso selection.
// The panel's controls are found from its layout: the icon cluster (38 px buttons, 8 apart) stands
// left of the avatar with its badges (111 px), 22 px from the window's lower right corner.
#include "e2e_support.h"
#include "sound_server.h"
#include "support/fake_web_api/fake_web_api.h"
#include "support/snapshot.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

namespace {

using namespace quirn::e2e;

void copyReaderSet(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
}

void hearFor(QuirnProcess& app, int ms) {
    pollUntil(ms, [&] {
        app.process().waitForReadyRead(20);
        app.console();
        return false;
    });
}

// The tutor's pen (a coral red, 0xE2606A at alpha 0.8 over the paper).
bool tutorPenPixel(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 150 && qBlue(c) < 160 && qRed(c) - qGreen(c) > 70;
}
int tutorPenPixels(const QImage& shot, QRect area) {
    int n = 0;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (tutorPenPixel(shot.pixel(x, y))) ++n;
    return n;
}
// True once the tutor's pen stands in `area` of the window (within 15 s).
bool tutorMarkComes(QuirnProcess& app, QRect area) {
    return pollUntil(15000, [&] {
        app.process().waitForReadyRead(20);
        app.console();
        return tutorPenPixels(app.grab(), area) > 40;
    });
}
QRect tutorPenBox(const QImage& shot, QRect area) {
    QRect box;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (tutorPenPixel(shot.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// One check's world: a display, folders, the sound server, the simulated tutor and the web API.
struct TutorWorld {
    VirtualDisplay screen;
    CheckFolders dirs;
    SoundServer sound;
    QProcess tutor;
    QString tutorLog;
    std::unique_ptr<quirn::test::FakeWebApi> api;
    QString why; // why it could not start

    bool start() {
        if (!screen.start()) return fail("Xvfb did not start");
        if (!xdotoolReaches(screen)) return fail("xdotool could not reach the display");
        if (!sound.start(dirs.home())) return fail(sound.log());
        tutor.setProcessChannelMode(QProcess::MergedChannels);
        tutor.start(QString::fromUtf8(QUIRN_SIM_TUTOR_EXE), {"--port", "0", "--log"});
        if (!tutor.waitForStarted(5000)) return fail("the simulated tutor did not start");
        const QRegularExpression listening(R"(listening on (brio://\S+))");
        pollUntil(5000, [&] { return listening.match(readTutor()).hasMatch(); });
        const QString url = listening.match(tutorLog).captured(1);
        if (url.isEmpty()) return fail(tutorLog);
        api = std::make_unique<quirn::test::FakeWebApi>();
        qputenv("QUIRN_TUTOR_URL", url.toUtf8());
        qputenv("QUIRN_WEB_API", QByteArray::fromStdString(api->endpoint()));
        return true;
    }
    bool fail(const QString& text) {
        why = text;
        return false;
    }
    const QString& readTutor() {
        tutor.waitForReadyRead(20);
        tutorLog += QString::fromUtf8(tutor.readAll());
        return tutorLog;
    }
    bool tutorSays(const QString& text, int ms) {
        return pollUntil(ms, [&] { return readTutor().contains(text); });
    }
    bool tutorMatches(const QRegularExpression& re, int ms) {
        return pollUntil(ms, [&] { return re.match(readTutor()).hasMatch(); });
    }
    ~TutorWorld() {
        tutor.terminate();
        tutor.waitForFinished(3000);
        qunsetenv("QUIRN_TUTOR_URL");
        qunsetenv("QUIRN_WEB_API");
    }
};

#define SKIP_WITHOUT_TOOLS()                                                                                           \
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";                                                     \
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";                                               \
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty()) GTEST_SKIP() << "pulseaudio is not installed"

// Where the panel's parts stand in a W x H window.
// A click at `at`. The shared click's synced move never ends when the pointer already stands there
// (a second click on the same button), so the pointer is moved off first.
bool pressAt(const VirtualDisplay& screen, QuirnProcess& app, QPoint at) {
    xdotool(screen, {"mousemove", "--window", QString::number(*app.window()), QString::number(at.x() + 40),
                     QString::number(at.y() - 40)});
    return click(screen, app, at);
}

struct TutorPanelPlaces {
    int W, H;
    QPoint tutorButton() const { return {W - 100, H - 58}; } // the toolkit pill's tutor button
    int clusterX() const { return W - 22 - 111 - 10 - 19; }
    QPoint call() const { return {clusterX(), H - 22 - 19}; }
    QPoint mic() const { return {clusterX(), H - 22 - 19 - 46}; }
    QPoint camera() const { return {clusterX(), H - 22 - 19 - 92}; }
    int columnRight() const { return W - 22 - 111 - 10 - 38 - 10; }
    QPoint keyboard() const { return {columnRight() - 20, H - 22 - 20}; }
};

// Opens the panel from the toolkit and calls Brio; true once the tutor has the session.
bool callBrio(TutorWorld& w, QuirnProcess& app, const TutorPanelPlaces& at) {
    if (!pressAt(w.screen, app, at.tutorButton())) return false;
    settledShot(app);
    if (!pressAt(w.screen, app, at.call())) return false;
    return w.tutorSays(QStringLiteral("got control where"), 20000);
}

// Types `text` into the panel's typing bubble and sends it; true once the tutor has it. The bubble
// stays open after a message, its send button where the keyboard button was: then the field to the
// left of it is clicked instead.
bool tellBrio(TutorWorld& w, QuirnProcess& app, const TutorPanelPlaces& at, const QString& text,
              bool typingOpen = false) {
    const int before = w.readTutor().count(QStringLiteral("got text"));
    if (!pressAt(w.screen, app, typingOpen ? at.keyboard() - QPoint(100, 0) : at.keyboard())) return false;
    QThread::msleep(300);
    if (!xdotool(w.screen, {"type", "--delay", "15", text})) return false;
    if (!keys(w.screen, app, QStringLiteral("Return"))) return false;
    return pollUntil(15000, [&] { return w.readTutor().count(QStringLiteral("got text")) > before; });
}

TEST(TutorPageEndToEnd, CheckMyWorkingPutsTheTutorsMarkOverTheWrittenSum) {
    SKIP_WITHOUT_TOOLS();
    TutorWorld w;
    ASSERT_TRUE(w.start()) << w.why.toStdString();
    // The maths reader's set, as the reading-maths download leaves it in the support folder.
    copyReaderSet(qEnvironmentVariable("QUIRN_SOURCE_DIR") +
                      QStringLiteral("/assets/models/sets/scribane-latin-v0.2.1"),
                  w.dirs.data() + QStringLiteral("/models/scribane-latin"));
    QuirnProcess app(w.screen, w.dirs.home(), w.dirs.data());
    QImage blank;
    ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(w.screen, app, blank)) << app.console().toStdString();
    const TutorPanelPlaces at{blank.width(), blank.height()};

    ASSERT_TRUE(writeWithTheMouse(w.screen, app, QStringLiteral("2+3=5"), QPointF(300, 260)));
    ASSERT_TRUE(app.consoleContains(QStringLiteral("[Recognition] page read"), 20000)) << app.console().toStdString();
    hearFor(app, 1000);
    const QImage written = settledShot(app);
    quirn::test::saveArtifact(written, "e2e_tutor_marks_written");
    const QRect sum = inkBox(written, QRect(150, 150, 700, 400));
    ASSERT_FALSE(sum.isEmpty()) << "no ink on the page";

    ASSERT_TRUE(callBrio(w, app, at)) << w.tutorLog.toStdString() << app.console().toStdString();
    // The page's reading reaches the tutor with its row ids.
    ASSERT_TRUE(w.tutorMatches(QRegularExpression(QStringLiteral(R"(got context\S* .*\[p0r\d+\])")), 20000))
        << w.tutorLog.toStdString() << app.console().toStdString();
    ASSERT_TRUE(tellBrio(w, app, at, QStringLiteral("please check my working"))) << w.tutorLog.toStdString();

    // The tutor's mark comes onto the page over the sum.
    const QRect around = sum.adjusted(-60, -60, 60, 60);
    ASSERT_TRUE(tutorMarkComes(app, around)) << "no mark came on the page\n" << app.console().toStdString();
    QImage marked = settledShot(app, 1500);
    quirn::test::saveArtifact(marked, "e2e_tutor_marks_on_the_sum");
    const QRect mark = tutorPenBox(marked, around);
    // A tick stands at the end of the row it marks; a circle rings it. Either way it is on the sum's row,
    // touching or just after the written sum.
    const bool onTheRow = mark.top() < sum.bottom() && mark.bottom() > sum.top();
    const bool atTheSum = mark.left() < sum.right() + 60 && mark.right() > sum.left();
    EXPECT_TRUE(onTheRow && atTheSum) << "the mark " << mark.x() << "," << mark.y() << " " << mark.width() << "x"
                                      << mark.height() << " is not over the sum " << sum.x() << "," << sum.y() << " "
                                      << sum.width() << "x" << sum.height();
    // Nothing of the tutor's pen anywhere else on the page.
    EXPECT_LT(tutorPenPixels(marked, QRect(0, sum.bottom() + 120, at.W / 2, 200)), 10);
    EXPECT_TRUE(app.console().contains(QStringLiteral("annotate")) || w.tutorLog.contains("got text"));
    app.close();
}

// The journey of a new student: the sum is written before maths reading is downloaded, so the tutor
// is shown writing it cannot read and says so. Once the set is downloaded the page is read, and the
// reading reaches the tutor without another stroke: the same question now marks the sum.
TEST(TutorPageEndToEnd, ASumShownBeforeItWasReadReachesTheTutorOnceMathsReadingIsDownloaded) {
    SKIP_WITHOUT_TOOLS();
    TutorWorld w;
    ASSERT_TRUE(w.start()) << w.why.toStdString();
    ModelHostProgram host;
    ASSERT_FALSE(host.url.isEmpty()) << "the model host did not start";
    QuirnProcess app(w.screen, w.dirs.home(), w.dirs.data());
    QImage blank;
    ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(w.screen, app, blank)) << app.console().toStdString();
    const TutorPanelPlaces at{blank.width(), blank.height()};

    ASSERT_TRUE(writeWithTheMouse(w.screen, app, QStringLiteral("3+4=7"), QPointF(300, 260)));
    ASSERT_TRUE(app.consoleContains(QStringLiteral("sums wait for the maths set"), 20000))
        << app.console().toStdString();
    const QRect sum = inkBox(settledShot(app), QRect(150, 150, 700, 400));
    ASSERT_FALSE(sum.isEmpty()) << "no ink on the page";

    ASSERT_TRUE(callBrio(w, app, at)) << w.tutorLog.toStdString() << app.console().toStdString();
    ASSERT_TRUE(w.tutorSays(QStringLiteral("got context page"), 20000)) << w.tutorLog.toStdString();
    ASSERT_TRUE(tellBrio(w, app, at, QStringLiteral("please check my working"))) << w.tutorLog.toStdString();
    hearFor(app, 3000);
    const QImage unread = settledShot(app);
    quirn::test::saveArtifact(unread, "e2e_tutor_cannot_read_the_sum_yet");
    EXPECT_LT(tutorPenPixels(unread, sum.adjusted(-60, -60, 60, 60)), 10) << "a mark on writing the tutor could not read";

    // Preferences › Writing › Reading maths › Download, from the host, through the toolkit that
    // stands at the left while the tutor's panel is open.
    ASSERT_TRUE(openPreferencesFromTheToolkit(w.screen, app, unread, ToolkitDock::left)) << app.console().toStdString();
    ASSERT_TRUE(scrollToTheEnd(w.screen, app, unread.size()));
    const QImage prefs = settledShot(app);
    const int right = (prefs.width() + 640) / 2;
    const QList<QRect> thumbs = switchThumbs(prefs, QRect(right - 130, 100, 120, prefs.height() - 160));
    ASSERT_GE(thumbs.size(), 2) << "the Writing section's switches are not in view";
    const int rowY = (thumbs[thumbs.size() - 2].center().y() + thumbs.last().center().y()) / 2;
    ASSERT_TRUE(click(w.screen, app, QPoint(thumbs.last().right() - 10, rowY)));
    ASSERT_TRUE(app.consoleContains(QStringLiteral("[Recognition] page read"), 30000))
        << "the sum was not read after the download\n"
        << app.console().toStdString();
    ASSERT_TRUE(keys(w.screen, app, QStringLiteral("Escape")));

    // The reading goes to the tutor with the page, no stroke written since.
    ASSERT_TRUE(w.tutorMatches(QRegularExpression(QStringLiteral(R"(got context page \[p0r\d+\] 3\+4=7)")), 20000))
        << w.tutorLog.toStdString() << app.console().toStdString();
    quirn::test::saveArtifact(settledShot(app), "e2e_tutor_sum_read_after_the_download");
    // The typing bubble is still open from the first question.
    ASSERT_TRUE(tellBrio(w, app, at, QStringLiteral("please check my working"), true)) << w.tutorLog.toStdString();
    EXPECT_TRUE(tutorMarkComes(app, sum.adjusted(-60, -60, 60, 60)))
        << "no mark came on the page\n"
        << app.console().toStdString();
    quirn::test::saveArtifact(settledShot(app, 1500), "e2e_tutor_marks_the_sum_read_late");
    app.close();
}

TEST(TutorPageEndToEnd, ThreeBoardsInOneCallEachDraw) {
    SKIP_WITHOUT_TOOLS();
    TutorWorld w;
    ASSERT_TRUE(w.start()) << w.why.toStdString();
    QuirnProcess app(w.screen, w.dirs.home(), w.dirs.data());
    QImage blank;
    ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(w.screen, app, blank)) << app.console().toStdString();
    const TutorPanelPlaces at{blank.width(), blank.height()};
    ASSERT_TRUE(callBrio(w, app, at)) << w.tutorLog.toStdString() << app.console().toStdString();
    hearFor(app, 2000);
    QImage before = settledShot(app);
    // The board stands beside the page on the right.
    const QRect board(int(at.W * 0.6), 70, int(at.W * 0.4) - 8, at.H - 300);
    const QStringList asks{QStringLiteral("can you show me 2 + 3 on the board"),
                           QStringLiteral("draw photosynthesis on the board"),
                           QStringLiteral("show me 7 times 8 on the board")};
    for (int i = 0; i < asks.size(); ++i) {
        const int stepsBefore = app.console().count(QStringLiteral("[Brio] wb step"));
        // Once a board is up the page column, and the panel at its foot, end where the board begins.
        const TutorPanelPlaces now{i == 0 ? at.W : board.left(), at.H};
        ASSERT_TRUE(tellBrio(w, app, now, asks[i], i > 0)) << w.tutorLog.toStdString();
        hearFor(app, 7000);
        const QImage drawn = settledShot(app, 6000);
        quirn::test::saveArtifact(drawn, QStringLiteral("e2e_tutor_board_%1").arg(i + 1));
        EXPECT_GT(changedShare(before, drawn, board), 0.002) << "board " << i + 1 << " drew nothing";
        EXPECT_FALSE(app.console().contains(QStringLiteral("wb chunk failed"))) << app.console().toStdString();
        EXPECT_EQ(app.console().count(QStringLiteral("[Brio] wb step")), stepsBefore)
            << "a step came without its chunk";
        before = drawn;
    }
    app.close();
}

// A page of sums photographed on a desk: dark strokes on pale paper.
QByteArray sumsPhoto(int lines) {
    QImage image(900, 1200, QImage::Format_RGB888);
    image.fill(QColor(90, 80, 70));
    QPainter p(&image);
    p.fillRect(QRect(60, 60, 780, 1080), QColor(238, 234, 222));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(25, 25, 30), 7, Qt::SolidLine, Qt::RoundCap));
    for (int row = 0; row < lines; ++row) {
        const int y = 200 + row * 160;
        p.drawLine(150, y, 400, y + 30);
        p.drawLine(420, y + 30, 700, y - 20);
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

bool cameraPageShown(const QImage& shot) {
    int dark = 0, all = 0;
    for (int y = 0; y < shot.height(); y += 8)
        for (int x = 0; x < shot.width(); x += 8, ++all)
            if (qGray(shot.pixel(x, y)) < 60) ++dark;
    return dark > all / 4;
}

TEST(TutorPageEndToEnd, ThePanelCameraSendsThePhotoThenOnlyWhatChanged) {
    SKIP_WITHOUT_TOOLS();
    TutorWorld w;
    ASSERT_TRUE(w.start()) << w.why.toStdString();
    const QString cams = w.dirs.home() + "/cams";
    QDir().mkpath(cams + "/Desk");
    auto putPhoto = [&](int lines) {
        QFile lens(cams + "/Desk/lens");
        if (lens.open(QIODevice::WriteOnly)) lens.write("back");
        QFile photo(cams + "/Desk/page.jpg");
        if (photo.open(QIODevice::WriteOnly)) photo.write(sumsPhoto(lines));
    };
    putPhoto(2);
    qputenv("QUIRN_FAKE_CAMERA_DIR", cams.toUtf8());
    QuirnProcess app(w.screen, w.dirs.home(), w.dirs.data());
    QImage blank;
    ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(w.screen, app, blank)) << app.console().toStdString();
    const TutorPanelPlaces at{blank.width(), blank.height()};
    ASSERT_TRUE(callBrio(w, app, at)) << w.tutorLog.toStdString() << app.console().toStdString();
    hearFor(app, 1500);
    quirn::test::saveArtifact(settledShot(app), "e2e_tutor_camera_panel");

    for (int shot = 0; shot < 2; ++shot) {
        if (shot == 1) putPhoto(4); // two more lines of working since the first photo
        ASSERT_TRUE(pressAt(w.screen, app, at.camera()));
        ASSERT_TRUE(pollUntil(8000, [&] { return cameraPageShown(app.grab()); })) << "no camera page";
        quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_tutor_camera_page_%1").arg(shot + 1));
        ASSERT_TRUE(keys(w.screen, app, QStringLiteral("space")));
        // The review page opens over the shutter with this photo.
        ASSERT_TRUE(pollUntil(10000, [&] {
            app.process().waitForReadyRead(20);
            return app.console().count(QStringLiteral("[Capture] review")) > shot;
        })) << app.console().toStdString();
        ASSERT_TRUE(keys(w.screen, app, QStringLiteral("Return")));
        const int photos = shot + 1;
        ASSERT_TRUE(
            pollUntil(15000, [&] { return w.readTutor().count(QStringLiteral("got context photo")) >= photos; }))
            << w.tutorLog.toStdString() << app.console().toStdString();
        hearFor(app, 1500);
        quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_tutor_camera_sent_%1").arg(shot + 1));
    }
    // The first photo is the whole page; the second only the part with the new lines.
    const QRegularExpression photoLine(QStringLiteral(R"(got context photo (\{[^\n]*\}))"));
    QList<QJsonObject> boxes;
    for (auto it = photoLine.globalMatch(w.tutorLog); it.hasNext();)
        boxes << QJsonDocument::fromJson(it.next().captured(1).toUtf8()).object();
    ASSERT_EQ(boxes.size(), 2) << w.tutorLog.toStdString();
    EXPECT_EQ(boxes[0]["y"].toInt(), 0);
    EXPECT_GT(boxes[1]["y"].toInt(), 0) << "the second photo held the whole page again";
    EXPECT_LT(boxes[1]["h"].toInt(), boxes[0]["h"].toInt());
    app.close();
    qunsetenv("QUIRN_FAKE_CAMERA_DIR");
}

TEST(TutorPageEndToEnd, EscapeUndoesTheBoardThenThePanelThenTheSelection) {
    SKIP_WITHOUT_TOOLS();
    TutorWorld w;
    ASSERT_TRUE(w.start()) << w.why.toStdString();
    QuirnProcess app(w.screen, w.dirs.home(), w.dirs.data());
    QImage blank;
    ASSERT_TRUE(startShell(app, blank)) << app.console().toStdString();
    ASSERT_TRUE(closeDesk(w.screen, app, blank)) << app.console().toStdString();
    const TutorPanelPlaces at{blank.width(), blank.height()};
    // A stroke, lassoed with the lasso tool ("l").
    ASSERT_TRUE(dragMouse(w.screen, app, QPoint(200, 300), QPoint(420, 320)));
    ASSERT_TRUE(keys(w.screen, app, QStringLiteral("l")));
    const QPoint loop[] = {QPoint(170, 270), QPoint(450, 270), QPoint(450, 350), QPoint(170, 350)};
    const QString win = QString::number(*app.window());
    QStringList drag{"mousemove", "--window", win, QString::number(loop[0].x()), QString::number(loop[0].y()),
                     "mousedown", "1"};
    for (const QPoint& p : {loop[1], loop[2], loop[3], loop[0] + QPoint(0, 4)})
        drag << "mousemove"
             << "--window" << win << QString::number(p.x()) << QString::number(p.y()) << "sleep"
             << "0.05";
    drag << "mouseup"
         << "1";
    ASSERT_TRUE(xdotool(w.screen, drag));
    const QImage selected = settledShot(app);
    quirn::test::saveArtifact(selected, "e2e_tutor_escape_selected");

    ASSERT_TRUE(callBrio(w, app, at)) << w.tutorLog.toStdString() << app.console().toStdString();
    ASSERT_TRUE(tellBrio(w, app, at, QStringLiteral("can you show me 2 + 3 on the board")));
    ASSERT_TRUE(app.consoleContains(QStringLiteral("[board] recording page 0"), 20000)) << app.console().toStdString();
    hearFor(app, 5000);
    const QImage all = settledShot(app);
    quirn::test::saveArtifact(all, "e2e_tutor_escape_all_up");
    const QRect board(int(at.W * 0.6), 70, int(at.W * 0.4) - 50, at.H - 320);
    const QRect panel(at.W - 420, at.H - 150, 400, 140);

    // Escape folds the board to its tab, then hides it.
    ASSERT_TRUE(keys(w.screen, app, QStringLiteral("Escape")));
    const QImage folded = settledShot(app);
    quirn::test::saveArtifact(folded, "e2e_tutor_escape_1_board_folded");
    EXPECT_GT(changedShare(all, folded, board), 0.01) << "the board did not fold";
    ASSERT_TRUE(keys(w.screen, app, QStringLiteral("Escape")));
    const QImage hidden = settledShot(app);
    quirn::test::saveArtifact(hidden, "e2e_tutor_escape_2_board_hidden");
    // Then the panel goes, and the selection stays.
    ASSERT_TRUE(keys(w.screen, app, QStringLiteral("Escape")));
    const QImage noPanel = settledShot(app);
    quirn::test::saveArtifact(noPanel, "e2e_tutor_escape_3_panel_closed");
    EXPECT_GT(changedShare(hidden, noPanel, panel), 0.05) << "the panel did not close";
    // Nothing of the panel stays behind: above the toolkit the page is as it was before the call.
    const QRect aboveToolkit(at.W - 420, at.H - 230, 400, 110);
    for (int i = 0; i < 3; ++i) {
        hearFor(app, 600);
        const QImage later = app.grab();
        quirn::test::saveArtifact(later, QStringLiteral("e2e_tutor_escape_3_panel_closed_%1").arg(i));
        EXPECT_LT(changedShare(selected, later, aboveToolkit), 0.01) << "something of the panel stays, " << i;
    }
    const QRect selection(150, 250, 320, 120);
    EXPECT_LT(changedShare(selected, noPanel, selection), 0.02) << "the selection went before its turn";
    // Then the selection.
    ASSERT_TRUE(keys(w.screen, app, QStringLiteral("Escape")));
    const QImage cleared = settledShot(app);
    quirn::test::saveArtifact(cleared, "e2e_tutor_escape_4_selection_cleared");
    EXPECT_GT(changedShare(noPanel, cleared, selection.adjusted(-40, -40, 40, 80)), 0.002)
        << "the selection did not clear";
    app.close();
}

} // namespace
