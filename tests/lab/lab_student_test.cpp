// The simulated student against the fake language-model service: the exact request, the answers
// it turns into an option or a sentence, every failure giving none, and the key in no log line.
#include "lab/app_state_lab.h"
#include "lab/lab_student.h"
#include "support/fake_clock.h"
#include "support/fake_lm_service/fake_lm_service.h"
#include "support/wait_task.h"
#include "tutor/brio_prompt.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkAccessManager>

#include <nlohmann/json.hpp>

#include "real_time_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quirn::lab {
namespace {

using test::FakeLmService;

// Most tests here point a student at a local fake service, set the reply it will give, and compare
// both the request it received and the answer the student made of it. The shared fixture captures
// stderr around each test and searches it for the key. Tests about timing start a request as a
// coroutine, wait in real time until the service has it, and then move a fake clock or dispose the
// student. The last two tests need no service and check plain functions.
template <class F> bool until(F done, int limitMs = 5000) {
    return untilRealTime(done, limitMs);
}

class Student : public ::testing::Test {
protected:
    // GoogleTest allows one stderr capture at a time, so a test that reads the log itself must
    // start a new capture before TearDown reads it again.
    void SetUp() override { testing::internal::CaptureStderr(); }
    void TearDown() override {
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("SECRET123"), std::string::npos) << log;
        lm.release();
    }
    // The student is returned as a temporary built directly in the caller's variable, so the type
    // needs no copy or move.
    LabStudent student(qint64 limitMs = kLabStudentLimitMs) {
        return LabStudent(QStringLiteral("SECRET123"), nullptr, QString::fromStdString(lm.baseUrl()), limitMs);
    }
    FakeLmService lm;
};

TEST_F(Student, SendsTheDocumentedRequest) {
    lm.setReply(FakeLmService::answer("1"));
    LabStudent s(QStringLiteral("SECRET123"), nullptr, QString::fromStdString(lm.baseUrl()));
    const QStringList choices{QStringLiteral("Work through it together"), QStringLiteral("Just explain it")};
    EXPECT_EQ(test::waitTask(s.chooseOption(choices, QStringLiteral("How shall we go on?"), QStringLiteral("Moon"))),
              1);
    const auto got = lm.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].path, "/v1beta/models/gemini-2.5-flash-lite:generateContent");
    EXPECT_EQ(got[0].key, "SECRET123");
    EXPECT_EQ(got[0].contentType, "application/json");
    const std::string prompt = "You are a curious student in a 1:1 lesson about \"Moon\".\n"
                               "Your tutor asks: \"How shall we go on?\"\n"
                               "Options:\n0: Work through it together\n1: Just explain it\n\n"
                               "Reply with ONLY the number of the option you choose.";
    // The prompt is put in through the JSON library so that its quotes and line breaks are
    // escaped, and the body is then compared as text, which also fixes the key order and number
    // format.
    nlohmann::ordered_json expected = nlohmann::ordered_json::parse(
        R"({"contents":[{"parts":[{"text":""}]}],"generationConfig":{"temperature":0.6,"maxOutputTokens":80}})");
    expected["contents"][0]["parts"][0]["text"] = prompt;
    EXPECT_EQ(got[0].body, expected.dump());
}

TEST_F(Student, TurnsAnswersIntoOptionsAndSentences) {
    struct Case {
        const char* answer;
        int choices;
        int index;
    };
    // The first whole number in the answer is the index, and 0 stands in for whatever cannot be
    // used. "Option 2." picks 2 of three choices, but with two choices the valid range is 0 to 1,
    // so it gives 0. "1 or 2" gives 1, and twenty nines overflow a 64-bit integer and give 0.
    const Case cases[] = {{"Option 2.", 3, 2},
                          {"Option 2.", 2, 0},
                          {"none of them", 3, 0},
                          {"I pick 1 or 2", 3, 1},
                          {"99999999999999999999", 3, 0}};
    LabStudent s = student();
    for (const Case& c : cases) {
        lm.setReply(FakeLmService::answer(c.answer));
        QStringList choices;
        for (int i = 0; i < c.choices; ++i) choices << QStringLiteral("choice %1").arg(i);
        EXPECT_EQ(test::waitTask(s.chooseOption(choices, "q", "t")), c.index) << c.answer;
    }
    lm.setReply(FakeLmService::answer("  Could you draw the forces?\n"));
    EXPECT_EQ(test::waitTask(s.reply(QStringLiteral("Forces act in pairs."), QStringLiteral("Newton"))),
              "Could you draw the forces?");
    // The search runs over the raw JSON body, so the quotes around the tutor's sentence appear
    // with their backslashes.
    EXPECT_NE(lm.received().back().body.find("The tutor just said: \\\"Forces act in pairs.\\\""), std::string::npos);
    // No choices, or no key: nothing is sent.
    const size_t sent = lm.received().size();
    EXPECT_EQ(test::waitTask(s.chooseOption({}, "q", "t")), 0);
    LabStudent keyless(QString(), nullptr, QString::fromStdString(lm.baseUrl()));
    // Where generate answers with an empty optional, reply gives an empty string.
    EXPECT_EQ(test::waitTask(keyless.reply("hi", "t")), QString());
    EXPECT_EQ(lm.received().size(), sent);
}

TEST_F(Student, EveryFailureGivesNone) {
    LabStudent s = student();
    lm.setReply(FakeLmService::failure(500));
    EXPECT_FALSE(test::waitTask(s.generate("p")));
    lm.setReply(FakeLmService::malformedJson());
    EXPECT_FALSE(test::waitTask(s.generate("p")));
    // This student is given a plain http address, which it refuses. The log line for that must
    // mention https, as checked below.
    LabStudent refused(QStringLiteral("SECRET123"), nullptr, QStringLiteral("http://example.com"));
    EXPECT_FALSE(test::waitTask(refused.generate("p")));
    EXPECT_EQ(lm.received().size(), 2u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[LabStudent] 500: "), std::string::npos) << log;
    EXPECT_NE(log.find("[LabStudent] error: "), std::string::npos) << log;
    EXPECT_NE(log.find("https"), std::string::npos) << log;
    // Reading the log above ended the fixture's capture, so a new one is started for TearDown to
    // end.
    testing::internal::CaptureStderr();
}

TEST_F(Student, ASlowServiceEndsAtTheLimit) {
    test::ScopedFakeClock fake;
    lm.setReply(FakeLmService::answer("1", std::chrono::milliseconds(5000)));
    LabStudent s = student();
    bool done = false;
    // Starting from a set value proves that the final empty answer came from the request and not
    // from the variable's initial state.
    std::optional<QString> answer = QStringLiteral("unset");
    // The coroutine reaches its captures through this lambda object after it is suspended, so the
    // lambda must stay alive until done is set.
    auto asking = [&]() -> QCoro::Task<> {
        auto pending = s.generate("p");
        answer = co_await pending;
        done = true;
    };
    auto running = asking();
    // The request travels over a real connection that the fake clock does not move, so the test
    // waits for its arrival before advancing the time.
    ASSERT_TRUE(until([&] { return lm.received().size() == 1; }));
    fake.clock.advance(kLabStudentLimitMs - 1);
    // Pending events get a chance to run one millisecond before the limit. Without this, a timeout
    // that fired too early could go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    fake.clock.advance(1);
    ASSERT_TRUE(until([&] { return done; }));
    EXPECT_FALSE(answer);
}

TEST_F(Student, DisposingEndsPendingRequestsAndLeavesAGivenClientAlone) {
    // Declared before the students that use it, the client outlives them.
    QNetworkAccessManager shared;
    lm.setReply(FakeLmService::answer("1", std::chrono::milliseconds(5000)));
    auto s = std::make_unique<LabStudent>(QStringLiteral("SECRET123"), &shared, QString::fromStdString(lm.baseUrl()));
    bool done = false;
    auto asking = [&]() -> QCoro::Task<> {
        auto pending = s->generate("p");
        const auto answer = co_await pending;
        EXPECT_FALSE(answer);
        done = true;
    };
    auto running = asking();
    ASSERT_TRUE(until([&] { return lm.received().size() == 1; }));
    s->dispose();
    ASSERT_TRUE(until([&] { return done; }));
    // The student is destroyed after the coroutine has finished, since the coroutine was started
    // on it and must not resume on a freed object.
    s.reset();
    // The client it was given still works.
    lm.release();
    lm.setReply(FakeLmService::answer("2"));
    LabStudent again(QStringLiteral("SECRET123"), &shared, QString::fromStdString(lm.baseUrl()));
    EXPECT_EQ(test::waitTask(again.generate("p")), QStringLiteral("2"));
}

TEST(StudentRule, PicksExplainingOverWorkingTogether) {
    struct Case {
        QStringList choices;
        int index;
    };
    // An explaining choice wins wherever it stands and in upper or lower case. Without one, the
    // first choice that is not step by step is taken, so "Let's go step by step", "Quiz me" gives
    // 1. If nothing else is left the index is 0.
    const Case cases[] = {
        {{"Work through it together", "Just explain it", "Quiz me"}, 1},
        {{"Let's go step by step", "Quiz me"}, 1},
        {{"Quiz me", "Step by step"}, 0},
        {{"Step by step"}, 0},
        {{"Quiz me", "SHOW ME how"}, 1},
        {{"A", "B"}, 0},
    };
    for (const Case& c : cases) {
        BrioPrompt prompt;
        prompt.choices = c.choices;
        EXPECT_EQ(AppStateLab::explainChoiceIndex(prompt), c.index) << c.choices.join('|').toStdString();
    }
}

TEST(StudentMask, HidesTheKeyPlainAndEncoded) {
    EXPECT_EQ(maskSecret("GET https://x/?key=SECRET123 failed", "SECRET123"), "GET https://x/?key=*** failed");
    // In a URL the key "a+b" appears as "a%2Bb", so masking the plain text alone would leave it
    // readable.
    EXPECT_EQ(maskSecret("key=a%2Bb", "a+b"), "key=***");
}

} // namespace
} // namespace quirn::lab
