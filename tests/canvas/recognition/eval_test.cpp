// The recognition evaluation capture: prompts passed, skipped and taken back, the file it writes,
// never replacing an earlier capture, and a failed write that keeps the evaluation.
#include "state/app_state.h"
#include "state/app_state_recognition.h"
#include "state/app_state_recognition_eval.h"

#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quirn {
namespace {

// Runs the evaluation capture through its whole course: start with a list of prompts, note stroke
// ids against the current prompt, step on or back, and finish to write a JSON file. Most tests
// drive the capture directly through this fixture, with a fixed clock and a temporary data folder,
// and then read the file back. The last test goes through the recognition state instead, to check
// that reported ink edits reach the running evaluation. Notes made before a start have no effect,
// and a successful finish ends the run.
struct Eval {
    // Member order matters: the state is built from the secrets, and the evaluation from the state
    // and the clock, so each is declared after what it refers to and destroyed before it.
    test::FakeSecureStorage secrets;
    test::FakeClock clock{1'714'558'953'000}; // 2024-05-01T10:22:33Z
    AppState state{secrets};
    test::TempDir data;
    AppStateRecognitionEval eval{state, &clock};
    Eval() { eval.setDataDirForTests(data.path()); }
    void start() {
        eval.startRecognitionEval({{QStringLiteral("p1"), QStringLiteral("2+3"), EvalKind::math},
                                   {QStringLiteral("p2"), QStringLiteral("cat"), EvalKind::text},
                                   {QStringLiteral("p3"), QStringLiteral("dog"), EvalKind::text}});
    }
};

nlohmann::json readJson(const QString& path) {
    QFile f(path);
    // EXPECT is used because ASSERT needs a function that returns void. If the file does not open,
    // parsing the empty text throws, which also fails the test.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return nlohmann::json::parse(f.readAll().toStdString());
}

TEST(RecognitionEval, NothingRunsUntilStartedAndFinishRightAwayWritesNothing) {
    Eval f;
    f.eval.noteEvalStroke(1);
    f.eval.nextEvalPrompt();
    EXPECT_FALSE(f.eval.running());
    EXPECT_EQ(test::waitTask(f.eval.finishRecognitionEval()).message(), QStringLiteral("Nothing captured."));
    f.start();
    // Started but with no stroke noted and no prompt passed, so there is nothing to write and even
    // the folder is not created.
    const EvalFinish done = test::waitTask(f.eval.finishRecognitionEval());
    EXPECT_FALSE(done.path);
    EXPECT_FALSE(f.eval.running());
    EXPECT_FALSE(QDir(f.eval.evalDir()).exists());
}

TEST(RecognitionEval, RecordsPromptsAndWritesTheCapture) {
    Eval f;
    f.start();
    f.eval.noteEvalStroke(11);
    f.eval.noteEvalStroke(12);
    f.eval.nextEvalPrompt();
    f.eval.noteEvalStroke(13);
    f.eval.forgetEvalStroke(13); // undone
    f.eval.nextEvalPrompt(true);
    f.eval.noteEvalStroke(14);
    f.eval.nextEvalPrompt();
    // Three steps had brought the index to 3 with three records. Going back drops the record of p3
    // with stroke 14, leaving index 2 and the records of p1 and p2.
    f.eval.previousEvalPrompt(); // back: the last record and its strokes go
    EXPECT_EQ(f.eval.evalIndex(), 2);
    EXPECT_EQ(f.eval.evalItems().size(), 2u);
    f.eval.noteEvalStroke(15); // still current at Finish: recorded
    const EvalFinish done = test::waitTask(f.eval.finishRecognitionEval());
    ASSERT_TRUE(done.path);
    EXPECT_TRUE(done.path->startsWith(f.eval.evalDir() + QStringLiteral("/capture-2024-05-01T")));
    EXPECT_TRUE(done.path->endsWith(QStringLiteral(".json")));
    // Windows does not allow a colon in a file name, so the time cannot be written there in its
    // usual form.
    EXPECT_FALSE(done.path->contains(QLatin1Char(':')));
    const auto j = readJson(*done.path);
    EXPECT_EQ(j["v"], 1);
    EXPECT_EQ(j["notebookId"], "");
    EXPECT_EQ(j["startedAt"], "2024-05-01T10:22:33.000Z");
    ASSERT_EQ(j["items"].size(), 3u);
    EXPECT_EQ(j["items"][0]["kind"], "math");
    EXPECT_EQ(j["items"][0]["strokeIds"], nlohmann::json::array({11, 12}));
    // A skipped prompt keeps its place in the file with an empty list; stroke 13 had been
    // forgotten before the skip.
    EXPECT_EQ(j["items"][1]["strokeIds"], nlohmann::json::array());
    EXPECT_EQ(j["items"][2]["promptId"], "p3");
    EXPECT_EQ(j["items"][2]["strokeIds"], nlohmann::json::array({15}));
    EXPECT_EQ(j["items"][2]["pageIdx"], 0);
    EXPECT_FALSE(f.eval.running());
}

TEST(RecognitionEval, ACaptureInTheSameSecondGetsAFileOfItsOwn) {
    Eval f;
    f.start();
    // A skip counts as a record, so this finish writes a file although no stroke was noted.
    f.eval.nextEvalPrompt(true);
    const auto first = test::waitTask(f.eval.finishRecognitionEval());
    // The clock has not moved since the first capture, so both would get the same name; the second
    // takes the suffix -2.
    f.start();
    f.eval.noteEvalStroke(7);
    const auto second = test::waitTask(f.eval.finishRecognitionEval());
    ASSERT_TRUE(first.path && second.path);
    EXPECT_NE(*first.path, *second.path);
    EXPECT_TRUE(second.path->endsWith(QStringLiteral("-2.json")));
    EXPECT_EQ(readJson(*first.path)["items"][0]["strokeIds"], nlohmann::json::array());
    EXPECT_EQ(readJson(*second.path)["items"][0]["strokeIds"], nlohmann::json::array({7}));
}

TEST(RecognitionEval, AFailedWriteKeepsTheEvaluationAndSaysSo) {
    Eval f;
    // A file where the eval folder should be.
    QFile blocker(f.data.path() + QStringLiteral("/eval"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.start();
    f.eval.noteEvalStroke(3);
    const EvalFinish failed = test::waitTask(f.eval.finishRecognitionEval());
    EXPECT_FALSE(failed.path);
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.message().startsWith(QStringLiteral("Could not write the capture: ")));
    EXPECT_TRUE(f.eval.running());
    // The prompt that was current has been recorded although the write failed, so its stroke is
    // kept for another try.
    EXPECT_EQ(f.eval.evalItems().size(), 1u);

    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    // Finishing again without a new start writes the kept record, stroke 3 included, once the
    // folder can be made.
    const EvalFinish retried = test::waitTask(f.eval.finishRecognitionEval());
    ASSERT_TRUE(retried.path);
    EXPECT_EQ(readJson(*retried.path)["items"][0]["strokeIds"], nlohmann::json::array({3}));
}

} // namespace
} // namespace quirn

namespace quirn {
namespace {

TEST(RecognitionEval, InkEditsOfTheRunningEvaluationReachItsPrompt) {
    test::FakeSecureStorage secrets;
    test::FakeClock clock;
    AppState state{secrets};
    AppStateRecognition& recognition = state.recognition();
    recognition.setClockForTests(&clock);
    AppStateRecognitionEval& eval = recognition.eval();
    eval.startRecognitionEval({{QStringLiteral("p1"), QStringLiteral("cat"), EvalKind::text}});
    const auto stroke = [](int id, BrushTool tool = BrushTool::pen) {
        return CommittedStroke::make({SP{10, 10, 1}, SP{20, 12, 1}}, kDefaultInkColor, tool, 1.0, id);
    };
    // The page is installed before the edit is reported, since the ids are checked against the
    // strokes it holds. Stroke 9 is an eraser and must be left out of the prompt.
    state.strokes().installLoadedPage(0, {stroke(5), stroke(6), stroke(9, BrushTool::eraser)});
    recognition.noteEdit(0, {5, 6, 9});
    EXPECT_EQ(eval.evalStrokes(), (std::vector<int>{5, 6}));
    // An id reported for a page that no longer holds it was removed (an undo, an erase).
    state.strokes().installLoadedPage(1, {stroke(5)});
    recognition.noteEdit(1, {6});
    EXPECT_EQ(eval.evalStrokes(), (std::vector<int>{5}));
    EXPECT_TRUE(recognition.serviceBuilt());
}

} // namespace
} // namespace quirn
