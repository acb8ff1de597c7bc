// The timed paper in the real quirn_app under Xvfb, against the learning-service fake started as
// its own program: QUIRN_OPEN_WINDOW=exam:31 opens the paper as a mock with its clock, the answer
// sheet's submit button scores it, and "Study n with Brio" (the focused button of the result
// dialog) leads into the coach.
#include "e2e_support.h"

#include "support/snapshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

using namespace quirn::e2e;

namespace {

bool waitFor(QuirnProcess& app, const QString& text, int timeoutMs = 20000) {
    return app.consoleContains(text, timeoutMs);
}

} // namespace

TEST(ExamEndToEnd, AMockPaperShowsItsClockScoresAndLeadsToTheCoach) {
    if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    VirtualDisplay screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";
    CheckFolders dirs;
    FakeCadraProgram cadra(dirs.data());
    ASSERT_FALSE(cadra.endpoint.isEmpty()) << "the fake learning service did not start";
    qputenv("QUIRN_CADRA_API", cadra.endpoint.toUtf8());
    qputenv("QUIRN_OPEN_WINDOW", "exam:31");
    QuirnProcess app(screen, dirs.home(), dirs.data());
    qunsetenv("QUIRN_OPEN_WINDOW");
    qunsetenv("QUIRN_CADRA_API");
    QImage shot;
    ASSERT_TRUE(startShell(app, shot)) << app.console().toStdString();
    // Paper 31 runs 20 minutes.
    ASSERT_TRUE(waitFor(app, QStringLiteral("\"clock\":\"0:20:00\",\"reviewing\":false")))
        << app.console().toStdString();
    QThread::msleep(800);
    shot = settledShot(app);
    quirn::test::saveArtifact(shot, QStringLiteral("e2e_exam_paper"));
    // The slip's text stands left of the answer sheet.
    EXPECT_GT(inkPixels(shot, QRect(60, 160, 900, 400)), 400);

    // The answer sheet's submit button fills its card's bottom: 300 wide, 40 from the right.
    const QPoint submit(shot.width() - 40 - 150, shot.height() - 28 - 18 - 22);
    ASSERT_TRUE(xdotool(screen, {"mousemove", "--sync", "--window", QString::number(*app.window()),
                                 QString::number(submit.x()), QString::number(submit.y()), "click", "1"}));
    ASSERT_TRUE(waitFor(app, QStringLiteral("paper scored"))) << app.console().toStdString();
    QThread::msleep(800);
    quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_exam_scored"));
    // The result dialog's first button has the focus: "Study n with Brio".
    ASSERT_TRUE(xdotool(screen, {"key", "space"}));
    ASSERT_TRUE(waitFor(app, QStringLiteral("\"top\":\"coach\""))) << app.console().toStdString();
    QThread::msleep(800);
    quirn::test::saveArtifact(settledShot(app), QStringLiteral("e2e_coach"));
    EXPECT_EQ(app.close(), 0);
}
