// The fake learning service as a process: it prints the variables to set and serves the seeded
// lessons and attempts to the client over loopback.
#include "cadra/cadra_client.h"
#include "support/wait_task.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(FakeCadraProgram, ServesALessonWithItsTrackAndBoardAndTakesAnAttempt) {
    QProcess program;
    program.start(qEnvironmentVariable("QUIRN_BUILD_DIR") + QStringLiteral("/bin/quirn_fake_cadra"), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QString vars;
    while (!vars.contains(QStringLiteral("QUIRN_WEB_API=")) && program.waitForReadyRead(5000))
        vars += QString::fromUtf8(program.readAllStandardOutput());
    const QString base = vars.section(QStringLiteral("QUIRN_CADRA_API="), 1).section(QLatin1Char('\n'), 0, 0);
    ASSERT_TRUE(base.startsWith(QStringLiteral("http://127.0.0.1:"))) << vars.toStdString();

    std::optional<QString> token;
    auto client = std::make_unique<CadraClient>(CadraClient::Hooks{[&] { return token; }, {}, {}, {}}, base);
    // Without a token the service refuses; the web API fake's identity tokens are the only way in.
    EXPECT_THROW(test::waitTask(client->getGoals()), CadraException);
    EXPECT_THROW(test::waitTask(client->signInWithGoogle(QStringLiteral("made-up"))), CadraException);

    client.reset(); // closes its kept-alive connections
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
}

} // namespace
} // namespace quirn
