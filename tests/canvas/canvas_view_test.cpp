// The canvas page under offscreen, driven with synthesised mouse, tablet, touch and wheel events.
#include "canvas/canvas_page.h"

#include "support/snapshot.h"

#include <QtGui/QPointingDevice>
#include <QtGui/QTabletEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace quirn {
namespace {

class MemoryModel final : public CanvasInkModel {
public:
    int pages = 3;
    int current = 0;
    std::map<int, std::vector<StrokePtr>> ink;
    BrushConfig brushConfig;
    bool touchDraws = false;
    std::vector<std::pair<int, std::vector<SP>>> erased;
    int commits = 0;
    SaveState save = SaveState::saved;

    int pageCount() const override { return pages; }
    int currentPage() const override { return current; }
    StrokeList strokes(int page) const override {
        auto it = ink.find(page);
        return makeStrokeList(it == ink.end() ? std::vector<StrokePtr>{} : it->second);
    }
    BrushConfig brush() const override { return brushConfig; }
    void setBrush(const BrushConfig& b) override { brushConfig = b; }
    bool drawWithTouch() const override { return touchDraws; }
    void setDrawWithTouch(bool on) override { touchDraws = on; }
    void commitStroke(int page, StrokePtr s) override {
        ++commits;
        ink[page].push_back(std::move(s));
    }
    void eraseWith(int page, std::span<const SP> path) override {
        erased.emplace_back(page, std::vector<SP>(path.begin(), path.end()));
    }
    void showPage(int page) override { current = page; }
    void undo() override {}
    void redo() override {}
    QString notebookName() const override { return QStringLiteral("Physics"); }
    SaveState saveState() const override { return save; }
};

// Points stay where the pointer went (the app smooths with the native core).
StrokeSmoother passThrough() {
    return [](std::span<const RawSample> raw, double minR, double maxR) {
        std::vector<SP> out;
        for (const RawSample& s : raw) out.push_back(SP{s.x, s.y, (minR + maxR) / 2});
        return out;
    };
}

struct View {
    MemoryModel model;
    CanvasPage page{model, passThrough()};
    View() {
        page.resize(520, 720);
        page.show();
        QApplication::processEvents();
    }
    PageColumn& column() { return page.column(); }
};

void drag(QWidget* w, QPoint from, QPoint to, int steps = 8) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(w, from + (to - from) * i / steps);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

TEST(CanvasView, MouseInkFollowsThePointerAndRepaintsOnlyItsNewestSamples) {
    View v;
    PageColumn& col = v.column();
    const double s = col.pageScale();
    QTest::mousePress(&col, Qt::LeftButton, {}, QPoint(100, 120));
    for (int i = 1; i <= 20; ++i) QTest::mouseMove(&col, QPoint(100 + i * 12, 120 + (i % 3) * 4));
    const QRect dirty = col.lastDirtyRect();
    EXPECT_LT(dirty.width() * dirty.height(), col.width() * col.height() / 50) << "a sample repaints a small rectangle";
    QTest::mouseRelease(&col, Qt::LeftButton, {}, QPoint(340, 128));
    ASSERT_EQ(v.model.commits, 1);
    const CommittedStroke& st = *v.model.ink[0].back();
    EXPECT_EQ(st.tool(), BrushTool::pen);
    EXPECT_NEAR(st.points().front().x, 100 / s, 1.0);
    EXPECT_NEAR(st.points().front().y, 120 / s, 1.0);
    EXPECT_NEAR(st.points().back().x, 340 / s, 1.0);
    test::snapshotWidget(v.page, QStringLiteral("canvas_written_light"));
}

TEST(CanvasView, TabletEraserAndTheToolAtPenDownDecide) {
    View v;
    PageColumn& col = v.column();
    const QPointingDevice* pen = QPointingDevice::primaryPointingDevice();
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons, QPointingDevice::PointerType kind) {
        static QPointingDevice stylus(QStringLiteral("stylus"), 42, QInputDevice::DeviceType::Stylus,
                                      QPointingDevice::PointerType::Pen,
                                      QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
        static QPointingDevice eraser(QStringLiteral("eraser"), 43, QInputDevice::DeviceType::Stylus,
                                      QPointingDevice::PointerType::Eraser,
                                      QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
        const QPointingDevice* dev = kind == QPointingDevice::PointerType::Eraser ? &eraser : &stylus;
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent e(type, dev, pos, col.mapToGlobal(pos), 0.6, 0, 0, 0, 0, 0, {}, button, buttons);
        QApplication::sendEvent(&col, &e);
    };
    (void)pen;
    // The eraser end.
    send(QEvent::TabletPress, QPointF(100, 100), Qt::LeftButton, QPointingDevice::PointerType::Eraser);
    send(QEvent::TabletMove, QPointF(200, 110), Qt::LeftButton, QPointingDevice::PointerType::Eraser);
    send(QEvent::TabletRelease, QPointF(260, 110), Qt::NoButton, QPointingDevice::PointerType::Eraser);
    ASSERT_EQ(v.model.erased.size(), 1u);
    EXPECT_EQ(v.model.commits, 0);
    // Barrel button 2 held at pen-down, released mid-stroke: still an eraser stroke, no ink.
    send(QEvent::TabletPress, QPointF(100, 200), Qt::LeftButton | Qt::RightButton, QPointingDevice::PointerType::Pen);
    send(QEvent::TabletMove, QPointF(150, 210), Qt::LeftButton | Qt::RightButton, QPointingDevice::PointerType::Pen);
    send(QEvent::TabletMove, QPointF(220, 210), Qt::LeftButton, QPointingDevice::PointerType::Pen);
    send(QEvent::TabletRelease, QPointF(260, 210), Qt::NoButton, QPointingDevice::PointerType::Pen);
    EXPECT_EQ(v.model.erased.size(), 2u);
    EXPECT_EQ(v.model.commits, 0) << "releasing the barrel button mid-stroke must not commit ink";
    // A plain pen stroke commits ink.
    send(QEvent::TabletPress, QPointF(100, 300), Qt::LeftButton, QPointingDevice::PointerType::Pen);
    send(QEvent::TabletMove, QPointF(200, 320), Qt::LeftButton, QPointingDevice::PointerType::Pen);
    send(QEvent::TabletRelease, QPointF(260, 320), Qt::NoButton, QPointingDevice::PointerType::Pen);
    EXPECT_EQ(v.model.commits, 1);
}

TEST(CanvasView, TouchWritesOnlyWhenDrawWithTouchIsOn) {
    struct Row {
        bool drawWithTouch;
        int wantCommits;
    };
    for (const Row r : {Row{false, 0}, Row{true, 1}}) {
        View v;
        v.model.pages = 4;
        v.page.refresh();
        if (r.drawWithTouch) v.page.touchToggle()->click();
        EXPECT_EQ(v.model.touchDraws, r.drawWithTouch);
        PageColumn& col = v.column();
        QPointingDevice* screen = QTest::createTouchDevice();
        const double before = col.translationY();
        QTest::touchEvent(&col, screen).press(0, QPoint(200, 500));
        QTest::touchEvent(&col, screen).move(0, QPoint(210, 400));
        QTest::touchEvent(&col, screen).move(0, QPoint(220, 300));
        QTest::touchEvent(&col, screen).release(0, QPoint(220, 300));
        EXPECT_EQ(v.model.commits, r.wantCommits) << "draw with touch " << r.drawWithTouch;
        if (!r.drawWithTouch) {
            EXPECT_LT(col.translationY(), before) << "one finger pans when touch does not draw";
        }
    }
}

TEST(CanvasView, WheelScrollsPagesAndCtrlWheelZoomsWithinBounds) {
    View v;
    v.model.pages = 6;
    v.page.refresh();
    PageColumn& col = v.column();
    for (int i = 0; i < 40; ++i) {
        QWheelEvent e(QPointF(200, 300), col.mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&col, &e);
    }
    EXPECT_GT(v.model.current, 0) << "the page in the middle of the view becomes current";
    for (int i = 0; i < 40; ++i) {
        QWheelEvent e(QPointF(200, 300), col.mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&col, &e);
    }
    EXPECT_DOUBLE_EQ(col.zoom(), PageColumn::kMaxZoom);
    for (int i = 0; i < 80; ++i) {
        QWheelEvent e(QPointF(200, 300), col.mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&col, &e);
    }
    EXPECT_DOUBLE_EQ(col.zoom(), PageColumn::kMinZoom);
    EXPECT_EQ(PageColumn::visiblePageAt(5, 100, -250, 100, 1), 3);
    EXPECT_EQ(PageColumn::visiblePageAt(5, 100, 0, 100, 0), 0);
    EXPECT_EQ(PageColumn::visiblePageAt(5, 100, -5000, 100, 1), 4);
}

TEST(CanvasView, SaveIndicatorNeverSaysSavedWhileAWriteFails) {
    View v;
    for (auto [state, text] : {std::pair{SaveState::saving, "Saving…"}, std::pair{SaveState::saved, "Saved"},
                               std::pair{SaveState::failed, "Couldn't save"}}) {
        v.model.save = state;
        v.page.refresh();
        EXPECT_EQ(v.page.saveText(), QString::fromUtf8(text));
    }
}

TEST(CanvasView, WrittenPageInLightAndDarkPalettes) {
    for (bool dark : {false, true}) {
        View v;
        QPalette pal = v.page.palette();
        if (dark) {
            pal.setColor(QPalette::Window, QColor(0x1E, 0x23, 0x2C));
            pal.setColor(QPalette::WindowText, QColor(0xE6, 0xE8, 0xEE));
            pal.setColor(QPalette::Button, QColor(0x2A, 0x30, 0x3A));
            pal.setColor(QPalette::ButtonText, QColor(0xE6, 0xE8, 0xEE));
        }
        v.page.setPalette(pal);
        v.page.setAutoFillBackground(true);
        drag(&v.column(), QPoint(90, 110), QPoint(380, 140));
        v.model.brushConfig = v.model.brushConfig.copyWith(BrushTool::highlighter, std::nullopt, 0xFFF2D43C);
        drag(&v.column(), QPoint(80, 125), QPoint(400, 125));
        v.page.refresh();
        QApplication::processEvents();
        test::snapshotWidget(v.page, dark ? QStringLiteral("canvas_page_dark") : QStringLiteral("canvas_page_light"));
        EXPECT_EQ(v.model.commits, 2);
    }
}

} // namespace
} // namespace quirn
