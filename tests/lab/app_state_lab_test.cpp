// The lab's recordings on the application state: storage in the data folder (newest first, what
// is skipped, deleting only the file read), no disk before the data folder is known, a capture
// against the simulated tutor with its steps and prompts, and the simulated student's hooks
// against the fake language-model service.
#include "lab/app_state_lab.h"
#include "state/app_state_board_sessions.h"
#include "support/fake_lm_service/fake_lm_service.h"
#include "tutor/tutor_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace quirn::lab {
namespace {

using test::FakeLmService;
using test::SimTutor;
using test::Started;

// Drives the lab's recording cycle from capture to disk and back. A capture sends its topic to the
// simulated tutor, whose steps gather in labSteps and whose prompts are answered over the control
// channel; finishing turns the gathered steps into a LessonRecording file, which loading reads
// back. Tests that need no tutor lesson call beginLabRecording and push a step or set a prompt by
// hand. Each test calls startLab first, since lab is null until then, and withStudent after it,
// since that replaces a factory on lab.
LessonRecording recording(qint64 createdAt, QString id = {}) {
    LessonRecording rec;
    rec.id = id.isEmpty() ? QStringLiteral("lesson_%1").arg(createdAt) : id;
    rec.topic = QStringLiteral("topic %1").arg(createdAt);
    rec.createdAtMs = createdAt;
    rec.steps.push_back({1, 1, QStringLiteral("s"), QStringLiteral("v"), 10, QByteArray("\1\2", 2)});
    return rec;
}

// Creates the parent folders first, so a test can write into the recordings folder or a nested one
// before anything else has made it. A failed ASSERT leaves only this helper; the calling test runs
// on.
void writeText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

class LabState : public test::TutorFixture {
protected:
    void startLab(SimTutor::Options options = {}) {
        start(options);
        // An earlier test's disconnect may still wait in the native queue: let it pass now, so
        // that it cannot end this test's first connect.
        settle(100);
        lab = &AppStateLab::of(*state);
    }
    // The key lives in the environment of the whole process. Left set, it would reach later tests
    // that rely on prompts being answered by rule.
    void TearDown() override {
        qunsetenv("GEMINI_API_KEY");
        TutorFixture::TearDown();
    }
    // A student on the fake service for the next recording.
    void withStudent(FakeLmService& lm) {
        qputenv("GEMINI_API_KEY", "SECRET123");
        // The address is copied into the factory, so the lambda holds no reference to lm. The
        // service itself must still outlive the requests made to it.
        const QString base = QString::fromStdString(lm.baseUrl());
        lab->makeStudent = [base](const QString& key) { return std::make_unique<LabStudent>(key, nullptr, base); };
    }
    std::vector<nlohmann::json> answers() const {
        std::vector<nlohmann::json> out;
        for (const nlohmann::json& m : tutor->received("control")) {
            // The control message carries its JSON as a string inside "message". With exceptions
            // turned off, malformed or absent text parses to a discarded value, which is not an
            // object and is passed over.
            const auto inner = nlohmann::json::parse(m.value("message", std::string()), nullptr, false);
            if (inner.is_object() && inner.value("type", std::string()) == "answer") out.push_back(inner);
        }
        return out;
    }
    // The tests compare this count before and after an action, so lines already in the chat do not
    // matter.
    int userLines() {
        int n = 0;
        for (const ChatMessage& m : events().chatMessages) n += m.isUser ? 1 : 0;
        return n;
    }
    // Not owned: it refers to the lab belonging to the fixture's state.
    AppStateLab* lab = nullptr;
};

TEST_F(LabState, ListsRecordingsNewestFirstAndSkipsWhatItCannotRead) {
    startLab();
    EXPECT_EQ(lab->labDir(), temp.path() + "/lab");
    EXPECT_EQ(lab->labRecordingsDir(), temp.path() + "/lab/recordings");
    EXPECT_EQ(lab->labOutDir(), temp.path() + "/lab/out");
    test::waitTask(lab->saveLabRecording(recording(5)));
    test::waitTask(lab->saveLabRecording(recording(9)));
    const QString dir = lab->labRecordingsDir();
    // A valid recording under a file name that does not match its id is still listed.
    writeText(dir + "/renamed.json", recording(7).toJsonString());
    // Each of the next files breaks one rule: a topic that is no string, bytes that are not
    // base64, an id with path parts, a place in a subfolder, and a name without the .json ending.
    writeText(dir + "/number_topic.json", R"({"id":"lesson_3","topic":3})");
    writeText(dir + "/bad_base64.json", R"({"id":"lesson_4","steps":[{"wbc":"***"}]})");
    writeText(dir + "/escape.json", recording(8, QStringLiteral("../../chat_threads")).toJsonString());
    writeText(dir + "/nested/lesson_6.json", recording(6).toJsonString());
    writeText(dir + "/lesson_2.txt", recording(2).toJsonString());
    writeText(temp.path() + "/chat_threads.json", QStringLiteral("{}"));

    std::vector<LessonRecording> listed = test::waitTask(lab->loadLabRecordings());
    std::vector<qint64> times;
    for (const LessonRecording& r : listed) times.push_back(r.createdAtMs);
    // The order follows createdAtMs, not the order of writing: 7 was written after 9 and still
    // comes between 9 and 5.
    EXPECT_EQ(times, (std::vector<qint64>{9, 7, 5}));
    EXPECT_EQ(listed[0], recording(9));

    // Deleting removes the file the recording was read from, whatever its name, and nothing else.
    test::waitTask(lab->deleteLabRecording(listed[1]));
    EXPECT_FALSE(QFile::exists(dir + "/renamed.json"));
    // Tried twice: first with only an id that climbs out of the folder, then with a sourcePath
    // that points outside it. Neither may remove a file.
    LessonRecording forged = recording(8, QStringLiteral("../../chat_threads"));
    test::waitTask(lab->deleteLabRecording(forged));
    forged.sourcePath = temp.path() + "/chat_threads.json";
    test::waitTask(lab->deleteLabRecording(forged));
    EXPECT_TRUE(QFile::exists(temp.path() + "/chat_threads.json"));
    EXPECT_TRUE(QFile::exists(dir + "/escape.json"));
    // Of 9, 7 and 5 only the renamed 7 is gone.
    EXPECT_EQ(test::waitTask(lab->loadLabRecordings()).size(), 2u);
    // Saving refuses the same id with an exception instead of writing outside the folder.
    EXPECT_THROW(test::waitTask(lab->saveLabRecording(forged)), RecordingFormatError);
}

TEST_F(LabState, CaptureRecordsTheTutorsStepsAndFinishSavesThem) {
    startLab();
    Started capturing(lab->captureLesson(QStringLiteral("Teach me Newton's second law")));
    // The capture task ends once the lesson is under way, not when it is complete, so the steps
    // need a wait of their own below.
    ASSERT_TRUE(until([&] { return capturing.done(); }));
    EXPECT_TRUE(test::waitTask(std::move(capturing.task)));
    EXPECT_TRUE(lab->labRecording());
    EXPECT_EQ(lab->labTopic, "Teach me Newton's second law");
    ASSERT_TRUE(until([&] { return lab->labSteps.size() == 3; }));
    EXPECT_EQ(tutor->received("text").at(0)["text"], "Teach me Newton's second law");
    EXPECT_EQ(lab->labSteps[0].voiceover, "Here's the idea in one line.");
    EXPECT_EQ(lab->labSteps[2].total, 3);
    EXPECT_FALSE(lab->labSteps[1].wbc.isEmpty());
    // The lesson is the lab's own: the board it draws is not recorded as taught on the open page.
    for (int i = 0; i < 20; ++i) fake.clock.advance(16);
    settle();
    EXPECT_FALSE(state->boardSessions().recordingPage().has_value());
    // Without a key both prompts are answered by rule: "Just explain it", then the first choice.
    ASSERT_TRUE(until([&] { return answers().size() == 2; }));
    EXPECT_EQ(answers()[0]["promptId"], "learning_style");
    EXPECT_EQ(answers()[0]["index"], 1);
    EXPECT_EQ(answers()[1]["promptId"], "q-force");
    EXPECT_EQ(answers()[1]["index"], 0);

    // Moves the clock on from the start of the capture, so the id check below can tell the time of
    // finishing from the time of starting.
    fake.clock.advance(1000);
    const std::optional<LessonRecording> saved = test::waitTask(lab->finishLabRecording());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, QStringLiteral("lesson_%1").arg(fake.clock.wallMs()));
    EXPECT_EQ(saved->steps.size(), 3u);
    // A successful save clears the flag, the steps and the topic together.
    EXPECT_FALSE(lab->labRecording());
    EXPECT_TRUE(lab->labSteps.empty());
    EXPECT_TRUE(lab->labTopic.isEmpty());
    const std::vector<LessonRecording> listed = test::waitTask(lab->loadLabRecordings());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], *saved);
    // Steps after the end are not gathered.
    tutor->push(R"({"type":"wb_step","step":9,"total":9,"snippet":"","voiceover":"","duration_ms":0})");
    settle();
    EXPECT_TRUE(lab->labSteps.empty());
}

TEST_F(LabState, ACaptureWhileConnectedReconnectsAtOnceAndStartsAfresh) {
    startLab();
    Started first(lab->captureLesson(QStringLiteral("Teach me Newton's second law")));
    ASSERT_TRUE(until([&] { return first.done(); }));
    ASSERT_TRUE(test::waitTask(std::move(first.task)));
    // Waits for the answers as well as the steps, so the first lesson has nothing left to send
    // when the second begins.
    ASSERT_TRUE(until([&] { return lab->labSteps.size() == 3 && answers().size() == 2; }));
    ASSERT_TRUE(brio().brioConnected);

    // No time passes on the clock: the second capture waits for nothing but the tutor.
    Started second(lab->captureLesson(QStringLiteral("Explain the water cycle step by step")));
    ASSERT_TRUE(until([&] { return second.done(); }));
    EXPECT_TRUE(test::waitTask(std::move(second.task)));
    EXPECT_EQ(lab->labTopic, "Explain the water cycle step by step");
    ASSERT_TRUE(until([&] { return lab->labSteps.size() == 3; }));
    EXPECT_EQ(lab->labSteps[0].voiceover, "Here's the idea in one line.");
    // Gives a late disconnect of the old session time to arrive. It also makes the step count
    // worth checking again: three steps left over from the first lesson would satisfy the wait
    // above at once and only then grow.
    settle();
    EXPECT_TRUE(brio().brioConnected) << "the old session's end closed the new one";
    EXPECT_EQ(lab->labSteps.size(), 3u) << "the steps of the first lesson were left in";
}

TEST_F(LabState, FinishingWithoutStepsSavesNothingAndKeepsTheTopic) {
    startLab();
    lab->beginLabRecording(QStringLiteral("Derive the area of a circle"));
    // An empty optional means that nothing was saved, which is not an error.
    EXPECT_FALSE(test::waitTask(lab->finishLabRecording()));
    EXPECT_EQ(lab->labTopic, "Derive the area of a circle");
    // The folder is made by a save, not by beginning or finishing a recording.
    EXPECT_FALSE(QDir(lab->labRecordingsDir()).exists());
}

TEST_F(LabState, AFailedSaveKeepsTheLessonSoFinishCanBeRetried) {
    startLab();
    lab->beginLabRecording(QStringLiteral("Teach me binary"));
    lab->labSteps.push_back({1, 1, QStringLiteral("s"), QStringLiteral("v"), 0, QByteArray("\1", 1)});
    // A plain file at the lab folder's path keeps the folder from being created, which makes the
    // save fail.
    writeText(lab->labDir(), QStringLiteral("a file where the lab folder should be"));
    EXPECT_ANY_THROW(test::waitTask(lab->finishLabRecording()));
    // The recording may be cleared only after the file is written; cleared earlier, the lesson
    // would be lost with the failed save.
    EXPECT_TRUE(lab->labRecording());
    EXPECT_EQ(lab->labSteps.size(), 1u);
    QFile::remove(lab->labDir());
    const std::optional<LessonRecording> saved = test::waitTask(lab->finishLabRecording());
    ASSERT_TRUE(saved);
    EXPECT_EQ(test::waitTask(lab->loadLabRecordings()).size(), 1u);
}

TEST_F(LabState, TheStudentPicksTheOptionTheModelNamesButNotALearningStyle) {
    FakeLmService lm;
    // The model counts options from 1 and wraps the number in words; the answer must still become
    // the second choice. The rule would have taken the first, so "Gravity" shows that the model
    // was heeded.
    lm.setReply(FakeLmService::answer("Option 2."));
    startLab();
    withStudent(lm);
    Started capturing(lab->captureLesson(QStringLiteral("Explain gravity")));
    ASSERT_TRUE(until([&] { return capturing.done(); }));
    ASSERT_TRUE(until([&] { return answers().size() == 2; }));
    EXPECT_EQ(answers()[0]["index"], 1); // by rule, at once
    EXPECT_EQ(answers()[1]["choice"], "Gravity");
    // Index 1 is what both the rule and this reply would give for the learning style, so only the
    // requests themselves show that the model was not asked about it.
    const auto asked = lm.received();
    auto mentions = [&](const char* text) {
        return std::any_of(asked.begin(), asked.end(),
                           [&](const FakeLmService::Request& r) { return r.body.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("Which force pulls the apple down?"));
    EXPECT_FALSE(mentions("How would you like to learn"));
}

TEST_F(LabState, ALateAnswerIsDroppedOnceThePromptIsGone) {
    FakeLmService lm;
    // The reply is held back for up to three seconds, long enough to change the prompt while the
    // answer is pending.
    lm.setReply(FakeLmService::answer("1", std::chrono::milliseconds(3000)));
    startLab();
    withStudent(lm);
    lab->beginLabRecording(QStringLiteral("Quiz me"));
    events().brioPrompt = BrioPrompt{QStringLiteral("p1"),
                                     QStringLiteral("quiz"),
                                     QStringLiteral("2+2?"),
                                     {QStringLiteral("3"), QStringLiteral("4")}};
    Started answering(lab->labStudentAnswerPrompt());
    // The request for p1 must be out before the prompt is replaced; otherwise the student could be
    // asked about p2 from the start.
    ASSERT_TRUE(until([&] { return lm.received().size() == 1; }));
    // "1" names a valid option here too, so only the changed prompt id can tell that the answer is
    // out of date.
    events().brioPrompt = BrioPrompt{QStringLiteral("p2"),
                                     QStringLiteral("quiz"),
                                     QStringLiteral("1+1?"),
                                     {QStringLiteral("1"), QStringLiteral("2")}};
    lm.release();
    ASSERT_TRUE(until([&] { return answering.done(); }));
    EXPECT_TRUE(events().brioPrompt.has_value()) << "the answer for p1 must not answer p2";
    EXPECT_EQ(events().brioPrompt->promptId, "p2");
}

TEST_F(LabState, RepliesStopAtTwelveAndBlankTurnsUseNoneUp) {
    FakeLmService lm;
    lm.setReply(FakeLmService::answer("  Could you draw that?  "));
    startLab();
    withStudent(lm);
    lab->beginLabRecording(QStringLiteral("Explain the moon"));
    const int before = userLines();
    // A turn of nothing but white space sends no request and leaves the count at 0.
    test::waitTask(lab->labStudentReplyTo(QStringLiteral("  \n ")));
    EXPECT_EQ(lab->labReplies, 0);
    EXPECT_TRUE(lm.received().empty());
    // Two turns more than the limit: the last two must cause neither a request nor a chat line.
    for (int i = 0; i < 14; ++i) test::waitTask(lab->labStudentReplyTo(QStringLiteral("Tell me what you see.")));
    EXPECT_EQ(lab->labReplies, kMaxStudentReplies);
    EXPECT_EQ(lm.received().size(), size_t(kMaxStudentReplies));
    EXPECT_EQ(userLines() - before, kMaxStudentReplies);
    // The spaces around the model's reply are trimmed before it enters the chat.
    EXPECT_EQ(events().chatMessages.back().text, "Could you draw that?");
    EXPECT_FALSE(lab->labStudentBusy);
}

TEST_F(LabState, AReplyPendingWhenTheRecordingEndsIsDroppedAndBusyClears) {
    FakeLmService lm;
    lm.setReply(FakeLmService::answer("Please draw it.", std::chrono::milliseconds(3000)));
    startLab();
    withStudent(lm);
    lab->beginLabRecording(QStringLiteral("Explain the moon"));
    // Without a step, finishing would save nothing and return an empty optional, and the ASSERT on
    // it below would fail.
    lab->labSteps.push_back({1, 1, QString(), QString(), 0, QByteArray("\1", 1)});
    Started replying(lab->labStudentReplyTo(QStringLiteral("What do you notice?")));
    ASSERT_TRUE(until([&] { return lm.received().size() == 1; }));
    EXPECT_TRUE(lab->labStudentBusy);
    const int before = userLines();
    // Ends the recording while the student's request is still open. The reply then belongs to no
    // recording, so it must neither count nor reach the chat.
    ASSERT_TRUE(test::waitTask(lab->finishLabRecording()));
    ASSERT_TRUE(until([&] { return replying.done(); }));
    EXPECT_FALSE(lab->labStudentBusy);
    EXPECT_EQ(lab->labReplies, 0);
    EXPECT_EQ(userLines(), before);
    // Comes after the checks, so the reply task has to end without this call.
    lm.release();
}

} // namespace
} // namespace quirn::lab
