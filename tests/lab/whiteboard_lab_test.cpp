// The whiteboard lab window offscreen, driven with events: the list and the player, selecting a
// recording without chunks and the sample lesson, scrubbing, exporting with and without a disk,
// deleting the selection, a capture that runs (Capture and chips off meanwhile), a save that fails,
// and a board command whose painting throws. Pictures go to build/test-artifacts/lab/.
#include "lab/app_state_lab.h"
#include "lab/whiteboard_lab.h"
#include "support/snapshot.h"
#include "tutor/tutor_fixture.h"
#include "ui/desk_components.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>

#include <stdexcept>

namespace quirn::lab {
namespace {

// A missing file fails the test through EXPECT_TRUE but does not stop it: the read then gives an
// empty array, so later checks fail as well. QUIRN_WBC_SAMPLES has to be a string literal, because
// it is joined to the file name when compiling.
QByteArray labSampleChunk(int n) {
    QFile file(QStringLiteral(QUIRN_WBC_SAMPLES "/lesson_step%1.wbk").arg(n));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

LessonRecording bareRecording(qint64 createdAt) {
    LessonRecording rec;
    rec.id = QStringLiteral("lesson_%1").arg(createdAt);
    rec.createdAtMs = createdAt;
    return rec;
}

// The id is built from `at`, and the tests look for rows, files and selections by that id. Without
// chunks the recording still has its three steps, but each carries an empty byte array and the
// topic is a null string.
LessonRecording lesson(qint64 at, bool withChunks) {
    LessonRecording rec;
    rec.id = QStringLiteral("lesson_%1").arg(at);
    rec.topic = withChunks ? QStringLiteral("Explain Newton's second law with a free-body diagram") : QString();
    rec.createdAtMs = at;
    // Counts from 1 because the same number picks the sample file: step 2 carries
    // lesson_step2.wbk.
    for (int i = 1; i <= 3; ++i)
        rec.steps.push_back(
            {i, 3, QStringLiteral("s"), QStringLiteral("v"), 1000, withChunks ? labSampleChunk(i) : QByteArray()});
    return rec;
}

class LabWindow : public test::TutorFixture {
protected:
    // Fills the disk first and builds the window after, so that its first load finds both
    // recordings. An ASSERT that fails in here leaves only this helper, and the test body runs on.
    void open() {
        start();
        settle(100); // an earlier test's disconnect, still queued natively
        lab = &AppStateLab::of(*state);
        // The older one is saved first, so a list that merely kept the order of saving would fail
        // the newest-first check.
        test::waitTask(lab->saveLabRecording(lesson(1700000000005, false)));
        test::waitTask(lab->saveLabRecording(lesson(1700000000009, true)));
        window = std::make_unique<WhiteboardLab>(MockPalette::lightBase(), *state);
        window->resize(1180, 900);
        window->show();
        ASSERT_TRUE(until([&] { return window->recordings().size() == 2; }));
        QCoreApplication::processEvents();
    }
    // Row 0 is the lesson with chunks, row 1 the one without. Each test calls this at most once,
    // with nothing selected yet, so a set selected() together with an idle window marks the end of
    // loading.
    void clickRow(int index) {
        QWidget* row = window->recordingRow(index);
        ASSERT_TRUE(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 12));
        ASSERT_TRUE(until([&] { return !window->busy() && window->selected(); }, 10000));
    }
    // The window was built on *state, so it has to go before the base fixture takes its own things
    // down.
    void TearDown() override {
        window.reset();
        TutorFixture::TearDown();
    }
    // Borrowed from the state, not owned; null until open() has run.
    AppStateLab* lab = nullptr;
    std::unique_ptr<WhiteboardLab> window;
};

TEST(WhiteboardLabText, ChipsLabelsAndSummaries) {
    EXPECT_EQ(whiteboardLabTopics().size(), 12);
    EXPECT_EQ(chipLabel(QStringLiteral("Derive the area of a circle")), "Derive the area of a circle");
    const QString longTopic = QStringLiteral("Teach me the quadratic formula with a worked example");
    // The cut counts characters and not words: here it falls inside "with" and leaves "Teach me
    // the quadratic formula wit…".
    EXPECT_EQ(chipLabel(longTopic), longTopic.left(34) + QStringLiteral("…"));
    // Both sides of the limit: 35 characters lose one and gain the ellipsis, while 34 stay whole.
    EXPECT_EQ(chipLabel(QString(35, u'x')), QString(34, u'x') + QStringLiteral("…"));
    EXPECT_EQ(chipLabel(QString(34, u'x')), QString(34, u'x'));
    EXPECT_EQ(secondsLabel(12500), "12.5s");
    LabRunResult r;
    EXPECT_EQ(exportSummary(r), "clean");
    r.loadErrors << "x"
                 << "y";
    // Default-made issues are enough, as the summary only counts them.
    r.report.issues.resize(3);
    EXPECT_EQ(exportSummary(r), "2 load error(s), 3 issue(s)");
    // The two load errors and three issues are still in `r`; a painting that threw takes the whole
    // line and hides those counts.
    r.paintThrew = true;
    r.paintError = QStringLiteral("boom");
    EXPECT_EQ(exportSummary(r), "PAINT THREW: boom");
}

TEST_F(LabWindow, ListsNewestFirstAndWaitsForASelection) {
    open();
    EXPECT_EQ(window->recordings()[0].id, "lesson_1700000000009");
    EXPECT_EQ(window->playerPrompt(), "Select a recording to replay & validate.");
    EXPECT_TRUE(window->reloadButton()->isVisible());
    EXPECT_FALSE(window->finishButton()->isVisible());
    // A topic of blanks starts nothing.
    window->topicField()->setText(QStringLiteral("   "));
    QTest::keyClick(window->topicField(), Qt::Key_Return);
    EXPECT_FALSE(window->busy());
    EXPECT_FALSE(window->status());
    EXPECT_TRUE(tutor->received("hello").empty());
    test::snapshotWidget(*window, "lab/whiteboard_lab_list");
}

// Where the controls stand in a window of the size the end-to-end check gets (1536 x 885).
TEST_F(LabWindow, ControlsStandWhereTheEndToEndCheckClicks) {
    open();
    window->resize(768, 885); // the right half of a 1536-wide window, where the shell shows the lab
    QCoreApplication::processEvents();
    auto centre = [&](QWidget* w) { return w->mapTo(window.get(), w->rect().center()); };
    const QPoint chip = centre(window->chips()[0]);
    const QPoint capture = centre(window->captureButton());
    // These positions are printed, not checked: a change of layout moves them without failing this
    // test, and whoever clicks at fixed points has to take over the new numbers.
    std::printf("chip0 %d %d capture %d %d\n", chip.x(), chip.y(), capture.x(), capture.y());
    clickRow(0);
    QCoreApplication::processEvents();
    // Two pixels in from the left edge at half height, which is a point at the start of the slider
    // and not at its centre like the others.
    const QPoint slider = window->slider()->mapTo(window.get(), QPoint(2, window->slider()->height() / 2));
    const QPoint exportAt = centre(window->exportButton());
    std::printf("slider-start %d %d export %d %d\n", slider.x(), slider.y(), exportAt.x(), exportAt.y());
    lab->beginLabRecording(QStringLiteral("x"));
    // Layout changes are carried out by posted events. Without this turn of the loop the Finish
    // button, hidden until a recording runs, could still report its old geometry.
    QCoreApplication::processEvents();
    const QPoint finish = centre(window->finishButton());
    std::printf("finish %d %d\n", finish.x(), finish.y());
    EXPECT_TRUE(window->finishButton()->isVisible());
}

TEST_F(LabWindow, ARecordingWithoutChunksShowsAnEmptyTenSecondBoard) {
    open();
    clickRow(1);
    EXPECT_EQ(window->selected()->id, "lesson_1700000000005");
    // With nothing to play there is no length to derive, so the player falls back to ten seconds
    // and the slider keeps a usable range.
    EXPECT_EQ(window->total(), 10'000);
    EXPECT_EQ(window->slider()->maximum(), 10'000);
    EXPECT_TRUE(window->frame().empty());
    // Three steps without chunks count as one failure for the recording, not as three.
    EXPECT_EQ(window->status(),
              QStringLiteral("⚠ 1 snippet(s) failed to compile: ") + QString::fromUtf8(kNoChunksError));
    EXPECT_EQ(window->issueLines(), QStringList{"empty: Frame has no draw commands."});
}

TEST_F(LabWindow, ReplaysScrubsAndExportsTheSampleLesson) {
    open();
    clickRow(0);
    EXPECT_FALSE(window->status());
    EXPECT_GT(window->total(), 0);
    // A fresh selection stands at its end, so the count taken next is that of the finished board
    // and serves as the measure for the later scrubs.
    EXPECT_EQ(window->position(), window->total());
    const size_t finalCount = window->frame().size();
    EXPECT_GT(finalCount, 0u);
    const QImage full = test::snapshotWidget(*window, "lab/whiteboard_lab_final");
    // Dragging the slider to the start shows less of the board.
    window->slider()->setFocus();
    // Home goes through the slider itself, so this covers the way from the control to the frame,
    // which a direct call of scrub() would pass by.
    QTest::keyClick(window->slider(), Qt::Key_Home);
    EXPECT_EQ(window->position(), 0);
    EXPECT_LT(window->frame().size(), finalCount);
    ASSERT_TRUE(window->report());
    test::snapshotWidget(*window, "lab/whiteboard_lab_start");

    QTest::mouseClick(window->exportButton(), Qt::LeftButton);
    // The status was unset after the selection, so whichever line appears now comes from the
    // export.
    ASSERT_TRUE(until([&] { return !window->busy() && window->status(); }, 10000));
    const QString png = lab->labOutDir() + "/lesson_1700000000009.png";
    EXPECT_TRUE(window->status()->startsWith(QStringLiteral("Exported → ") + png + QStringLiteral("  ·  ")))
        << window->status()->toStdString();
    EXPECT_TRUE(QFile::exists(png));
    EXPECT_TRUE(QFile::exists(lab->labOutDir() + "/lesson_1700000000009.json"));

    QTest::mouseClick(window->exportAllButton(), Qt::LeftButton);
    // The line of the single export is still showing, so waiting for just any status would end at
    // once; the "2" tells the new line from the old.
    ASSERT_TRUE(until([&] { return !window->busy() && window->status()->startsWith("Exported 2"); }, 10000));
    // The one with issues is the lesson without chunks, whose frame is empty; the sample lesson
    // adds nothing to that count.
    EXPECT_EQ(*window->status(), QStringLiteral("Exported 2 to %1 — 1 with issues.").arg(lab->labOutDir()));
    EXPECT_TRUE(QFile::exists(lab->labOutDir() + "/lesson_1700000000005.json"));
    // The selected lesson is loaded again: scrubbing still shows it.
    window->scrub(window->total());
    EXPECT_EQ(window->frame().size(), finalCount);

    // An export that cannot write says so, and the window is free to try again.
    ASSERT_TRUE(QDir(lab->labOutDir()).removeRecursively());
    // A plain file where the folder should be makes the write fail whatever rights the test runs
    // with, which changed permissions would not do for an administrator.
    QFile blocker(lab->labOutDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::mouseClick(window->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !window->busy() && window->status()->startsWith("Could not export: "); }, 10000))
        << window->status()->toStdString();
    // Only the blocker goes; the folder is not put back, so the next export has to create it again
    // by itself.
    QFile::remove(lab->labOutDir());
    QTest::mouseClick(window->exportButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !window->busy() && window->status()->startsWith("Exported → "); }, 10000))
        << window->status()->toStdString();
}

TEST_F(LabWindow, DeletingTheSelectionReturnsThePlayerToItsPrompt) {
    open();
    clickRow(0);
    // Found by its object name, so renaming it in the window still compiles and shows up only in
    // the check below.
    auto* remove = window->recordingRow(0)->findChild<QWidget*>(QStringLiteral("deleteRecording"));
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(until([&] { return window->recordings().size() == 1; }));
    EXPECT_FALSE(window->selected());
    EXPECT_EQ(window->playerPrompt(), "Select a recording to replay & validate.");
    EXPECT_FALSE(QFile::exists(lab->labRecordingsDir() + "/lesson_1700000000009.json"));
}

TEST_F(LabWindow, WhileRecordingCaptureAndChipsAreOff) {
    open();
    lab->beginLabRecording(QStringLiteral("Teach me how binary numbers work"));
    lab->labSteps.push_back({1, 2, QString(), QString(), 0, labSampleChunk(1)});
    // Pushing into labSteps tells nobody, so the listeners are called by hand. The checks that
    // follow do not wait: the window has to bring its controls up to date within this call.
    state->notifyListeners();
    EXPECT_TRUE(window->finishButton()->isVisible());
    EXPECT_FALSE(window->reloadButton()->isVisible());
    EXPECT_FALSE(window->captureButton()->isEnabled());
    for (QWidget* chip : window->chips()) EXPECT_FALSE(chip->isEnabled());
    EXPECT_EQ(window->recordingLine(), "Recording “Teach me how binary numbers work” — 1 step(s) so far");
    QTest::mouseClick(window->chips()[0], Qt::LeftButton);
    EXPECT_EQ(lab->labSteps.size(), 1u) << "a chip must not restart the recording";
    test::snapshotWidget(*window, "lab/whiteboard_lab_recording");

    // A save that fails keeps the lesson and says so.
    QFile::rename(lab->labRecordingsDir(), lab->labDir() + "/moved");
    // The folder was moved aside with both earlier recordings in it, and a file now takes its
    // name, so the save cannot write.
    QFile blocker(lab->labRecordingsDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::mouseClick(window->finishButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !window->busy() && window->status(); }));
    EXPECT_TRUE(window->status()->startsWith("Could not save: ")) << window->status()->toStdString();
    // The recording has to survive the failure with its step, because the second click on Finish
    // below saves that same lesson.
    EXPECT_TRUE(lab->labRecording());
    EXPECT_TRUE(window->finishButton()->isVisible());
    QFile::remove(lab->labRecordingsDir());
    QTest::mouseClick(window->finishButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !window->busy() && window->selected(); }, 10000));
    EXPECT_TRUE(window->selected()->id.startsWith("lesson_"));
    // One and not three: the two recordings from open() went away with the renamed folder, and the
    // new folder holds just the lesson saved now.
    EXPECT_EQ(window->recordings().size(), 1u);
}

TEST_F(LabWindow, FinishingWithoutStepsSaysNothingWasCaptured) {
    open();
    // No step is pushed after this, so Finish meets an empty recording: it gives a message and
    // selects nothing.
    lab->beginLabRecording(QStringLiteral("Derive the area of a circle"));
    QTest::mouseClick(window->finishButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !window->busy() && window->status(); }));
    EXPECT_EQ(*window->status(), "Nothing captured — no whiteboard steps arrived.");
    EXPECT_FALSE(window->selected());
}

TEST_F(LabWindow, ACommandThatThrowsWhilePaintingLeavesTheOthers) {
    open();
    clickRow(0);
    QImage clean = test::snapshotWidget(*window->board(), "lab/board_clean");
    int painted = 0;
    // The board calls the painter with one command at a time, which is what lets a single failure
    // be contained. The counter makes the very first call throw and passes the later ones on to
    // the usual painting.
    window->setBoardPainter([&painted](QPainter& p, const whiteboard::DrawCmds& one, QSizeF size) {
        if (painted++ == 0) throw std::runtime_error("first command fails");
        paintLabFrame(p, one, size);
    });
    QImage faulty = test::snapshotWidget(*window->board(), "lab/board_first_command_throws");
    // A second call proves that the board went on after the throw.
    EXPECT_GE(painted, 2);
    // The two bounds belong together: above 0 shows that the first command is really missing,
    // below 0.2 that the rest of the board was still drawn.
    EXPECT_GT(test::differingFraction(clean, faulty), 0.0);
    EXPECT_LT(test::differingFraction(clean, faulty), 0.2);
}

// A state that was never initialised: kept last, as such a state upsets the tutor transport of
// later states in the same process.
TEST(WhiteboardLabNoDisk, WithoutADataFolderTheLabHasNoDisk) {
    // Declared before the state that refers to it, so that it is destroyed after it.
    test::FakeSecureStorage secure;
    AppState bare(secure);
    AppStateLab& none = AppStateLab::of(bare);
    EXPECT_EQ(none.labDir(), QString());
    EXPECT_EQ(none.labOutDir(), QString());
    test::waitTask(none.saveLabRecording(bareRecording(5)));
    EXPECT_TRUE(test::waitTask(none.loadLabRecordings()).empty());
    // An empty base folder joined with "/lab" would name a folder at the root of the file system;
    // this makes sure that saving did not create one.
    EXPECT_FALSE(QDir(QStringLiteral("/lab")).exists());
}

TEST(WhiteboardLabNoDisk, ExportingRendersButWritesNothing) {
    test::FakeSecureStorage secure;
    AppState bare(secure);
    WhiteboardLab window(MockPalette::lightBase(), bare);
    // The recording is handed over directly, since without a disk there is no list row to click.
    test::waitTask(window.select(lesson(1700000000009, true)));
    test::waitTask(window.exportSelected());
    ASSERT_TRUE(window.status());
    EXPECT_TRUE(window.status()->startsWith("Rendered (no disk on this platform). ")) << window.status()->toStdString();
}

} // namespace
} // namespace quirn::lab
