// The scratch pad offscreen: writing and erasing in stroke order, clearing, the picture sent to a
// connected tutor 700 ms after the last stroke (as page capture's lesson context) or at once when
// the host asks, and visible ink
// on the dark unruled pad.
#include "canvas/scratch_pad.h"
#include "state/app_state.h"
#include "state/app_state_capture.h"
#include "state/app_state_settings.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "theme/mock_palette.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quirn;

namespace {

// Smoothing without the core: each sample becomes a point of radius 3.
std::vector<SP> plainSmoother(std::span<const RawSample> samples, double, double) {
    std::vector<SP> out;
    for (const auto& s : samples) out.push_back(SP{s.x, s.y, 3});
    return out;
}

struct Sent {
    QByteArray png;
    int width = 0, height = 0;
    QString label;
    qint64 at = 0;
};

struct PadFixture {
    test::ScopedFakeClock time;
    test::FakeSecureStorage secure;
    AppState state{secure};
    bool connected = true;
    std::vector<std::vector<StrokePtr>> changes;
    std::vector<Sent> sent;
    std::unique_ptr<ScratchPad> pad;

    std::vector<QByteArray> packets; // what reached the tutor through page capture

    // `recordSends`: the pad's pictures are caught before page capture; otherwise they go the
    // pad's own way, to the tutor.
    explicit PadFixture(PalettePtr palette = MockPalette::lightBase(), bool ruled = false,
                        std::vector<StrokePtr> initial = {}, bool recordSends = true) {
        state.settings().tutorConnected = [this] { return connected; };
        TutorLink tutor;
        tutor.connected = [this] { return connected; };
        tutor.send = [this](const QByteArray& packet) { packets.push_back(packet); };
        state.capture().setTutorLink(std::move(tutor));
        pad = std::make_unique<ScratchPad>(palette, state, QStringLiteral("rough work"), ruled, std::move(initial),
                                           [this](std::vector<StrokePtr> s) { changes.push_back(std::move(s)); });
        pad->setSmoother(&plainSmoother);
        if (recordSends)
            pad->setContextSender([this](const QByteArray& png, int w, int h, const QString& label) {
                sent.push_back({png, w, h, label, time.clock.monotonicMs()});
            });
        pad->resize(384, 180);
        pad->show();
        QCoreApplication::processEvents();
    }
    // A horizontal line from x0 to x1 at y, in screen units.
    void line(int x0, int x1, int y) {
        QTest::mousePress(pad.get(), Qt::LeftButton, {}, QPoint(x0, y));
        for (int x = x0; x != x1; x += (x1 > x0 ? 4 : -4)) QTest::mouseMove(pad.get(), QPoint(x, y));
        QTest::mouseRelease(pad.get(), Qt::LeftButton, {}, QPoint(x1, y));
    }
    QAbstractButton* pill(const char* label) const {
        for (auto* b : pad->findChildren<QAbstractButton*>())
            if (b->text() == QLatin1String(label)) return b;
        return nullptr;
    }
};

} // namespace

TEST(ScratchPad, WritesAndErasesInStrokeOrder) {
    PadFixture f;
    f.line(20, 200, 40);
    f.line(20, 200, 70);
    f.line(20, 200, 100);
    ASSERT_EQ(f.pad->strokes().size(), 3u);
    EXPECT_EQ(f.changes.size(), 3u);
    // Page units: the 384-wide pad spans 768 of them.
    EXPECT_DOUBLE_EQ(f.pad->strokes()[0]->points().front().x, 40);
    EXPECT_EQ(f.pad->strokes()[0]->color(), ScratchPad::kInk);
    const StrokePtr second = f.pad->strokes()[1], third = f.pad->strokes()[2];

    // A vertical cut through the middle of the first stroke only.
    QTest::mouseClick(f.pill("Erase"), Qt::LeftButton);
    EXPECT_EQ(f.pad->tool(), BrushTool::eraser);
    QTest::mousePress(f.pad.get(), Qt::LeftButton, {}, QPoint(110, 30));
    for (int y = 30; y <= 52; y += 2) QTest::mouseMove(f.pad.get(), QPoint(110, y));
    QTest::mouseRelease(f.pad.get(), Qt::LeftButton, {}, QPoint(110, 52));
    ASSERT_EQ(f.pad->strokes().size(), 4u);
    EXPECT_EQ(f.pad->strokes()[0], second) << "untouched strokes come first, in their order";
    EXPECT_EQ(f.pad->strokes()[1], third);
    EXPECT_LT(f.pad->strokes()[2]->points().back().x, f.pad->strokes()[3]->points().front().x);

    // An eraser stroke that misses still tells the host.
    const std::size_t before = f.changes.size();
    f.line(330, 370, 20);
    EXPECT_EQ(f.pad->strokes().size(), 4u);
    EXPECT_EQ(f.changes.size(), before + 1);

    ASSERT_TRUE(f.pill("Clear working")->isVisible());
    QTest::mouseClick(f.pill("Clear working"), Qt::LeftButton);
    EXPECT_TRUE(f.pad->strokes().empty());
    EXPECT_EQ(f.pad->tool(), BrushTool::pen);
    EXPECT_FALSE(f.pill("Clear working")->isVisible());
    EXPECT_TRUE(f.changes.back().empty());
}

TEST(ScratchPad, SendsOnePictureSevenHundredMillisecondsAfterTheLastStroke) {
    PadFixture f;
    f.line(20, 120, 40);
    f.time.clock.advance(500);
    f.line(20, 120, 80);
    const qint64 second = f.time.clock.monotonicMs();
    f.time.clock.advance(699);
    EXPECT_TRUE(f.sent.empty());
    f.time.clock.advance(1);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].at, second + 700);
    EXPECT_EQ(f.sent[0].label, "rough work");
    EXPECT_EQ(f.sent[0].width, 384);
    EXPECT_EQ(f.sent[0].height, 180);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(f.sent[0].png, "PNG"));
    EXPECT_EQ(picture.size(), QSize(384, 180));
    f.time.clock.advance(5000);
    EXPECT_EQ(f.sent.size(), 1u);

    // Not connected: strokes schedule nothing, and connecting later sends nothing by itself.
    f.connected = false;
    f.line(20, 120, 100);
    EXPECT_FALSE(f.pad->contextPending());
    f.connected = true;
    f.time.clock.advance(5000);
    EXPECT_EQ(f.sent.size(), 1u);

    // Sent on demand, as the student sends the working: that ink goes now, once.
    f.pad->sendContextNow();
    ASSERT_EQ(f.sent.size(), 2u) << "the ink drawn while not connected reaches the tutor";
    f.pad->sendContextNow();
    EXPECT_EQ(f.sent.size(), 2u) << "the tutor has the pad as it stands";
    // A stroke whose picture waits for its delay goes at once, and not again when the delay ends.
    f.line(20, 120, 130);
    ASSERT_TRUE(f.pad->contextPending());
    f.pad->sendContextNow();
    EXPECT_EQ(f.sent.size(), 3u);
    EXPECT_FALSE(f.pad->contextPending());
    f.time.clock.advance(1000);
    EXPECT_EQ(f.sent.size(), 3u);
}

TEST(ScratchPad, ThePictureGoesToTheTutorAsOneLessonContextPacket) {
    PadFixture f(MockPalette::lightBase(), false, {}, false);
    f.line(20, 120, 40);
    f.time.clock.advance(699);
    EXPECT_TRUE(f.packets.empty());
    f.time.clock.advance(1);
    ASSERT_EQ(f.packets.size(), 1u);
    const auto packet = nlohmann::json::parse(f.packets[0].toStdString());
    EXPECT_EQ(packet.value("text", ""), "rough work");
    ASSERT_EQ(packet["regions"].size(), 1u);
    EXPECT_EQ(packet["regions"][0]["w"], 384);
    EXPECT_EQ(packet["regions"][0]["h"], 180);
    QImage picture;
    ASSERT_TRUE(
        picture.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(packet.value("image", ""))), "PNG"));
    EXPECT_EQ(picture.size(), QSize(384, 180));
    EXPECT_LT(qGray(picture.pixel(100, 40)), 80) << "the stroke is in the picture";
}

TEST(ScratchPad, InkStaysVisibleOnTheDarkUnruledPad) {
    struct Case {
        const char* name;
        PalettePtr palette;
        bool ruled;
    };
    const Case cases[] = {{"scratch_pad_light", MockPalette::lightBase(), false},
                          {"scratch_pad_dark", MockPalette::darkBase(), false},
                          {"scratch_pad_dark_ruled", MockPalette::darkBase(), true}};
    for (const auto& c : cases) {
        PadFixture f(c.palette, c.ruled);
        f.line(20, 300, 60);
        EXPECT_EQ(f.pad->strokes()[0]->color(), ScratchPad::kInk) << "stored ink keeps its colour";
        const QImage image = f.pad->picture().convertToFormat(QImage::Format_ARGB32);
        const QColor background = image.pixelColor(370, 10);
        const QColor ink = image.pixelColor(100, 60);
        if (!c.ruled) {
            EXPECT_EQ(background.rgba(), c.palette->dark ? ScratchPad::kDarkBackground : ScratchPad::kLightBackground)
                << c.name;
        }
        // The ink stands out from what is behind it.
        EXPECT_GT(std::abs(ink.lightness() - background.lightness()), 100) << c.name;
        test::snapshotWidget(*f.pad, QString::fromLatin1(c.name));
    }
}
