// Page capture inside AppState, against the real notebook store: photo-to-ink as one undo step,
// the photo and text packets for the tutor, and the canvas's page context on the fake clock.
#include "bridge/api/storage_api.h"
#include "capture/models/photo_vector_runner.h"
#include "library/real_core.h"
#include "photo_fixtures.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_capture.h"
#include "state/app_state_library.h"
#include "state/app_state_page_context.h"
#include "state/app_state_pages.h"
#include "state/app_state_strokes.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <qcoro/qcorotimer.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::waitTask;

// Eight points zigzag 21 units across and 4 down from the given corner, so scribble(100, 100)
// covers x 100 to 121 and y 100 to 104. Calls 10 or 20 units apart in x overlap and count as one
// cluster, while a stroke hundreds of units away stands apart.
StrokePtr scribble(double x, double y, BrushTool tool = BrushTool::pen) {
    std::vector<SP> pts;
    for (int i = 0; i < 8; ++i) pts.push_back(SP{x + i * 3.0, y + (i % 2) * 4.0, 1.2});
    return CommittedStroke::make(std::move(pts), 0xFF203040, tool, 1.0);
}

// A vectoriser that traces each photo into `strokesPerPhoto` one-cubic strokes.
struct FakeVectoriser {
    // Tests read both counters: captures goes up as a capture begins, so a failing one counts too,
    // and its value becomes the step number in the reply.
    int resets = 0, captures = 0;
    int strokesPerPhoto = 2;
    // When set, its text is thrown from the capture, and the tests expect it back in the status
    // after "error: ".
    std::optional<std::string> failCapture;
    bool slow = false; // the capture answers later, as the native one does
    // The callbacks hold this object's address, so it must stay where it was built; the fixture
    // keeps it as a member and hands out a pointer to the runner.
    PhotoVectorRunner runner{PhotoVectorRunner::Native{
        [](QString) -> QCoro::Task<void> { co_return; },
        [this](QByteArray) -> QCoro::Task<native::PvCaptureDto> {
            ++captures;
            // The wait runs on a real Qt timer and not on the fake clock, so advancing product
            // time does not end it; the event loop has to run.
            if (slow) {
                auto later = QCoro::sleepFor(std::chrono::milliseconds(5));
                co_await later;
            }
            if (failCapture) throw std::runtime_error(*failCapture);
            native::PvCaptureDto dto;
            dto.step = quint32(captures);
            dto.message = QStringLiteral("traced");
            // Strokes lie 40 units apart: the first runs from x 100 to 130, the second from 140 to
            // 170. With strokesPerPhoto at 0 the reply is still a success, just without ink.
            for (int i = 0; i < strokesPerPhoto; ++i)
                dto.strokes.push_back(native::PvStrokeDto{{native::PvCubicDto{
                    100.0 + i * 40, 100, 110.0 + i * 40, 120, 120.0 + i * 40, 120, 130.0 + i * 40, 100}}});
            co_return dto;
        },
        [this]() -> QCoro::Task<void> {
            ++resets;
            co_return;
        },
        [] { return QStringLiteral("/model"); },
    }};
};

// What the tutor was sent, with a switch for its connection.
struct RecordingTutor {
    // connected is read by the photo and text senders through link() and by the page context
    // through its own callback, so one switch cuts off both.
    bool connected = true;
    bool serverKnown = false;
    bool connectSucceeds = true;
    int connects = 0;
    // Packets from the link and from the page context land here together in sending order, so
    // every size check counts both kinds.
    std::vector<QByteArray> sent;
    TutorLink link() {
        // The callbacks point back at this object, so changing a field between two calls takes
        // effect at once without setting the link again.
        return TutorLink{[this] { return connected; }, [this] { return serverKnown; },
                         [this](const QByteArray& b) { sent.push_back(b); },
                         [this](qint64) -> QCoro::Task<bool> {
                             // The time limit passed in is ignored: the attempt ends at once, and
                             // connectSucceeds decides both the result and the connection state
                             // left behind.
                             ++connects;
                             connected = connectSucceeds;
                             co_return connected;
                         }};
    }
};

// Each test gets its own AppState on a real store in a temporary folder. Product delays follow the
// fake clock, while storage and pool work needs real time and a running event loop, so tests
// advance the clock first and then wait for the result.
class CaptureState : public testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp at once with state still null; TearDown runs all the same,
        // which is why it checks the pointer.
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        QDir().mkpath(temp.file("data"));
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return prefs.get(); });
        waitTask(state->init(temp.file("data")));
        waitTask(state->library().openLibrary(temp.file("data")));
        ASSERT_TRUE(state->library().currentNotebook);
        capture().setPhotoVectorRunner(&vectoriser.runner);
        capture().setTutorLink(tutor.link());
        context().connected = [this] { return tutor.connected; };
        context().send = [this](const QByteArray& b) { tutor.sent.push_back(b); };
        context().canvasCapture = CanvasCapture{[this](int page, QRectF, QSize size) -> std::optional<QImage> {
                                                    paintedPages.push_back(page);
                                                    QImage image(size, QImage::Format_RGB32);
                                                    image.fill(Qt::white);
                                                    return image;
                                                },
                                                [] { return 1.0; }};
        while (state->pageCount < 3) waitTask(state->pages().addPage());
        // The tests begin on page 0, so it is loaded explicitly after the extra pages were added.
        waitTask(state->pages().loadPage(0));
    }
    void TearDown() override {
        if (state) {
            // Stroke work has to finish before the store closes beneath it, so the order of these
            // two calls matters.
            waitTask(state->strokes().settle());
            native::storageClose();
        }
    }
    AppStateCapture& capture() { return state->capture(); }
    AppStatePageContext& context() { return state->pageContext(); }
    // A page may have no list at all; that counts as zero strokes and is not dereferenced.
    int strokesOn(int page) {
        const StrokeList list = state->strokes().strokes(page);
        return list ? int(list->size()) : 0;
    }
    // Lets the store and the pool answer (real time, product time stays): until `done`, or for a
    // short while when there is nothing to wait for.
    template <class F> bool until(F done, int limitMs = 3000) {
        // The condition is tested before the time limit, so one that already holds returns true
        // without running any events. A false result means more than limitMs of real time went by.
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }
    // The condition is never true, so this runs the event loop for the full 100 ms. That gives an
    // unwanted extra packet time to show up, so an exact count checked afterwards means something.
    void settle() {
        waitTask(state->strokes().settle());
        until([] { return false; }, 100);
    }
    // Returns as soon as n packets are there and also accepts more, so tests follow it with an
    // exact size check. It does not move the fake clock; the delay must have been advanced
    // already.
    bool sentCount(std::size_t n) {
        return until([&] { return tutor.sent.size() >= n; });
    }
    // Positions match tutor.sent, so [1] is the second packet. Each packet must be valid JSON,
    // since parse throws otherwise.
    std::vector<nlohmann::json> contextPackets() {
        std::vector<nlohmann::json> out;
        for (const QByteArray& b : tutor.sent) out.push_back(nlohmann::json::parse(b.toStdString()));
        return out;
    }

    // Members are destroyed in reverse order, so the clock, folder, secure storage and
    // preferences, all declared before state, outlive it.
    test::ScopedFakeClock fake;
    test::TempDir temp;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
    FakeVectoriser vectoriser;
    RecordingTutor tutor;
    std::vector<int> paintedPages;
};

TEST_F(CaptureState, PhotoToInkAddsOneUndoStepAndResetsOnlyForAnotherPage) {
    // With the tutor away, the ink added here schedules no page context, and the test sees
    // photo-to-ink alone.
    tutor.connected = false;
    waitTask(capture().capturePhotoVector(QByteArray("jpeg")));
    EXPECT_EQ(capture().photoVectorStatus.value_or(QString()), QStringLiteral("step 1: 2 strokes \u2014 traced"));
    EXPECT_FALSE(capture().photoVectorBusy);
    EXPECT_EQ(strokesOn(0), 2);
    EXPECT_EQ(capture().photoVectorPage, 0);
    EXPECT_EQ(vectoriser.resets, 0) << "the runner was not initialised before the first photo";

    waitTask(capture().capturePhotoVector(QByteArray("jpeg")));
    EXPECT_EQ(strokesOn(0), 4);
    EXPECT_EQ(vectoriser.resets, 0) << "the same page again: no reset";
    // The second photo brought the page from 2 to 4 strokes; a single undo must remove both of its
    // strokes together.
    state->strokes().undo();
    EXPECT_EQ(strokesOn(0), 2) << "one photo, one undo step";

    waitTask(state->pages().loadPage(1));
    waitTask(capture().capturePhotoVector(QByteArray("jpeg")));
    EXPECT_EQ(vectoriser.resets, 1);
    EXPECT_EQ(strokesOn(1), 2);

    vectoriser.strokesPerPhoto = 0;
    waitTask(capture().capturePhotoVector(QByteArray("jpeg")));
    // Step 4 because the fake numbers captures across pages: two on page 0, one on page 1, then
    // this one. Neither the undo nor the reset sets its count back.
    EXPECT_EQ(capture().photoVectorStatus.value_or(QString()), QStringLiteral("step 4: 0 strokes \u2014 traced"));
    EXPECT_EQ(strokesOn(1), 2) << "a photo without ink adds nothing";

    vectoriser.failCapture = "could not decode the photo";
    waitTask(capture().capturePhotoVector(QByteArray("jpeg")));
    EXPECT_EQ(capture().photoVectorStatus.value_or(QString()), QStringLiteral("error: could not decode the photo"));
    EXPECT_EQ(capture().photoVectorPage, 1) << "a failed capture keeps the vectoriser's page";
    settle();
}

TEST_F(CaptureState, PhotoToInkIgnoresACallWhileOneRuns) {
    vectoriser.slow = true;
    // The task starts running when called and pauses in the slow capture, so the busy flag is
    // already set when control returns here.
    auto first = capture().capturePhotoVector(QByteArray("jpeg"));
    ASSERT_TRUE(capture().photoVectorBusy);
    // A marker value: had the second call got past the busy check, it would have replaced this
    // text with a status of its own.
    capture().photoVectorStatus = QStringLiteral("kept");
    waitTask(capture().capturePhotoVector(QByteArray("jpeg")));
    EXPECT_EQ(capture().photoVectorStatus.value_or(QString()), QStringLiteral("kept"));
    waitTask(std::move(first));
    EXPECT_EQ(vectoriser.captures, 1);
    settle();
}

// The remembered page is an index, so it must shift when an earlier page goes: 2 becomes 1 after
// page 0 is deleted. Deleting index 1 then removes the very page it refers to.
TEST_F(CaptureState, TheVectorisersPageFollowsMovesAndIsForgottenOnDelete) {
    waitTask(state->pages().loadPage(2));
    waitTask(capture().capturePhotoVector(QByteArray("jpeg")));
    ASSERT_EQ(capture().photoVectorPage, 2);
    waitTask(state->pages().deletePage(0));
    EXPECT_EQ(capture().photoVectorPage, 1) << "the page moved up";
    waitTask(state->pages().deletePage(1));
    EXPECT_FALSE(capture().photoVectorPage) << "its page is gone";
    settle();
}

TEST_F(CaptureState, PageContextSendsOnePacketAfterABurstAndOnlyNewStrokes) {
    // Strokes land at 0, 500 and 1000 ms and the loop ends at 1500 ms. Without a restart on each
    // stroke, the first one's delay would have run out by then; instead the packet is due at 2500
    // ms, after the further 999 + 1.
    for (int i = 0; i < 3; ++i) {
        state->strokes().addCommittedStroke(0, scribble(100 + i * 10, 100));
        fake.clock.advance(500);
    }
    EXPECT_TRUE(tutor.sent.empty());
    fake.clock.advance(999);
    EXPECT_TRUE(tutor.sent.empty());
    fake.clock.advance(1);
    sentCount(1);
    // Waits on after the first packet so that a second one from the same burst would be caught by
    // the exact count.
    settle();
    ASSERT_EQ(tutor.sent.size(), 1u) << "one packet 1.5 s after the third stroke";
    EXPECT_EQ(context().sharedCounts()[0], 3);

    // These two overlap each other near y 700, far from the first three at y 100. Sending the
    // whole page again would therefore give more than one region.
    state->strokes().addCommittedStroke(0, scribble(500, 700));
    state->strokes().addCommittedStroke(0, scribble(520, 700));
    fake.clock.advance(1500);
    sentCount(2);
    ASSERT_EQ(tutor.sent.size(), 2u);
    const auto second = contextPackets()[1];
    EXPECT_EQ(second["v"], 2);
    EXPECT_EQ(second["regions"].size(), 1u) << "only the two new strokes' cluster";
    EXPECT_EQ(paintedPages, (std::vector<int>{0, 0}));

    // Eraser strokes alone send nothing; nothing is scheduled for them at all.
    state->strokes().addCommittedStroke(0, scribble(300, 300, BrushTool::eraser));
    fake.clock.advance(1500);
    settle();
    EXPECT_EQ(tutor.sent.size(), 2u);
}

TEST_F(CaptureState, PageContextPaintsThePageItWasScheduledFor) {
    waitTask(state->pages().loadPage(1));
    state->strokes().addCommittedStroke(1, scribble(100, 100));
    // The page changes while the delay is still running, so the scheduled capture has to carry its
    // own page number.
    waitTask(state->pages().loadPage(2));
    fake.clock.advance(1500);
    sentCount(1);
    ASSERT_EQ(tutor.sent.size(), 1u);
    EXPECT_EQ(paintedPages, (std::vector<int>{1})) << "not the page now shown";
}

TEST_F(CaptureState, AnUndoLowersTheSharedCountSoNewWritingStillGoesOut) {
    for (int i = 0; i < 3; ++i) state->strokes().addCommittedStroke(0, scribble(100 + i * 10, 100));
    fake.clock.advance(1500);
    sentCount(1);
    ASSERT_EQ(tutor.sent.size(), 1u);
    state->strokes().undo();
    state->strokes().undo();
    // Three strokes were shared and two undone, leaving 1. Had the count stayed at 3, the next
    // stroke would make a page of 2, fewer than already shared, and it would look as if nothing
    // were new.
    EXPECT_EQ(context().sharedCounts()[0], 1);
    state->strokes().addCommittedStroke(0, scribble(400, 400));
    fake.clock.advance(1500);
    sentCount(2);
    ASSERT_EQ(tutor.sent.size(), 2u) << "the stroke after the undo reaches the tutor";
}

// A sum read only after the tutor was shown it (the reader was slow, or the maths set came later)
// still reaches the tutor: the page goes again, all its strokes with the rows now stored. A reading
// of ink the tutor has not seen yet waits for the capture already scheduled for it.
TEST_F(CaptureState, AReadingStoredAfterItsInkWasShownStillReachesTheTutor) {
    for (int i = 0; i < 3; ++i) state->strokes().addCommittedStroke(0, scribble(100 + i * 10, 100));
    fake.clock.advance(1500);
    ASSERT_TRUE(sentCount(1));
    settle();
    EXPECT_FALSE(contextPackets()[0].contains("ink_text")) << "nothing was read yet";

    // The row's box lies over the three strokes, which together span x 100 to 141 and y 100 to
    // 104.
    native::RecognitionDto row;
    row.kind = 1;
    row.left = 100;
    row.top = 95;
    row.width = 40;
    row.height = 15;
    row.text = QStringLiteral("3+4=7");
    // The row is written straight to the store, so no reader has to run. It must be stored before
    // readingStored is called, because the packet takes its text from the stored rows.
    waitTask(native::storageSaveRecognitions(0, QStringLiteral("m1"), {row}, 1.0));
    state->strokes().tutorContext().readingStored(0);
    fake.clock.advance(1500);
    ASSERT_TRUE(sentCount(2)) << "the reading goes to the tutor";
    settle();
    const auto again = contextPackets()[1];
    ASSERT_TRUE(again.contains("ink_text"));
    EXPECT_EQ(again["ink_text"][0]["text"], "3+4=7");
    EXPECT_EQ(again["regions"].size(), 1u) << "the page's strokes go with their reading";
    EXPECT_EQ(context().sharedCounts()[0], 3);

    // Nothing new: nothing more goes.
    fake.clock.advance(1500);
    settle();
    EXPECT_EQ(tutor.sent.size(), 2u);

    // A new stroke read before its capture: the one packet carries both.
    state->strokes().addCommittedStroke(0, scribble(400, 400));
    // Page 0 now has 4 strokes and 3 shared, so this reading concerns unseen ink and must not
    // cause a packet of its own.
    state->strokes().tutorContext().readingStored(0);
    fake.clock.advance(1500);
    ASSERT_TRUE(sentCount(3));
    settle();
    EXPECT_EQ(tutor.sent.size(), 3u);
    EXPECT_EQ(contextPackets()[2]["regions"].size(), 1u) << "only the new stroke";

    // While disconnected a reading schedules nothing.
    tutor.connected = false;
    state->strokes().tutorContext().readingStored(0);
    EXPECT_FALSE(context().capturePending());
}

TEST_F(CaptureState, PageContextWaitsWhileDisconnectedOrWithoutACanvas) {
    tutor.connected = false;
    state->strokes().addCommittedStroke(0, scribble(100, 100));
    EXPECT_FALSE(context().capturePending()) << "not scheduled while disconnected";
    tutor.connected = true;
    context().canvasCapture.reset();
    // Called directly, since the stroke was written while disconnected and scheduled nothing.
    waitTask(context().captureAndSendContext(0));
    EXPECT_TRUE(tutor.sent.empty());
    // count(0) tells a missing entry from one holding zero, which [0] could not.
    EXPECT_EQ(context().sharedCounts().count(0), 0u) << "the strokes stay unshared";
}

TEST_F(CaptureState, PhotosSendOnlyWhatChangedPerPageAndEmptyOnANotebookSwitch) {
    const QByteArray blank = test::encoded(test::paperWith(800, 600, {}), "PNG");
    const QByteArray written = test::encoded(test::paperWith(800, 600, {QRect(100, 100, 60, 40)}), "PNG");
    waitTask(capture().capturePhotoForBrio(blank));
    ASSERT_EQ(tutor.sent.size(), 1u) << "the first photo of a page goes whole";
    EXPECT_EQ(contextPackets()[0]["regions"][0]["w"], 800);
    waitTask(capture().capturePhotoForBrio(blank));
    EXPECT_EQ(tutor.sent.size(), 1u) << "an unchanged page sends nothing";
    waitTask(capture().capturePhotoForBrio(written));
    ASSERT_EQ(tutor.sent.size(), 2u);
    // The new ink starts at x 100 and the crop 16 pixels to its left, at 84.
    EXPECT_EQ(contextPackets()[1]["crop_x"], 84);
    EXPECT_FALSE(capture().photoBusy);

    waitTask(state->pages().loadPage(1));
    waitTask(capture().capturePhotoForBrio(written));
    ASSERT_EQ(tutor.sent.size(), 3u);
    EXPECT_EQ(contextPackets()[2]["crop_x"], 0) << "another page starts whole";
    EXPECT_EQ(capture().photoBaselines.size(), 2u);

    waitTask(state->library().createNotebook(0xFF336699, QStringLiteral("Second"), QString()));
    // Two baselines were held just before the switch. Kept, they would have the new notebook's
    // pages compared with photos of the old one.
    EXPECT_TRUE(capture().photoBaselines.empty());
    EXPECT_TRUE(context().sharedCounts().empty());
    settle();
}

TEST_F(CaptureState, APhotoReconnectsOnlyAfterAnEarlierAttempt) {
    const QByteArray photo = test::encoded(test::paperWith(400, 300, {}), "PNG");
    tutor.connected = false;
    waitTask(capture().capturePhotoForBrio(photo));
    // serverKnown is still false here, so the photo is dropped without trying to connect.
    EXPECT_EQ(tutor.connects, 0);
    EXPECT_TRUE(tutor.sent.empty());

    tutor.serverKnown = true;
    tutor.connectSucceeds = false;
    waitTask(capture().capturePhotoForBrio(photo));
    EXPECT_EQ(tutor.connects, 1);
    EXPECT_TRUE(tutor.sent.empty()) << "dropped after the reconnect timed out";
    // A baseline kept for an undelivered photo would make the same photo look unchanged next time
    // and hold it back. The retry below sends these very bytes and must get through.
    EXPECT_TRUE(capture().photoBaselines.empty());

    tutor.connectSucceeds = true;
    waitTask(capture().capturePhotoForBrio(photo));
    EXPECT_EQ(tutor.sent.size(), 1u);
    EXPECT_EQ(capture().photoBaselines.size(), 1u);
}

TEST_F(CaptureState, ChatPhotosGoWholeAndKeepNoBaseline) {
    const QByteArray photo = test::encoded(test::paperWith(400, 300, {}), "PNG");
    EXPECT_TRUE(waitTask(capture().attachPhotoToChat(photo)));
    EXPECT_TRUE(waitTask(capture().attachPhotoToChat(photo))) << "no baseline: the whole photo again";
    EXPECT_TRUE(capture().photoBaselines.empty());
    // Bytes that cannot be decoded as an image give false and send nothing, as the final count of
    // 2 confirms.
    EXPECT_FALSE(waitTask(capture().attachPhotoToChat(QByteArray("not a photo"))));
    tutor.connected = false;
    EXPECT_FALSE(waitTask(capture().attachPhotoToChat(photo)));
    EXPECT_EQ(tutor.sent.size(), 2u);
}

TEST_F(CaptureState, TextPacketsGoOnlyWhileConnected) {
    capture().sendLessonText(QStringLiteral("   "));
    EXPECT_TRUE(tutor.sent.empty());
    // Blank text is held back, but other text goes out with its spaces untouched.
    capture().sendLessonText(QStringLiteral("  word "));
    ASSERT_EQ(tutor.sent.size(), 1u);
    EXPECT_EQ(tutor.sent[0], QByteArray(R"({"text":"  word "})"));
    // Marks the block as already sent to the tutor as an anchor, so the passage packet leaves its
    // paragraph out.
    state->brio().sentAnchorBlocks.insert(QStringLiteral("b1"));
    capture().sendPassageContext(QStringLiteral("b1"), {}, {}, QStringLiteral("para"), QStringLiteral("sel"));
    // Counts the two-character \n escapes in the JSON, one for each line of the passage text.
    EXPECT_EQ(QString::fromUtf8(tutor.sent[1]).count(QStringLiteral("\\n")), 5) << "five lines, no paragraph";
    tutor.connected = false;
    capture().sendLessonText(QStringLiteral("word"));
    capture().sendLessonContext(QByteArray("png"), 340, 180, QString());
    capture().sendFigureContext(QStringLiteral("f"), QString(), QByteArray("png"));
    EXPECT_EQ(tutor.sent.size(), 2u);
}

TEST_F(CaptureState, ReadingNoInkGivesNoText) {
    // An empty and a null QString compare equal, so this accepts either.
    EXPECT_EQ(waitTask(capture().readInkText({})), QString());
}

} // namespace
} // namespace quirn
