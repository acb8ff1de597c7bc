// The lab controller on the packaged runtime and the sample lesson steps: durations and final
// frames, chunks that fail, recordings without chunks, exports with and without a folder, and a
// painter that throws.
#include "lab/lab_controller.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quirn::lab {
namespace {

// Each test drives a fresh controller through a coroutine task that waitTask runs to its end, then
// looks at what the controller or the export holds. The recordings are built in memory from
// packaged sample chunks, so a test can break, empty or rename one part of a good lesson and
// compare the outcome. Exports go to a temporary folder and are read back from disk, which checks
// the written files as well as the returned result. A failed open here still returns, with empty
// bytes, so the step then looks like one recorded without a chunk.
QByteArray sampleChunk(int n) {
    QFile file(QStringLiteral(QUIRN_WBC_SAMPLES "/lesson_step%1.wbk").arg(n));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}

// The 1000 does not decide how long the lesson plays: with the chunks cleared and this number
// still in place, the controller's duration is 0.
WbStepRec step(int n, int total, QByteArray wbc) {
    return {n, total, QStringLiteral("s%1").arg(n), QStringLiteral("v%1").arg(n), 1000, std::move(wbc)};
}

LessonRecording sampleLesson() {
    LessonRecording rec;
    // The export names its files after this id, so it has to keep the form of "lesson_" followed
    // by digits, or runAndExport throws.
    rec.id = QStringLiteral("lesson_1700000000001");
    rec.topic = QStringLiteral("Newton's second law");
    rec.createdAtMs = 1700000000001;
    for (int i = 1; i <= 3; ++i) rec.steps.push_back(step(i, 3, sampleChunk(i)));
    return rec;
}

TEST(LabController, PlaysTheLessonAndTakesTheFinalFrameASecondPastItsEnd) {
    LabController controller;
    const double d = test::waitTask(controller.loadRecording(sampleLesson()));
    EXPECT_GT(d, 0);
    EXPECT_TRUE(controller.loadErrors().isEmpty());
    // The sample lesson's three chunks run 4.45 s: the final frame is taken a second past its end.
    EXPECT_DOUBLE_EQ(d, 4.45);
    // The duration is in seconds and the frame time in milliseconds: (4.45 + 1) * 1000 = 5450.
    EXPECT_DOUBLE_EQ(controller.finalFrameMs(), 5'450);
    EXPECT_FALSE(controller.finalFrame().empty());
    // The board grows as the lesson goes on.
    EXPECT_LT(controller.frameAtMs(0).size(), controller.finalFrame().size());
    // After unloading, asking for a frame is still allowed and gives an empty one.
    controller.unload();
    EXPECT_TRUE(controller.frameAtMs(1000).empty());
}

TEST(LabController, AFailingChunkIsNamedByItsStepAndTheOthersStillPlay) {
    LessonRecording rec = sampleLesson();
    // The bad chunk goes in front of the sample's third step, so a loader that stopped at the
    // first failure would lose that step and the final frames below would differ.
    rec.steps.insert(rec.steps.begin() + 2, step(3, 5, QByteArray("not a chunk")));
    rec.steps.push_back(step(5, 5, QByteArray()));
    LabController controller;
    test::waitTask(controller.loadRecording(rec));
    // Five steps give one error: the unreadable chunk is reported, while the step with no bytes is
    // passed over silently.
    ASSERT_EQ(controller.loadErrors().size(), 1);
    EXPECT_TRUE(controller.loadErrors()[0].startsWith("step 3/5: ")) << controller.loadErrors()[0].toStdString();
    LabController clean;
    test::waitTask(clean.loadRecording(sampleLesson()));
    EXPECT_EQ(controller.finalFrame(), clean.finalFrame());
}

TEST(LabController, ARecordingWithoutChunksExportsAnEmptyReport) {
    LessonRecording rec = sampleLesson();
    for (WbStepRec& s : rec.steps) s.wbc.clear();
    test::TempDir out;
    LabController controller;
    const LabRunResult result = test::waitTask(controller.runAndExport(rec, out.path()));
    EXPECT_EQ(controller.duration(), 0);
    // The second past the end does not apply here: a duration of 0 would give 1000, but the
    // expected time is 11'000.
    EXPECT_DOUBLE_EQ(controller.finalFrameMs(), 11'000);
    EXPECT_TRUE(controller.frameAtMs(500).empty());
    EXPECT_EQ(result.cmdCount, 0);
    // When no step has a chunk the recording as a whole gets this one error, unlike a single empty
    // step among good ones.
    EXPECT_EQ(result.loadErrors, QStringList{QString::fromUtf8(kNoChunksError)});
    ASSERT_EQ(result.report.issues.size(), 1u);
    EXPECT_EQ(result.report.issues[0].message, "Frame has no draw commands.");
    QFile report(out.path() + "/lesson_1700000000001.json");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const std::string text = report.readAll().toStdString();
    // The ordered type keeps the keys in file order, so the comparisons of dumped text below also
    // check the order of the keys.
    const auto json = nlohmann::ordered_json::parse(text);
    // Two-space indentation on disk.
    EXPECT_EQ(text, json.dump(2));
    EXPECT_EQ(json.dump(), R"({"recordingId":"lesson_1700000000001","topic":"Newton's second law","durationSec":0.0,)"
                           R"("cmdCount":0,"paintThrew":false,"loadErrors":["recording has no bytecode chunks )"
                           R"((captured before the migration) — re-capture to replay"],"report":{"cmdCount":0,)"
                           R"("issueCount":1,"errorCount":1,"byKind":{"offCanvas":0,"overlap":0,"empty":1,)"
                           R"("badValue":0},"issues":[{"kind":"empty","severity":"error",)"
                           R"("message":"Frame has no draw commands."}]}})");
}

TEST(LabController, ExportWritesThePictureAndReportByTheRecordingsId) {
    test::TempDir out;
    LabController controller;
    // The test does not create these nested folders, so the export has to make them itself.
    const QString dir = out.path() + "/lab/out";
    const LabRunResult result = test::waitTask(controller.runAndExport(sampleLesson(), dir));
    ASSERT_TRUE(result.picturePath);
    EXPECT_EQ(*result.picturePath, dir + "/lesson_1700000000001.png");
    const QImage picture(*result.picturePath);
    EXPECT_EQ(picture.size(), QSize(1536, 1152));
    // The point lies near the bottom left corner, in the last row but one of 1152, and is fully
    // opaque, so the background must reach the edge of the picture.
    EXPECT_EQ(picture.pixel(2, 1150), 0xFFF1EBDDu);
    test::saveArtifact(picture, "lab/controller_export");
    QFile report(dir + "/lesson_1700000000001.json");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QByteArray text = report.readAll();
    EXPECT_TRUE(text.startsWith("{\n  \"recordingId\": \"lesson_1700000000001\",\n  \"topic\""));
    const auto json = nlohmann::ordered_json::parse(text.toStdString());
    EXPECT_EQ(json["cmdCount"], result.cmdCount);
    // The error keys are left out when there is nothing to report, rather than written as empty
    // values.
    EXPECT_FALSE(json.contains("loadErrors"));
    EXPECT_FALSE(json.contains("paintError"));

    // Without a folder nothing is written and there is no picture path.
    const LabRunResult memoryOnly = test::waitTask(controller.runAndExport(sampleLesson(), QString()));
    EXPECT_FALSE(memoryOnly.picturePath);
    EXPECT_EQ(memoryOnly.cmdCount, result.cmdCount);
}

TEST(LabController, APainterThatThrowsLeavesTheReportWithoutAPicture) {
    test::TempDir out;
    LabController controller;
    // The painter is a replaceable member and has to be set before the export starts. The text of
    // the exception it throws comes back as paintError.
    controller.painter = [](QPainter&, const whiteboard::DrawCmds&, QSizeF) {
        throw std::runtime_error("brush exploded");
    };
    const LabRunResult result = test::waitTask(controller.runAndExport(sampleLesson(), out.path()));
    EXPECT_TRUE(result.paintThrew);
    EXPECT_EQ(result.paintError, QStringLiteral("brush exploded"));
    EXPECT_FALSE(result.picturePath);
    EXPECT_FALSE(QFile::exists(out.path() + "/lesson_1700000000001.png"));
    QFile report(out.path() + "/lesson_1700000000001.json");
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const auto json = nlohmann::ordered_json::parse(report.readAll().toStdString());
    EXPECT_EQ(json["paintThrew"], true);
    EXPECT_EQ(json["paintError"], "brush exploded");
}

TEST(LabController, RefusesToExportUnderAnIdThatIsAPath) {
    test::TempDir out;
    LabController controller;
    LessonRecording rec = sampleLesson();
    // Joined to the export folder, this id would climb two levels and land directly in the
    // temporary folder, where the listing below would show it.
    rec.id = QStringLiteral("../../chat_threads");
    EXPECT_THROW(test::waitTask(controller.runAndExport(rec, out.path() + "/lab/out")), RecordingFormatError);
    // An empty listing also shows that the id is refused before the export folder is created.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
} // namespace quirn::lab
