// The fake learning service as a process: it prints the variables to set, refuses a client without
// an identity, and once signed in through its web API fake's identity provider serves the primary
// goal's course with a lesson (its narration track and board) and takes a paper's attempt. Given a
// folder to keep what it holds, a second start goes on where the first stopped: the student, the
// session token and the Google sign-in's refresh token all still work; a kept file that can't be
// read is set aside and the service starts afresh.
#include "cadra/cadra_client.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <gtest/gtest.h>

namespace quirn {
namespace {

QByteArray finished(QNetworkReply* reply) {
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();
    reply->deleteLater();
    return reply->readAll();
}

// A POST of `form` to the identity provider's token endpoint; its JSON answer.
QJsonObject tokenGrant(const QString& webApi, const QUrlQuery& form) {
    QNetworkAccessManager net;
    QNetworkRequest trade(QUrl(webApi + QStringLiteral("/idp/token")));
    trade.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return QJsonDocument::fromJson(finished(net.post(trade, form.toString(QUrl::FullyEncoded).toUtf8()))).object();
}

// What the desktop's Google sign-in does against the web API fake: authorise with PKCE, take the
// code off the redirect without following it, and trade it for an identity token (and a refresh
// token, into `refresh` when given).
QString identityToken(const QString& webApi, QString* refresh = nullptr) {
    QNetworkAccessManager net;
    const QByteArray verifier = QByteArrayLiteral("a-verifier-of-the-test-that-is-long-enough-0123456789");
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QString redirect = QStringLiteral("http://127.0.0.1:9/callback");
    QUrl authorize(webApi + QStringLiteral("/idp/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), QStringLiteral("quirn-desktop-test"));
    query.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("s1"));
    authorize.setQuery(query);
    QNetworkRequest ask(authorize);
    ask.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* approved = net.get(ask);
    finished(approved);
    const QUrl back(QString::fromUtf8(approved->rawHeader("Location")));
    const QString code = QUrlQuery(back).queryItemValue(QStringLiteral("code"));
    if (code.isEmpty()) return {};

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
    form.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    form.addQueryItem(QStringLiteral("client_id"), QStringLiteral("quirn-desktop-test"));
    const QJsonObject answer = tokenGrant(webApi, form);
    if (refresh) *refresh = answer.value(QStringLiteral("refresh_token")).toString();
    return answer.value(QStringLiteral("id_token")).toString();
}

// The program with `arguments`, and the two addresses it printed.
struct Started {
    std::unique_ptr<QProcess> program = std::make_unique<QProcess>();
    QString base, webApi;

    explicit Started(const QStringList& arguments) {
        program->start(qEnvironmentVariable("QUIRN_BUILD_DIR") + QStringLiteral("/bin/quirn_fake_cadra"), arguments);
        if (!program->waitForStarted(5000)) return;
        QString vars;
        while (!vars.contains(QStringLiteral("QUIRN_WEB_API=")) && program->waitForReadyRead(5000))
            vars += QString::fromUtf8(program->readAllStandardOutput());
        const auto variable = [&](const QString& name) {
            return vars.section(name + QLatin1Char('='), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
        };
        base = variable(QStringLiteral("QUIRN_CADRA_API"));
        webApi = variable(QStringLiteral("QUIRN_WEB_API"));
    }
    // Stops it as scripts/run does (SIGTERM); what it said on stderr.
    QString stop() {
        program->terminate();
        program->waitForFinished(5000);
        return QString::fromUtf8(program->readAllStandardError());
    }
};

TEST(FakeCadraProgram, ServesALessonWithItsTrackAndBoardAndTakesAnAttempt) {
    QProcess program;
    program.start(qEnvironmentVariable("QUIRN_BUILD_DIR") + QStringLiteral("/bin/quirn_fake_cadra"), {});
    ASSERT_TRUE(program.waitForStarted(5000));
    QString vars;
    while (!vars.contains(QStringLiteral("QUIRN_WEB_API=")) && program.waitForReadyRead(5000))
        vars += QString::fromUtf8(program.readAllStandardOutput());
    const auto variable = [&](const QString& name) {
        return vars.section(name + QLatin1Char('='), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    };
    const QString base = variable(QStringLiteral("QUIRN_CADRA_API"));
    const QString webApi = variable(QStringLiteral("QUIRN_WEB_API"));
    ASSERT_TRUE(base.startsWith(QStringLiteral("http://127.0.0.1:"))) << vars.toStdString();
    ASSERT_TRUE(webApi.startsWith(QStringLiteral("http://127.0.0.1:"))) << vars.toStdString();

    std::optional<QString> token;
    auto client = std::make_unique<CadraClient>(CadraClient::Hooks{[&] { return token; }, {}, {}, {}}, base);
    // Without a token the service refuses; the web API fake's identity tokens are the only way in.
    EXPECT_THROW(test::waitTask(client->getGoals()), CadraException);
    EXPECT_THROW(test::waitTask(client->signInWithGoogle(QStringLiteral("made-up"))), CadraException);

    const QString idToken = identityToken(webApi);
    ASSERT_FALSE(idToken.isEmpty()) << "the identity provider answered no token";
    token = test::waitTask(client->signInWithGoogle(idToken));
    ASSERT_TRUE(token && !token->isEmpty());

    // The primary goal's course, and in its syllabus a topic with a lesson: narration and a board.
    const std::vector<CadraGoal> goals = test::waitTask(client->getGoals());
    const auto primary = std::find_if(goals.begin(), goals.end(), [](const CadraGoal& g) { return g.isPrimary; });
    ASSERT_NE(primary, goals.end());
    ASSERT_TRUE(primary->courseId);
    const qint64 course = *primary->courseId;
    const CadraSyllabus syllabus = test::waitTask(client->getSyllabus(course));
    ASSERT_FALSE(syllabus.subjects.empty());
    std::optional<CadraLesson> lesson;
    qint64 lessonItem = 0;
    for (const CadraSubject& subject : syllabus.subjects) {
        for (const CadraTopic& topic : subject.topics) {
            try {
                CadraLesson track = test::waitTask(client->getLessonTrack(course, topic.id));
                if (track.sections.empty()) continue;
                lesson = std::move(track);
                lessonItem = topic.id;
            } catch (const CadraException&) {
                continue; // a topic without a lesson
            }
            break;
        }
        if (lesson) break;
    }
    ASSERT_TRUE(lesson) << "no topic of the course has a lesson";
    EXPECT_EQ(lesson->curriculumItemId, lessonItem);
    EXPECT_FALSE(lesson->beats().empty()) << "the narration has its timed beats";
    const CadraLessonBoard board = test::waitTask(client->getLessonBoard(course, lessonItem, std::nullopt));
    EXPECT_FALSE(board.isEmpty()) << "the lesson comes with its board";

    // A paper's attempt: created, answered and submitted, it comes back graded over every question.
    const std::vector<CadraPaper> papers = test::waitTask(client->listPapers());
    ASSERT_FALSE(papers.empty());
    const CadraPaper paper = test::waitTask(client->getPaper(papers.front().id));
    ASSERT_FALSE(paper.questions.empty());
    const CadraAttempt started = test::waitTask(client->createAttempt(paper.id));
    EXPECT_EQ(started.paperId, paper.id);
    EXPECT_FALSE(started.isSubmitted());
    const CadraAnswers answers{{paper.questions.front().id, 0}};
    const CadraAttempt graded =
        test::waitTask(client->submitAttempt(started.id, answers, CadraJsonText(CadraJson::object())));
    EXPECT_TRUE(graded.isSubmitted());
    EXPECT_EQ(graded.total, paper.questionCount());
    EXPECT_EQ(test::waitTask(client->getAttempt(started.id)).status, QStringLiteral("submitted"));

    client.reset(); // closes its kept-alive connections
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
}

TEST(FakeCadraProgram, AKeptFolderCarriesTheStudentAndTheirSignInAcrossARestart) {
    test::TempDir dir;
    const QString keep = dir.file(QStringLiteral("run-data.stand-ins"));
    QString token, refresh, webApi;
    {
        Started first({QStringLiteral("--keep"), keep, QStringLiteral("--new-student")});
        ASSERT_FALSE(first.base.isEmpty());
        webApi = first.webApi;
        std::optional<QString> bearer;
        auto client = std::make_unique<CadraClient>(CadraClient::Hooks{[&] { return bearer; }, {}, {}, {}}, first.base);
        const QString idToken = identityToken(first.webApi, &refresh);
        ASSERT_FALSE(refresh.isEmpty()) << "the identity provider gave no refresh token";
        token = test::waitTask(client->signInWithGoogle(idToken));
        bearer = token;
        EXPECT_TRUE(test::waitTask(client->getGoals()).empty()) << "a new student has no goals";
        test::waitTask(client->addGoal(QStringLiteral("JEE"), std::nullopt));
        client.reset(); // closes its kept-alive connections
        EXPECT_EQ(first.stop(), QString());
    }
    ASSERT_TRUE(QFile::exists(keep + QStringLiteral("/stand-ins.json")));
    EXPECT_EQ(QFile(keep + QStringLiteral("/stand-ins.json")).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions()) << "the tokens are kept for their owner only";

    // Started again as scripts/run does on a folder that has been used: no --new-student.
    {
        Started second({QStringLiteral("--keep"), keep});
        ASSERT_FALSE(second.base.isEmpty());
        EXPECT_EQ(second.webApi, webApi) << "the saved sign-in names the identity provider's address";
        std::optional<QString> bearer = token;
        auto client = std::make_unique<CadraClient>(CadraClient::Hooks{[&] { return bearer; }, {}, {}, {}}, second.base);
        const std::vector<CadraGoal> goals = test::waitTask(client->getGoals());
        ASSERT_EQ(goals.size(), 1u) << "the student of the first run, not the seed's returning one";
        EXPECT_EQ(goals.front().goal, QStringLiteral("JEE"));
        // A day later the session token has expired: the refresh token of the first run signs in.
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        form.addQueryItem(QStringLiteral("refresh_token"), refresh);
        form.addQueryItem(QStringLiteral("client_id"), QStringLiteral("quirn-desktop-test"));
        const QString idToken = tokenGrant(second.webApi, form).value(QStringLiteral("id_token")).toString();
        ASSERT_FALSE(idToken.isEmpty()) << "the kept refresh token was not taken";
        EXPECT_FALSE(test::waitTask(client->signInWithGoogle(idToken)).isEmpty());
        client.reset();
        second.stop();
    }

    // A kept file that can't be read: set aside whole, said so, and a fresh service.
    QFile broken(keep + QStringLiteral("/stand-ins.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{\"cadra\": tr");
    broken.close();
    {
        Started third({QStringLiteral("--keep"), keep});
        ASSERT_FALSE(third.base.isEmpty());
        std::optional<QString> bearer = token;
        auto client = std::make_unique<CadraClient>(CadraClient::Hooks{[&] { return bearer; }, {}, {}, {}}, third.base);
        EXPECT_THROW(test::waitTask(client->getGoals()), CadraException) << "the old token means nothing now";
        client.reset();
        EXPECT_TRUE(third.stop().contains(QStringLiteral("starting afresh")));
    }
    QFile aside(keep + QStringLiteral("/stand-ins.json.unreadable"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"cadra\": tr"));
}

} // namespace
} // namespace quirn
