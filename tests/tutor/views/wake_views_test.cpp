// The wake indicator and the board's caption offscreen on the fake clock, driven with events: the
// indicator takes no space and no taps until the listener listens, then stands 12 px from its host's
// lower left with the listener's counts in its tooltip; the whiteboard shows the caption while the
// line belongs on the board.
#include "tutor/views/board_caption.h"
#include "tutor/views/subtitle_bar.h"
#include "tutor/views/wake_indicator.h"

#include "canvas/whiteboard_overlay.h"
#include "state/app_state.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_settings.h"
#include "state/app_state_wake.h"
#include "tutor/wake_word.h"

#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_wake_detector.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quirn;

namespace {

// The fixture joins a real AppState to a fake microphone and a scripted detector, and puts the
// indicator in an 800x600 host. A test changes the listener through word() and then reads the
// indicator, its tooltip or a rendered picture. Members are destroyed in reverse order, so script
// and mic, which the state works with, must stay declared before it, and host, which owns the
// indicator, after it.
class WakeIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.setTutorAudio(&mic);
        WakeWord& word = state.wake().wakeWord();
        word.setDetector(std::make_unique<test::ScriptedDetector>(script));
        word.setModelSource([](const QString& a) { return a.toUtf8(); });
        word.setRecordDir(QString());
        word.onLine = [](const QString&) {};
        host.resize(800, 600);
        // The host is the Qt parent and deletes the indicator, so the raw pointer must not be
        // deleted here.
        indicator = new WakeIndicator(
            state, MockPalette::lightBase(), [this] { ++taps; }, &host);
        host.show();
        QCoreApplication::processEvents();
    }
    WakeWord& word() { return state.wake().wakeWord(); }
    // Renders with DrawChildren alone: the host's own background is left out, so pixels no child
    // paints keep the paper colour. The ink count in the first test depends on that.
    QImage shot() {
        QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(MockPalette::lightBase()->paper);
        QPainter p(&image);
        host.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    test::ScopedFakeClock fake;
    test::FakeSecureStorage secure;
    test::FakeAudioRecording mic;
    test::DetectorScript script;
    AppState state{secure};
    QWidget host;
    WakeIndicator* indicator = nullptr;
    int taps = 0;
};

TEST_F(WakeIndicatorTest, ShowsOnlyWhileListeningInTheLowerLeftCorner) {
    EXPECT_FALSE(indicator->isVisible()) << "nothing while the listener is stopped";
    // The point lies 24 px above the lower edge, where the indicator will stand once it shows.
    // While it is hidden the click must not reach its action.
    QTest::mouseClick(&host, Qt::LeftButton, {}, QPoint(40, 600 - 24));
    EXPECT_EQ(taps, 0);

    ASSERT_TRUE(test::waitTask(word().start()));
    QCoreApplication::processEvents();
    ASSERT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->x(), 12);
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so 1 is
    // added to get the edge: 588 in a host 600 high.
    EXPECT_EQ(indicator->geometry().bottom() + 1, 600 - 12);
    EXPECT_GT(indicator->width(), 100);
    EXPECT_EQ(indicator->toolTip(), wakeTooltip(WakeStats{}));
    QTest::mouseClick(indicator, Qt::LeftButton, {}, indicator->rect().center());
    EXPECT_EQ(taps, 1) << "a tap runs the host's action";

    // The microphone pulses from 0.35 to full and back over 1.6 s.
    EXPECT_NEAR(indicator->micOpacity(), 0.35, 1e-9);
    // Half a period takes the pulse from its lowest point to its peak. The tight tolerance is
    // possible because time moves only when the test advances the fake clock.
    fake.clock.advance(WakeIndicator::kPulseMs / 2);
    EXPECT_NEAR(indicator->micOpacity(), 1.0, 1e-9);
    const QImage listening = shot();
    test::saveArtifact(listening.copy(0, 600 - 60, 320, 60), "wake_indicator_listening");
    const QRect pill = indicator->geometry();
    // Counts pixels in the indicator's rectangle that differ from paper. The bound of a tenth of
    // the area proves that something was painted without tying the test to fonts or antialiasing.
    int inked = 0;
    for (int y = pill.top(); y <= pill.bottom(); ++y)
        for (int x = pill.left(); x <= pill.right(); ++x)
            if (listening.pixel(x, y) != MockPalette::lightBase()->paper.rgb()) ++inked;
    EXPECT_GT(inked, pill.width() * pill.height() / 10) << "the pill is drawn";

    // New counts come in with the listener's refresh of them.
    script.counters.accepted = 1;
    script.counters.frames = 14400; // 2.4 minutes
    script.replies.push_back({native::WakeTrigger{5, true, 0.9, 1.0}});
    // 640 bytes are 320 samples of 16 bits. The samples can be silent, since the scripted reply
    // decides the outcome and not the sound.
    mic.push(QByteArray(640, '\0'));
    EXPECT_EQ(indicator->toolTip(), wakeTooltip(WakeStats{1, 0, 2.4}));

    test::waitTask(word().stop());
    EXPECT_FALSE(indicator->isVisible());
}

// The folder is set before the start, and recordingTo() then holds a base path without a suffix.
// The tooltip has to show that path with .s16 added and drop its promise that nothing is recorded.
TEST_F(WakeIndicatorTest, TheTooltipNamesTheDebugRecordingWhileItRuns) {
    test::TempDir temp;
    word().setRecordDir(temp.file("wake"));
    ASSERT_TRUE(test::waitTask(word().start()));
    const QString tip = indicator->toolTip();
    EXPECT_FALSE(tip.contains(QStringLiteral("nothing is recorded"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(*word().recordingTo() + QStringLiteral(".s16"))) << tip.toStdString();
}

// Drives the caption through shared state: the test writes the event and settings fields, calls
// notifyListeners(), and checks the bar inside the overlay. The fields are written first because
// the notification is what makes the caption look at them again.
TEST(BoardCaption, TheBoardShowsTheLineWhileItIsTheBoards) {
    test::ScopedFakeClock fake;
    test::FakeSecureStorage secure;
    AppState state{secure};
    QWidget host;
    host.resize(1100, 700);
    auto* overlay = new WhiteboardOverlay({}, &host);
    overlay->setGeometry(host.rect());
    WhiteboardOverlayInput in;
    in.mode = whiteboard::BoardMode::lecture; // the board covers the page
    overlay->setInput(in);
    BoardCaption* caption = attachBoardCaption(state, *overlay);
    host.show();
    auto& ev = state.brioEvents();
    ev.whiteboardRevealed = true;
    ev.subtitleText = QStringLiteral("Two thirds is the same as four sixths: double both numbers.");
    ev.subtitleVisible = true;
    ev.subtitleDurationMs = 4000;
    state.settings().replyMode = BrioReplyMode::subtitle;
    state.notifyListeners();
    SubtitleBar& bar = caption->bar();
    EXPECT_TRUE(bar.visible());
    // The width is 60% of the board, 660 px here, capped at 85% of the screen. The cap takes
    // effect on screens narrower than about 777 px, so the expectation uses the real screen's
    // width.
    EXPECT_DOUBLE_EQ(bar.pillWidth(), std::min(1100 * 0.6, 0.85 * host.screen()->size().width()));
    const QRectF slot = overlay->captionSlot();
    // The slot has fractional coordinates and the widget whole ones: the left edge is truncated
    // and the lower edge rounded. The bar is checked by its lower edge, so its height may vary
    // with the text.
    EXPECT_EQ(bar.x(), int(slot.left()));
    EXPECT_EQ(bar.geometry().bottom() + 1, int(std::lround(slot.bottom())));
    fake.clock.advance(SubtitleBar::kFadeMs);
    EXPECT_DOUBLE_EQ(bar.opacity(), 1.0);
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    test::saveArtifact(image, "board_caption_on_the_board");

    // Text replies, or the board folding away, take the line from the board: it fades out there.
    struct Row {
        const char* name;
        BrioReplyMode mode;
        bool revealed;
        bool shown;
    } rows[] = {
        {"text replies", BrioReplyMode::text, true, false},
        {"board gone", BrioReplyMode::subtitle, false, false},
        {"back again", BrioReplyMode::subtitle, true, true},
    };
    // The rows run in order on one caption, so the last shows that it returns with the same text
    // after being taken away twice. No time passes between the notification and the check:
    // visible() has to change at once, before a fade could finish.
    for (const Row& r : rows) {
        state.settings().replyMode = r.mode;
        ev.whiteboardRevealed = r.revealed;
        state.notifyListeners();
        EXPECT_EQ(bar.visible(), r.shown) << r.name;
    }
}

} // namespace
