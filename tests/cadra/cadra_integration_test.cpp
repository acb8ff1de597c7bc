// The learning desk's whole road against the fake service as a separate process: Google sign-in
// through the real native core and the web API fake that the program runs beside itself, the
// token exchange with an identity token the core refreshes, the goals, a lesson with its narrated
// track and its board, and a paper attempt saved and then submitted for grading.
#include "bridge/api/auth_api.h"
#include "bridge/native_core.h"
#include "library/real_core.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_settings.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_web_api/fake_web_api.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <thread>

namespace quirn {
namespace {

using test::waitTask;

struct FakeProgram {
    QProcess process;
    QString cadraApi, webApi;

    FakeProgram() {
        process.start(qEnvironmentVariable("QUIRN_BUILD_DIR") + QStringLiteral("/bin/quirn_fake_cadra"), {});
        if (!process.waitForStarted(5000)) return;
        QString vars;
        while (!vars.contains(QStringLiteral("QUIRN_WEB_API=")) && process.waitForReadyRead(5000))
            vars += QString::fromUtf8(process.readAllStandardOutput());
        const auto value = [&](const char* name) {
            return vars.section(QLatin1String(name) + QLatin1Char('='), 1).section(QLatin1Char('\n'), 0, 0);
        };
        cadraApi = value("QUIRN_CADRA_API");
        webApi = value("QUIRN_WEB_API");
    }
    ~FakeProgram() {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// The browser of the sign-in: it follows the sign-in page's redirects back to the core's loopback
// receiver on a thread of its own, since the core waits for the callback's answer first.
struct Browser {
    std::vector<std::thread> visits;
    std::vector<std::string> failures;
    native::OpenUrlCallback callback() {
        return [this](QString url) -> QCoro::Task<void> {
            visits.emplace_back([this, u = url.toStdString()] {
                const std::string failure = test::followLikeBrowser(u);
                if (!failure.empty()) failures.push_back(failure);
            });
            co_return;
        };
    }
    ~Browser() {
        for (std::thread& t : visits) t.join();
    }
};

TEST(CadraIntegration, SignsInThroughTheCoreAndStudiesALessonAndAPaper) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    FakeProgram fake;
    ASSERT_TRUE(fake.cadraApi.startsWith(QStringLiteral("http://127.0.0.1:"))) << fake.cadraApi.toStdString();
    test::TempDir data;
    NativeCore& core = NativeCore::instance();
    const QString previousWebApi = core.webApiEndpoint();
    core.setWebApiEndpoint(fake.webApi);
    native::authSetDataDir(data.path());

    test::FakeSecureStorage secure;
    AppState state{secure};
    AppStateCadra& cadra = state.cadra();
    cadra.baseUrl = fake.cadraApi;
    QStringList lines;
    cadra.print = [&](const QString& l) { lines << l; };

    // Google sign-in: the core opens the page, the "browser" approves, the core keeps the session.
    {
        Browser browser;
        const native::AuthResultDto result = waitTask(native::authGoogle(std::nullopt, browser.callback()));
        EXPECT_TRUE(browser.failures.empty()) << browser.failures.front();
        EXPECT_EQ(result.user.provider, QStringLiteral("google"));
        native::authSaveToken(result.token);
        state.setUser(result.user);
    }
    EXPECT_FALSE(state.isGuest());

    // The exchange: a fresh identity token from the core, traded for the service's own token.
    EXPECT_FALSE(state.cadraToken());
    ASSERT_TRUE(waitTask(cadra.ensureCadraAuth()));
    ASSERT_TRUE(state.cadraToken());
    EXPECT_EQ(native::authLoadCadraToken(), state.cadraToken());

    waitTask(cadra.loadGoals());
    EXPECT_FALSE(cadra.goalsError) << cadra.goalsError->toStdString();
    ASSERT_EQ(cadra.goals.size(), 2u); // "General notes" stays off the desk
    EXPECT_EQ(cadra.primaryGoal()->goal, QStringLiteral("NEET"));
    EXPECT_EQ(state.settings().profileGoal, QStringLiteral("NEET"));

    // A lesson of the primary goal's course, its narrated track and its board.
    cadra.setLessonTarget(501);
    waitTask(cadra.loadLesson(501));
    ASSERT_FALSE(cadra.lessonError) << cadra.lessonError->toStdString();
    EXPECT_EQ(cadra.lessonTitle, QStringLiteral("Motion in a straight line"));
    EXPECT_FALSE(cadra.lessonMarkdown->isEmpty());
    waitTask(cadra.loadLessonTrack());
    ASSERT_TRUE(cadra.lessonTrack);
    EXPECT_EQ(cadra.lessonTrack->curriculumItemId, 501);
    EXPECT_FALSE(cadra.lessonTrack->beats().empty());
    const std::optional<CadraLessonBoard> board = waitTask(cadra.fetchLessonBoard());
    ASSERT_TRUE(board);
    EXPECT_FALSE(board->isEmpty());

    // A paper attempt: created, saved half way, then submitted and graded by the service.
    CadraClient& client = cadra.client();
    const CadraPaper paper = waitTask(client.getPaper(31));
    EXPECT_EQ(paper.questionCount(), 5);
    const CadraAttempt created = waitTask(client.createAttempt(31));
    EXPECT_FALSE(created.isSubmitted());
    const CadraJson annotations = CadraJson::parse(R"({"version":1,"scratch":[]})");
    waitTask(client.saveAttempt(created.id, {{101, 1}}, annotations));
    const CadraAttempt saved = waitTask(client.getAttempt(created.id));
    ASSERT_EQ(saved.answers.size(), 1u);
    const CadraAttempt graded = waitTask(client.submitAttempt(created.id, {{101, 1}, {102, 2}}, annotations));
    EXPECT_TRUE(graded.isSubmitted());
    EXPECT_EQ(graded.total, 5);
    EXPECT_GE(graded.correct, 1);
    bool listed = false;
    for (const CadraAttemptSummary& row : waitTask(client.listAttempts(31)))
        if (row.id == created.id) listed = row.isSubmitted();
    EXPECT_TRUE(listed);

    for (const QString& l : lines) EXPECT_FALSE(l.contains(QStringLiteral("failed"))) << l.toStdString();
    core.setWebApiEndpoint(previousWebApi);
}

} // namespace
} // namespace quirn
