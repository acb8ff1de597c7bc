// The handwriting-parity lab offscreen, driven with mouse events on a fake clock: an i's quick
// stem and its dot are kept as written, a jitter stays one dot, three strokes replay at fixed clock times with the pen
// tips of the three timings apart mid-stroke and together at each stroke's end; the pad keeps the page from scrolling;
// the sentence card loads the packaged sentence, plays it at the set pace on both boards, humanises per roll, shares
// the clock with the capture replay, and says so when its chunk cannot be loaded. Pictures go to
// build/test-artifacts/lab/.
#include "lab/handwriting_lab.h"
#include "lab/handwriting_painters.h"
#include "support/fake_clock.h"
#include "support/snapshot.h"

#include "real_time_wait.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>

#include <cmath>
#include <numbers>

namespace quirn::lab {
namespace {

class HandwritingLabView : public ::testing::Test {
protected:
    void open(QString chunk = {}) {
        page = std::make_unique<HandwritingLabPage>(MockPalette::lightBase(), nullptr, chunk);
        page->setStopwatchSource([this] { return fake.clock.monotonicMs() * 1000; });
        page->resize(820, 1500);
        page->show();
        QCoreApplication::processEvents();
    }

    template <class F> bool until(F done, int limitMs = 10000) { return untilRealTime(done, limitMs); }

    void mouse(QEvent::Type type, QPointF at) {
        QWidget* pad = page->pad();
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, pad->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(pad, &e);
    }

    // Writes `points` on the pad, `stepsMs[i]` of clock time before point i + 1.
    void write(const std::vector<QPointF>& points, const std::vector<qint64>& stepsMs) {
        mouse(QEvent::MouseButtonPress, points.front());
        for (size_t i = 1; i < points.size(); ++i) {
            fake.clock.advance(stepsMs[(i - 1) % stepsMs.size()]);
            mouse(QEvent::MouseMove, points[i]);
        }
        mouse(QEvent::MouseButtonRelease, points.back());
        QCoreApplication::processEvents();
    }

    // Pixels at least half as far from the background as the ink is, as a mask, so panes drawn in
    // their own colours compare.
    static QImage mask(QWidget* w) {
        const QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb bg = img.pixel(img.width() / 2, 2);
        const auto far = [&](QRgb p) {
            return std::abs(qRed(p) - qRed(bg)) + std::abs(qGreen(p) - qGreen(bg)) + std::abs(qBlue(p) - qBlue(bg));
        };
        int inkFar = 1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) inkFar = std::max(inkFar, far(img.pixel(x, y)));
        QImage out(img.size(), QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                out.setPixel(x, y, far(img.pixel(x, y)) * 2 > inkFar ? 0xFF000000 : 0xFFFFFFFF);
        return out;
    }
    // What a replay pane shows now, at one size for all three (laid out side by side their widths
    // may differ by a pixel), black ink on white.
    QImage pane(TimingModel model) {
        QImage img(240, 240, QImage::Format_ARGB32);
        QPainter p(&img);
        paintReplay(p, img.size(), page->timeline(), model, page->playheadMs(), Qt::white, Qt::black);
        return img;
    }
    void tickTo(qint64 sinceRunMs) {
        fake.clock.advance(sinceRunMs - ranFor_);
        ranFor_ = sinceRunMs;
        QCoreApplication::processEvents();
    }

    test::ScopedFakeClock fake;
    std::unique_ptr<HandwritingLabPage> page;
    qint64 ranFor_ = 0;
};

std::vector<QPointF> arc(QPointF centre, double r, int n) {
    std::vector<QPointF> out;
    for (int i = 0; i < n; ++i) {
        const double a = std::numbers::pi * i / (n - 1);
        out.push_back(centre + QPointF(-r * std::cos(a), -r * std::sin(a)));
    }
    return out;
}

TEST_F(HandwritingLabView, AnIsQuickStemAndItsDotAreKept) {
    open();
    // The stem in one move: its press and its release, nothing between.
    mouse(QEvent::MouseButtonPress, {40, 60});
    fake.clock.advance(30);
    mouse(QEvent::MouseButtonRelease, {40, 100});
    QCoreApplication::processEvents();
    write({{40, 40}}, {10});                         // the dot: a tap
    write({{80, 40}, {80.5, 40.5}, {81, 40}}, {10}); // jitter under 1.2 px stays one point
    ASSERT_EQ(page->strokes().size(), 3u);
    EXPECT_EQ(page->strokes()[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(page->strokes()[0].points.back().y, 100);
    EXPECT_DOUBLE_EQ(page->strokes()[0].times.back(), 30);
    EXPECT_EQ(page->strokes()[1].points.size(), 1u);
    EXPECT_EQ(page->strokes()[2].points.size(), 1u);
    // All three show on the pad: the stem as a line, the dots as dots.
    const QImage pad = page->pad()->grab().toImage();
    const QRgb paper = pad.pixel(200, 190);
    EXPECT_NE(pad.pixel(40, 80), paper);
    EXPECT_NE(pad.pixel(40, 40), paper);
    EXPECT_NE(pad.pixel(80, 40), paper);
    // They replay: once the replay has run, every pane holds all three marks.
    page->replayButton()->click();
    fake.clock.advance(9000);
    QCoreApplication::processEvents();
    const QImage human = pane(TimingModel::human);
    int inked = 0;
    for (int y = 0; y < human.height(); ++y)
        for (int x = 0; x < human.width(); ++x) inked += qGray(human.pixel(x, y)) < 128;
    EXPECT_GT(inked, 40);
    test::snapshotWidget(*page->pad(), QStringLiteral("lab/handwriting_stem_and_dot"));
}

TEST_F(HandwritingLabView, ThreeStrokesReplayTogetherWithTheirOwnPenTips) {
    open();
    EXPECT_FALSE(page->replayCard()->isVisibleTo(page.get()));
    page->replayButton()->click();
    EXPECT_FALSE(page->replayClock().durationMs()) << "Replay does nothing without strokes";

    // A straight run into a tight turn, written slowly at the start and fast at the end; a quick
    // line; a zigzag.
    std::vector<QPointF> hook;
    for (int i = 0; i < 12; ++i) hook.push_back({40 + i * 10.0, 60});
    for (const QPointF& p : arc({175, 60}, 25, 13)) hook.push_back(QPointF(p.x(), 2 * 60 - p.y()));
    std::vector<qint64> slowing;
    for (int i = 0; i < int(hook.size()) - 1; ++i) slowing.push_back(45 - qint64(1.5 * i));
    write(hook, slowing);
    write({{260, 60}, {280, 80}, {300, 100}, {320, 120}, {340, 140}}, {20});
    write({{380, 140}, {400, 60}, {420, 140}, {440, 60}, {460, 140}}, {30});
    ASSERT_EQ(page->strokes().size(), 3u);
    EXPECT_EQ(page->strokes()[0].times.front(), 0);
    EXPECT_TRUE(page->replayCard()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->statsCard()->isVisibleTo(page.get()));
    EXPECT_EQ(page->statsValues().front(), QStringLiteral("5"));

    const Timeline t = page->timeline();
    ASSERT_EQ(t.size(), 3u);
    const double arcEnd = t[0].end;
    EXPECT_DOUBLE_EQ(page->strokes()[0].durationMs(), arcEnd);
    page->replayButton()->click();
    EXPECT_EQ(page->replayClock().durationMs(), std::round(t.back().end));
    EXPECT_EQ(page->playheadMs(), 0);

    // Mid-arc the three tips are at different places on the same geometry.
    tickTo(16 * std::llround(arcEnd / 2 / 16));
    EXPECT_NEAR(page->playheadMs(), arcEnd / 2, 16);
    test::snapshotWidget(*page->replayCard(), QStringLiteral("lab/handwriting_replay_mid"));
    ASSERT_TRUE(page->findChild<QWidget*>("paneHuman") && page->findChild<QWidget*>("panePower-law"));
    const QImage human = pane(TimingModel::human), uniform = pane(TimingModel::uniform),
                 power = pane(TimingModel::power);
    EXPECT_GT(test::differingFraction(human, uniform, 0), 0.001);
    EXPECT_GT(test::differingFraction(uniform, power, 0), 0.0005);

    // In the pause after the arc all three show the whole arc and nothing of the line.
    tickTo(16 * (std::llround(arcEnd / 16) + 2));
    ASSERT_LT(page->playheadMs(), t[1].start);
    test::snapshotWidget(*page->replayCard(), QStringLiteral("lab/handwriting_replay_arc_done"));
    EXPECT_LT(test::differingFraction(pane(TimingModel::human), pane(TimingModel::uniform), 0), 0.002);
    EXPECT_LT(test::differingFraction(pane(TimingModel::uniform), pane(TimingModel::power), 0), 0.002);

    // After the run the panes keep its end; the clock stops by itself.
    tickTo(16 * (std::llround(t.back().end / 16) + 4));
    EXPECT_FALSE(page->replayClock().isRunning());
    EXPECT_DOUBLE_EQ(page->playheadMs(), std::round(t.back().end));
    test::snapshotWidget(*page, QStringLiteral("lab/handwriting_lab_page"));
    EXPECT_LT(test::differingFraction(pane(TimingModel::human), pane(TimingModel::power), 0), 0.002);

    page->clearButton()->click();
    EXPECT_TRUE(page->strokes().empty());
    EXPECT_FALSE(page->replayCard()->isVisibleTo(page.get()));
}

TEST_F(HandwritingLabView, WritingNeverScrollsThePage) {
    open();
    page->resize(820, 500);
    QCoreApplication::processEvents();
    QScrollBar* bar = page->scroller()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    mouse(QEvent::MouseButtonPress, {50, 50});
    EXPECT_TRUE(page->drawing());
    EXPECT_FALSE(bar->isEnabled());
    QWheelEvent wheel({10, 10}, page->scroller()->viewport()->mapToGlobal(QPointF(10, 10)), {}, {0, -240}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(page->scroller()->viewport(), &wheel);
    EXPECT_EQ(bar->value(), 0);
    mouse(QEvent::MouseButtonRelease, {50, 50});
    EXPECT_FALSE(page->drawing());
    EXPECT_TRUE(bar->isEnabled());
}

TEST_F(HandwritingLabView, TheSentencePlaysOnBothBoards) {
    open();
    // The board loads off the UI thread and may already be in by now.
    if (!page->boardReady() && !page->loadFailure()) {
        EXPECT_TRUE(page->boardStatus()->isVisibleTo(page.get()));
        EXPECT_EQ(page->boardStatus()->text(), QStringLiteral("loading board…"));
        EXPECT_FALSE(page->sentenceControls()->isVisibleTo(page.get()));
    }
    ASSERT_TRUE(until([&] { return page->boardReady() || page->loadFailure(); }));
    ASSERT_FALSE(page->loadFailure()) << page->loadFailure()->toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->boardStatus()->isVisibleTo(page.get()));
    EXPECT_TRUE(page->sentenceControls()->isVisibleTo(page.get()));
    EXPECT_GT(page->penStrokes().size(), 15u) << "the sentence's letters as pen strokes";
    EXPECT_TRUE(std::isinf(page->boardPlayheadMs())) << "a still clock shows the whole sentence";
    const QImage whole = mask(page->findChild<QWidget*>("boardLinear"));
    test::snapshotWidget(*page, QStringLiteral("lab/handwriting_sentence_whole"));

    // The pace: the text at once, the boards at the next Play.
    EXPECT_EQ(page->paceText()->text(), QStringLiteral("4.0s"));
    page->paceSlider()->setValue(0);
    EXPECT_EQ(page->paceText()->text(), QStringLiteral("1.0s"));
    page->paceSlider()->setValue(44);
    EXPECT_EQ(page->paceText()->text(), QStringLiteral("12.0s"));
    page->paceSlider()->setValue(12);
    QTest::mouseClick(page->playButton(), Qt::LeftButton);
    EXPECT_EQ(page->replayClock().durationMs(), 4000.0);
    const Timeline sentence = page->sentenceTimeline();
    EXPECT_NEAR(sentence.back().end, 4000, 1e-6);

    tickTo(2000);
    EXPECT_DOUBLE_EQ(page->boardPlayheadMs(), 2000);
    test::snapshotWidget(*page->sentenceControls(), QStringLiteral("lab/handwriting_sentence_mid"));
    const QImage linearMid = mask(page->findChild<QWidget*>("boardLinear"));
    const QImage curvatureMid = mask(page->findChild<QWidget*>("boardCurvature"));
    EXPECT_GT(test::differingFraction(whole, linearMid, 0), 0.01) << "half the sentence is still to come";
    EXPECT_LT(test::differingFraction(linearMid, curvatureMid, 0), 0.02) << "same strokes started and finished";

    // A pen going down on the pad stops the shared clock: the whole sentence again.
    mouse(QEvent::MouseButtonPress, {50, 50});
    mouse(QEvent::MouseButtonRelease, {50, 50});
    EXPECT_FALSE(page->replayClock().isRunning());
    EXPECT_TRUE(std::isinf(page->boardPlayheadMs()));

    // Humanize: the roll's hand, the same again after off and on; New hand only while on.
    EXPECT_FALSE(page->newHandButton()->isEnabled());
    const std::vector<Stroke> plain = page->activeStrokes();
    QTest::mouseClick(page->humanizeSwitch(), Qt::LeftButton);
    EXPECT_TRUE(page->humanize());
    EXPECT_TRUE(page->newHandButton()->isEnabled());
    const std::vector<Stroke> hand1 = page->activeStrokes();
    EXPECT_NE(hand1, plain);
    page->humanizeSwitch()->click();
    EXPECT_EQ(page->activeStrokes(), plain);
    page->humanizeSwitch()->click();
    EXPECT_EQ(page->activeStrokes(), hand1);
    QTest::mouseClick(page->newHandButton(), Qt::LeftButton);
    EXPECT_EQ(page->roll(), 2);
    EXPECT_NE(page->activeStrokes(), hand1);
    test::snapshotWidget(*page->sentenceControls(), QStringLiteral("lab/handwriting_sentence_humanized"));
}

TEST_F(HandwritingLabView, ASentenceThatCannotLoadSaysSo) {
    open(QStringLiteral("/nonexistent/sentence.wbk"));
    ASSERT_TRUE(until([&] { return page->loadFailure().has_value(); }));
    EXPECT_TRUE(page->boardStatus()->text().startsWith(QStringLiteral("Could not load the sentence: ")))
        << page->boardStatus()->text().toStdString();
    EXPECT_FALSE(page->sentenceControls()->isVisibleTo(page.get()));
    page->playSentence();
    EXPECT_FALSE(page->replayClock().durationMs());
}

} // namespace
} // namespace quirn::lab
