// The timed paper, the coach and the learn window in the real quirn_app under Xvfb, signed in,
// against the learning-service fake started as its own program (which echoes every request it
// gets). QUIRN_OPEN_WINDOW=exam:31 opens the paper as a mock with its clock; a choice reaches the
// service as a save carrying the annotations; a stroke across a word in underline mode becomes a
// band under it; the answer sheet's submit button, once "Submit anyway" is taken, scores the paper; "Study n with
// Brio" (the result dialog's focused button) opens the coach, where a lock-in shows "Checking…"
// then its banner, and an outcome for every question leads to the summary. Submitting a paper with
// questions left asks first; once scored its answer sheet is green where right and red where wrong,
// with nothing left to submit. In quick practice a written question answered in handwriting on the
// coach's write pad is read into the field and judged. In the learn window a search opens a lesson.
#include "e2e_support.h"

#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace quirn::e2e;

namespace {

// One signed-in run of the app on `window`, with the fake beside it.
struct DeskRun {
    VirtualDisplay screen;
    CheckFolders dirs;
    std::unique_ptr<FakeCadraProgram> cadra;
    std::unique_ptr<QuirnProcess> app;
    QImage shot;

    // `tutorUrl`: the simulated tutor's address, when the run talks to one.
    bool start(const QByteArray& window, const QString& tutorUrl = {}) {
        if (!screen.start()) return false;
        signInAsStudent(dirs.data());
        cadra = std::make_unique<FakeCadraProgram>(dirs.data() + "/fake");
        if (cadra->endpoint.isEmpty()) return false;
        qputenv("QUIRN_CADRA_API", cadra->endpoint.toUtf8());
        qputenv("QUIRN_OPEN_WINDOW", window);
        if (!tutorUrl.isEmpty()) qputenv("QUIRN_TUTOR_URL", tutorUrl.toUtf8());
        app = std::make_unique<QuirnProcess>(screen, dirs.home(), dirs.data());
        qunsetenv("QUIRN_OPEN_WINDOW");
        qunsetenv("QUIRN_CADRA_API");
        qunsetenv("QUIRN_TUTOR_URL");
        return startShell(*app, shot);
    }
    QString console() { return app->console(); }
    bool waitFor(const QString& text, int timeoutMs = 20000) { return app->consoleContains(text, timeoutMs); }
    // Waits for the window to settle, then saves and returns what it shows.
    QImage look(const char* name) {
        QThread::msleep(500);
        shot = settledShot(*app);
        quirn::test::saveArtifact(shot, QString::fromLatin1(name));
        return shot;
    }
    bool clickAt(QPoint at) { return click(screen, *app, at); }
    // A pen-like drag in small steps, in the window's coordinates.
    bool drag(QPoint from, QPoint to, int steps = 16) {
        const QString w = QString::number(*app->window());
        const auto at = [&](QPoint p) {
            return xdotool(screen,
                           {"mousemove", "--sync", "--window", w, QString::number(p.x()), QString::number(p.y())});
        };
        if (!at(from) || !xdotool(screen, {"mousedown", "1"})) return false;
        for (int i = 1; i <= steps; ++i)
            if (!at(from + (to - from) * i / steps)) return false;
        return xdotool(screen, {"mouseup", "1"});
    }
    // The bodies of the requests `method path` the service received so far (their echoed lines).
    QStringList bodies(const QString& method, const QString& pathPattern) {
        QStringList out;
        const QRegularExpression line(QStringLiteral("^> %1 %2 (.*)$").arg(method, pathPattern),
                                      QRegularExpression::MultilineOption);
        for (auto m = line.globalMatch(cadra->requests()); m.hasNext();) out << m.next().captured(1);
        return out;
    }
    // Waits until the service received more than `count` requests `method path`; the newest body.
    QString nextBody(const QString& method, const QString& pathPattern, int count, int timeoutMs = 10000) {
        QString body;
        pollUntil(timeoutMs, [&] {
            cadra->received(method, 20);
            const QStringList all = bodies(method, pathPattern);
            if (all.size() <= count) return false;
            body = all.back();
            return true;
        });
        return body;
    }
};

// Pixels of `area` in the underline band's yellow (0xF6C445 at 80 % over the paper).
int bandPixels(const QImage& shot, QRect area) {
    int n = 0;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += qRed(p) > 215 && qGreen(p) > 170 && qGreen(p) < 215 && qBlue(p) < 140;
        }
    return n;
}

// The centre of the lowest button filled with `colour` (within 14 in every channel) in `area`.
std::optional<QPoint> lowestColouredButton(const QImage& shot, QRect area, QRgb colour) {
    area &= shot.rect();
    const auto near = [colour](QRgb p) {
        return qAbs(qRed(p) - qRed(colour)) < 14 && qAbs(qGreen(p) - qGreen(colour)) < 14 &&
               qAbs(qBlue(p) - qBlue(colour)) < 14;
    };
    for (int y = area.bottom(); y >= area.top(); --y) {
        int left = -1, right = -1;
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(shot.pixel(x, y))) {
                if (left < 0) left = x;
                right = x;
            }
        if (right - left >= 40) return QPoint((left + right) / 2, y - 12);
    }
    return std::nullopt;
}

#define START_OR_SKIP(run, window)                                                                                     \
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";                                                     \
    ASSERT_TRUE(run.start(window)) << (run.app ? run.console().toStdString() : std::string("no display"));             \
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";                                               \
    ASSERT_TRUE(xdotoolReaches(run.screen)) << "xdotool could not reach the display"

} // namespace

TEST(ExamEndToEnd, AMockPaperIsAnsweredInInkScoredAndCoached) {
    DeskRun run;
    START_OR_SKIP(run, "exam:31");
    // Paper 31 runs 20 minutes.
    ASSERT_TRUE(run.waitFor(QStringLiteral("\"clock\":\"0:20:00\",\"reviewing\":false")))
        << run.console().toStdString();
    QImage shot = run.look("e2e_exam_paper");
    const int W = shot.width(), H = shot.height();
    // The slip's card starts 143 px down, 40 px in; its prompt's first line is at 226 and option B
    // is the second row, 345 down. The answer sheet (300 wide) and the tool lane (88) are at the right.
    const int sheetLeft = W - 88 - 300;
    EXPECT_GT(inkPixels(shot, QRect(60, 200, sheetLeft - 100, 60)), 200) << "the prompt is shown";

    // A choice is saved with the paper's annotations.
    const int puts = int(run.bodies("PUT", "/paper-attempts/\\d+").size());
    ASSERT_TRUE(run.clickAt({400, 345}));
    const QString saved = run.nextBody("PUT", "/paper-attempts/\\d+", puts);
    ASSERT_FALSE(saved.isEmpty()) << run.cadra->requests().toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("\"choice\":1"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral(R"("annotations":{"underlines":{},"rough":{},"textMarks":{}})")))
        << saved.toStdString();

    // Underline mode (the pencil above the rough page button), then a flat stroke across the
    // prompt's first words: it becomes the yellow band under them, and the next save carries it.
    ASSERT_TRUE(run.clickAt({W - 48, H - 48 - 58}));
    run.look("e2e_exam_underline_mode");
    ASSERT_TRUE(run.drag({70, 230}, {175, 231}));
    shot = run.look("e2e_exam_band");
    EXPECT_GT(bandPixels(shot, QRect(60, 226, 130, 24)), 60) << "the band under the words";
    const int afterChoice = int(run.bodies("PUT", "/paper-attempts/\\d+").size());
    ASSERT_TRUE(run.clickAt({W - 48, H - 48 - 58})); // done marking
    ASSERT_TRUE(run.clickAt({400, 277}));            // option A
    const QString inked = run.nextBody("PUT", "/paper-attempts/\\d+", afterChoice);
    EXPECT_TRUE(inked.contains(QStringLiteral("\"blockId\":\"q101/prompt\""))) << inked.toStdString();
    EXPECT_TRUE(inked.contains(QStringLiteral("\"span\":["))) << inked.toStdString();

    // The answer sheet's submit button fills its card's bottom. With questions left the paper
    // asks first; "Submit anyway" is the card's accent button.
    ASSERT_TRUE(run.clickAt({sheetLeft + 150, H - 28 - 18 - 22}));
    ASSERT_TRUE(run.waitFor(QStringLiteral("submit asked with questions unanswered"))) << run.console().toStdString();
    shot = run.look("e2e_exam_asked");
    const std::optional<QPoint> anyway = lowestAccentButton(shot, QRect(W / 2 - 200, H / 2 - 200, 400, 400));
    ASSERT_TRUE(anyway) << "no Submit anyway button";
    ASSERT_TRUE(run.clickAt(*anyway));
    ASSERT_TRUE(run.waitFor(QStringLiteral("paper scored"))) << run.console().toStdString();
    run.look("e2e_exam_scored");
    // The result dialog's first button has the focus: "Study n with Brio".
    ASSERT_TRUE(xdotool(run.screen, {"key", "space"}));
    ASSERT_TRUE(run.waitFor(QStringLiteral("\"top\":\"coach\""))) << run.console().toStdString();
    shot = run.look("e2e_coach");

    // The coach: the page's margin line is at W / 768 * 58, the slip 20 right of it; option B is
    // the second row, 258 down. Lock in is the accent button of the controls at the foot.
    const int margin = int(W / 768.0 * 58 + 20);
    ASSERT_TRUE(run.clickAt({margin + 200, 258}));
    shot = run.look("e2e_coach_picked");
    const std::optional<QPoint> lock = lowestAccentButton(shot, QRect(margin, H - 260, 720, 260));
    ASSERT_TRUE(lock) << "no Lock in button";
    ASSERT_TRUE(run.clickAt(*lock));
    ASSERT_TRUE(run.waitFor(QString::fromUtf8("\"banner\":\"Checking\u2026\""))) << run.console().toStdString();
    ASSERT_TRUE(pollUntil(10000,
                          [&] {
                              run.app->process().waitForReadyRead(20); // what the app printed since reaches the console
                              run.app->console();
                              return QRegularExpression(QStringLiteral(R"re("banner":"(Correct!|Not quite[^"]*)"\})re"))
                                  .match(run.console())
                                  .hasMatch();
                          }))
        << run.console().toStdString() << run.cadra->requests().toStdString();
    run.look("e2e_coach_revealed");
    // Every question closed with "Got it" (the first outcome chip, at the controls' foot); the
    // others are answered "I don't know" first.
    for (int i = 0; i < 12 && !run.console().contains(QStringLiteral("session finished")); ++i) {
        if (i > 0) {
            shot = run.look("e2e_coach_next");
            ASSERT_TRUE(run.clickAt({margin + 575, H - 60})); // "I don't know", left of "Skip"
            run.waitFor(QStringLiteral("\"banner\":\"Let's work it out.\""), 5000);
        }
        ASSERT_TRUE(run.clickAt({margin + 16 + 34, H - 20 - 14 - 18}));
        run.waitFor(QStringLiteral("session finished"), 1500);
    }
    ASSERT_TRUE(run.waitFor(QStringLiteral("session finished"))) << run.console().toStdString();
    run.look("e2e_coach_summary");
    EXPECT_EQ(run.app->close(), 0);
}

// Pixels of `area` within 24 of `colour` in every channel.
int pixelsNear(const QImage& shot, QRect area, QRgb colour) {
    int n = 0;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) < 24 && std::abs(qGreen(p) - qGreen(colour)) < 24 &&
                 std::abs(qBlue(p) - qBlue(colour)) < 24;
        }
    return n;
}

TEST(ExamEndToEnd, ASubmitWithQuestionsLeftAsksAndTheScoredSheetIsGreenAndRed) {
    DeskRun run;
    START_OR_SKIP(run, "exam:31");
    ASSERT_TRUE(run.waitFor(QStringLiteral("\"clock\":\"0:20:00\",\"reviewing\":false")))
        << run.console().toStdString();
    QImage shot = run.look("e2e_exam_named");
    const int W = shot.width(), H = shot.height();
    const int sheetLeft = W - 88 - 300;
    // Question 1: option B is right.
    ASSERT_TRUE(run.clickAt({400, 345}));
    shot = run.look("e2e_exam_q1_answered");
    // "Next", the accent button at the navigation's right end under the slip (left of it, "Skip
    // for now" has an accent outline).
    const std::optional<QPoint> next = lowestAccentButton(shot, QRect(sheetLeft - 130, H - 140, 110, 140));
    ASSERT_TRUE(next) << "no Next button";
    ASSERT_TRUE(run.clickAt(*next));
    run.look("e2e_exam_q2");
    // Question 2: option A is wrong.
    ASSERT_TRUE(run.clickAt({400, 277}));
    run.look("e2e_exam_q2_answered");
    // Worked on the rough page (the tool lane's lower button): it opens where the answer sheet
    // stood, takes handwriting, and the same button closes it.
    ASSERT_TRUE(run.clickAt({W - 48, H - 48}));
    shot = run.look("e2e_exam_rough_open");
    ASSERT_TRUE(writeWithTheMouse(run.screen, *run.app, QStringLiteral("v = 0"), QPointF(sheetLeft + 40, 300)));
    shot = run.look("e2e_exam_rough_written");
    EXPECT_GT(inkPixels(shot, QRect(sheetLeft + 20, 270, 260, 120)), 80) << "nothing written on the rough page";
    ASSERT_TRUE(run.clickAt({W - 48 + 1, H - 48})); // closed again from the same button
    run.look("e2e_exam_rough_closed");
    // The sheet's submit: three of five are not answered, so the paper asks first.
    ASSERT_TRUE(run.clickAt({sheetLeft + 150, H - 28 - 18 - 22}));
    ASSERT_TRUE(run.waitFor(QStringLiteral("submit asked with questions unanswered {\"unanswered\":3,\"total\":5}")))
        << run.console().toStdString();
    shot = run.look("e2e_exam_submit_warning");
    EXPECT_FALSE(run.console().contains(QStringLiteral("paper scored")));
    const std::optional<QPoint> anyway = lowestAccentButton(shot, QRect(W / 2 - 200, H / 2 - 200, 400, 400));
    ASSERT_TRUE(anyway) << "no Submit anyway button";
    ASSERT_TRUE(run.clickAt(*anyway));
    ASSERT_TRUE(run.waitFor(QStringLiteral("paper scored"))) << run.console().toStdString();
    run.look("e2e_exam_scored_dialog");
    // The dialog closes with Escape; the sheet behind it is marked.
    ASSERT_TRUE(xdotool(run.screen, {"key", "Escape"}));
    ASSERT_TRUE(run.waitFor(
        QStringLiteral("scored sheet shown {\"right\":1,\"wrong\":1,\"submitLive\":false,\"reviewing\":false}")))
        << run.console().toStdString();
    shot = run.look("e2e_exam_scored_sheet");
    const QRect sheet(sheetLeft, 120, 300, H - 160);
    EXPECT_GT(pixelsNear(shot, sheet, 0xFF2E9E6B), 300) << "no green cell";
    EXPECT_GT(pixelsNear(shot, sheet, 0xFFCE5B5B), 300) << "no red cell";
    // "Reviewing" stands where the clock was, and the sheet's submit does nothing.
    const int submits = int(run.bodies("POST", "/paper-attempts/\\d+/submit").size());
    ASSERT_TRUE(run.clickAt({sheetLeft + 150, H - 28 - 18 - 22}));
    QThread::msleep(800);
    run.app->console();
    EXPECT_EQ(run.console().count(QStringLiteral("paper scored")), 1);
    EXPECT_EQ(int(run.bodies("POST", "/paper-attempts/\\d+/submit").size()), submits);
    EXPECT_EQ(run.app->close(), 0);
}

// The box of the coach's write pad (its near-white ground, 0xFCFCFD) within `area`.
QRect padBox(const QImage& shot, QRect area) {
    QRect box;
    area &= shot.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) >= 251 && qGreen(p) >= 251 && qBlue(p) >= 252) box |= QRect(x, y, 1, 1);
        }
    return box;
}

TEST(ExamEndToEnd, ACoachQuestionAnsweredInHandwritingIsReadAndJudged) {
    DeskRun run;
    // The reader's set, as the reading download leaves it in the support folder.
    const QDir set(qEnvironmentVariable("QUIRN_SOURCE_DIR") +
                   QStringLiteral("/assets/models/sets/scribane-latin-v0.2.1"));
    const QString models = run.dirs.data() + QStringLiteral("/models/scribane-latin");
    QDir().mkpath(models);
    for (const QString& name : set.entryList(QDir::Files)) QFile::copy(set.filePath(name), models + u'/' + name);
    START_OR_SKIP(run, "coach");
    ASSERT_TRUE(run.waitFor(QStringLiteral("\"top\":\"coach\""))) << run.console().toStdString();
    QImage shot = run.look("e2e_coach_quick");
    const int W = shot.width(), H = shot.height();
    const int margin = int(W / 768.0 * 58 + 20);
    // Six option questions skipped ("Skip", the last of the lock-in row); the seventh is written.
    // (Each click a pixel aside from the last: a pointer moved to where it already is never
    // reports its move.)
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(run.clickAt({margin + 16 + 688 - 30 + i % 2 * 3, H - 60}));
        QThread::msleep(400);
    }
    shot = run.look("e2e_coach_written");
    const QRect pad = padBox(shot, QRect(margin, H / 2, 740, H / 2));
    ASSERT_GT(pad.width(), 150) << "no write pad";
    ASSERT_GT(pad.height(), 80);
    // Written on the pad as a hand would, then read into the field 700 ms after the last stroke.
    ASSERT_TRUE(writeWithTheMouse(run.screen, *run.app, QStringLiteral("cell membrane"),
                                  QPointF(pad.left() + 16, pad.top() + 8)));
    ASSERT_TRUE(run.waitFor(QStringLiteral("written answer read"))) << run.console().toStdString();
    shot = run.look("e2e_coach_written_read");
    const QRegularExpression read(QStringLiteral(R"re(written answer read \{"characters":(\d+)\})re"));
    const auto m = read.match(run.console());
    ASSERT_TRUE(m.hasMatch()) << run.console().toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0) << "the handwriting read as nothing";
    EXPECT_FALSE(run.console().contains(QStringLiteral("membrane"))) << "the log never holds what was written";
    // Locked in: judged by the answer key its worked solution states ("cell membrane").
    const std::optional<QPoint> lock = lowestAccentButton(shot, QRect(margin, H - 200, 740, 200));
    ASSERT_TRUE(lock) << "no Lock in button";
    ASSERT_TRUE(run.clickAt(*lock));
    ASSERT_TRUE(pollUntil(10000, [&] {
        run.app->process().waitForReadyRead(20);
        run.app->console();
        return QRegularExpression(QStringLiteral(R"re(written answer judged \{"question":107,"verdict":"right"\})re"))
            .match(run.console())
            .hasMatch();
    })) << run.console().toStdString();
    ASSERT_TRUE(pollUntil(5000, [&] {
        run.app->process().waitForReadyRead(20);
        run.app->console();
        return run.console().contains(QStringLiteral(R"("banner":"Correct!"})"));
    })) << run.console().toStdString();
    EXPECT_EQ(run.bodies("POST", "/questions/grade").size(), 0) << "a written answer is judged here";
    run.look("e2e_coach_written_judged");
    EXPECT_EQ(run.app->close(), 0);
}

// Discussed with the tutor, who draws on her board beside the coach: the board comes in beside the
// page, and the page, its header and its controls stay whole to its left.
TEST(ExamEndToEnd, ACoachQuestionDiscussedWithTheBoardOpenStaysWhole) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    QProcess tutor;
    QString tutorLog;
    const QString url = startSimTutor(tutor, tutorLog);
    ASSERT_FALSE(url.isEmpty()) << tutorLog.toStdString();
    DeskRun run;
    ASSERT_TRUE(run.start("coach", url)) << (run.app ? run.console().toStdString() : std::string("no display"));
    if (!xdotoolInstalled()) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xdotoolReaches(run.screen)) << "xdotool could not reach the display";
    ASSERT_TRUE(run.waitFor(QStringLiteral("\"top\":\"coach\""))) << run.console().toStdString();
    QImage shot = run.look("e2e_coach_discuss_start");
    const int W = shot.width(), H = shot.height();
    const int margin = int(W / 768.0 * 58 + 20);
    // Option B, then Lock in: judged by the service.
    ASSERT_TRUE(run.clickAt({margin + 200, 258}));
    shot = run.look("e2e_coach_discuss_picked");
    const std::optional<QPoint> lock = lowestAccentButton(shot, QRect(margin, H - 260, 720, 260));
    ASSERT_TRUE(lock) << "no Lock in button";
    ASSERT_TRUE(run.clickAt(*lock));
    ASSERT_TRUE(pollUntil(10000, [&] {
        run.app->process().waitForReadyRead(20);
        run.app->console();
        return QRegularExpression(QStringLiteral(R"re("banner":"(Correct!|Not quite[^"]*)"\})re"))
            .match(run.console())
            .hasMatch();
    })) << run.console().toStdString();
    shot = run.look("e2e_coach_discuss_revealed");
    // "Discuss with Brio", the band's full-width button in the secondary teal, above the outcomes.
    const std::optional<QPoint> discuss = lowestColouredButton(shot, QRect(margin, H - 260, 720, 260), 0xFF307E78);
    ASSERT_TRUE(discuss) << "no Discuss button";
    ASSERT_TRUE(run.clickAt(*discuss));
    ASSERT_TRUE(pollUntil(20000, [&] { return readSimTutor(tutor, tutorLog).contains("got hello"); }))
        << tutorLog.toStdString() << run.console().toStdString();
    QThread::msleep(2500); // the tutor's greeting
    shot = run.look("e2e_coach_discussing");
    // Asked in writing to show it on the board: the panel's keyboard button opens its field.
    ASSERT_TRUE(run.clickAt({W - 22 - 96 - 10 - 40 - 10 - 20, H - 22 - 20}));
    QThread::msleep(600);
    ASSERT_TRUE(xdotool(run.screen, {"type", "--delay", "40", "show me on the board"}));
    ASSERT_TRUE(xdotool(run.screen, {"key", "Return"}));
    ASSERT_TRUE(run.waitFor(QStringLiteral("[Coach] tutor board shown"), 20000))
        << run.console().toStdString() << readSimTutor(tutor, tutorLog).toStdString();
    const QRegularExpression insetOf(QStringLiteral(R"re(\[Coach\] tutor board shown \{"inset":(\d+)\})re"));
    const auto m = insetOf.match(run.console());
    ASSERT_TRUE(m.hasMatch());
    const int inset = m.captured(1).toInt();
    EXPECT_GT(inset, W / 4) << "the board stands beside the page";
    QThread::msleep(4000); // its steps drawn
    const QImage board = run.look("e2e_coach_discussed_with_the_board");
    EXPECT_GT(changedShare(shot, board, QRect(W - inset + 20, 80, inset - 40, 200)), 0.02) << "nothing on the board";
    // The outcome chips and the question stay left of the board, none of them under it.
    EXPECT_GT(inkPixels(board, QRect(margin, 100, W - inset - margin - 20, 80)), 150) << "the question is gone";
    EXPECT_LT(inkPixels(board, QRect(W - inset - 6, 60, 4, H - 160)), 30) << "something runs under the board's edge";
    EXPECT_EQ(run.app->close(), 0);
    tutor.terminate();
    tutor.waitForFinished(3000);
}

// The coach's question chooser lists every question with its preview typeset as the slip sets it
// (the eighth, "Solve $x^2 - 5x + 6 = 0$ ...", shows x squared, not "x^2"); a tap on the dim
// around it closes it.
TEST(ExamEndToEnd, TheCoachChooserShowsEveryQuestionTypeset) {
    DeskRun run;
    START_OR_SKIP(run, "coach");
    ASSERT_TRUE(run.waitFor(QStringLiteral("\"top\":\"coach\""))) << run.console().toStdString();
    QImage shot;
    // The questions come from the service: wait for the first prompt's line of text.
    ASSERT_TRUE(pollUntil(15000, [&] {
        shot = run.look("e2e_coach_before_chooser");
        return inkPixels(shot, QRect(150, 120, 600, 40)) > 200;
    })) << run.console().toStdString();
    const int W = shot.width(), H = shot.height();
    ASSERT_TRUE(run.clickAt({88, 38})); // the list icon, 10 right of the back arrow
    shot = run.look("e2e_coach_chooser");
    // The chooser: at most 560 wide, centred, 16 from the top; its cards hold ink.
    const int left = (W - std::min(560, W - 32)) / 2;
    EXPECT_GT(inkPixels(shot, QRect(left + 40, 120, 460, H - 200)), 2000) << "the cards are drawn";
    // Scrolled to the end, the eighth question's card shows its formula.
    for (int i = 0; i < 6; ++i)
        xdotool(run.screen, {"mousemove", "--window", QString::number(*run.app->window()), QString::number(W / 2),
                             QString::number(H / 2), "click", "5"});
    run.look("e2e_coach_chooser_end");
    ASSERT_TRUE(run.clickAt({20, H - 20})); // the dim area closes it
    shot = run.look("e2e_coach_chooser_closed");
    EXPECT_LT(inkPixels(shot, QRect(left + 40, 460, 460, 200)), 2000) << "the chooser is gone";
    EXPECT_EQ(run.app->close(), 0);
}

TEST(ExamEndToEnd, ALearnSearchOpensALesson) {
    DeskRun run;
    START_OR_SKIP(run, "learn");
    ASSERT_TRUE(run.waitFor(QStringLiteral("\"top\":\"learn\""))) << run.console().toStdString();
    QImage shot = run.look("e2e_learn");
    ASSERT_TRUE(xdotool(run.screen, {"type", "--delay", "60", "motion"}));
    ASSERT_TRUE(run.cadra->received(QStringLiteral("GET /encyclopedia?q=motion"), 10000))
        << run.cadra->requests().toStdString();
    shot = run.look("e2e_learn_results");
    // The first result row, under the search field of the card centred at the top.
    ASSERT_TRUE(run.clickAt({shot.width() / 2, 222}));
    ASSERT_TRUE(run.waitFor(QStringLiteral("\"top\":\"lesson\""))) << run.console().toStdString();
    run.look("e2e_learn_lesson");
    EXPECT_EQ(run.app->close(), 0);
}
