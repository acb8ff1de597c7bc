// The canvas page under offscreen, driven with synthesised mouse, tablet, touch and wheel events;
// the tutor's marks painted over the page at every zoom.
#include "canvas/canvas_page.h"

#include "support/fake_clock.h"
#include "support/pass_through.h"
#include "support/snapshot.h"
#include "theme/quirn_theme.h"

#include <QtGui/QPointingDevice>
#include <QtGui/QTabletEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace quirn {
namespace {

// Drives the canvas with synthesised input and checks it from three sides: what reached the model,
// what the widgets report about themselves, and what the rendered pixels show. This in-memory
// model is the state shared by a test and the widgets; the page writes strokes, erasures and brush
// changes into it, and the test sets its public fields directly. Such a direct write announces
// nothing, so a test follows it with refresh(), a render, or the next input event before checking.
// Timed behaviour runs on a scoped fake clock that the test advances by hand. Tests of the whole
// page start from PageView, those of the bare column from Column720.
class MemoryModel final : public CanvasInkModel {
public:
    int pages = 3;
    int current = 0;
    // Strokes by page; a page without an entry is blank. Erasing never touches this map, so a test
    // that wants a stroke gone has to replace the vector itself.
    std::map<int, std::vector<StrokePtr>> ink;
    BrushConfig brushConfig;
    bool touchDraws = false;
    // Page and path of each eraseWith call, in call order. The path is kept as proof of the call
    // and is not applied to the ink.
    std::vector<std::pair<int, std::vector<SP>>> erased;
    int commits = 0;
    SaveState save = SaveState::saved;

    int pageCount() const override { return pages; }
    int currentPage() const override { return current; }
    // Like the app, the same list object until the page changes.
    mutable std::map<int, StrokeList> lists;
    // Returns a non-null list even for a blank page, unlike tutorMarkStrokes, which returns null
    // when there are no marks.
    StrokeList strokes(int page) const override {
        auto it = ink.find(page);
        const std::vector<StrokePtr> now = it == ink.end() ? std::vector<StrokePtr>{} : it->second;
        StrokeList& cached = lists[page];
        // The cached list is replaced only when its strokes differ from the current ones. With ink
        // {a} two calls return the same object; after a commit makes it {a, b} the next call
        // builds a new one. Rebuilding on each call would make an unchanged page look edited to a
        // caller that compares list objects.
        if (!cached || *cached != now) cached = makeStrokeList(now);
        return cached;
    }
    BrushConfig brush() const override { return brushConfig; }
    void setBrush(const BrushConfig& b) override { brushConfig = b; }
    bool drawWithTouch() const override { return touchDraws; }
    void setDrawWithTouch(bool on) override { touchDraws = on; }
    void commitStroke(int page, StrokePtr s) override {
        ++commits;
        // Indexing creates the page's entry when this is its first stroke.
        ink[page].push_back(std::move(s));
    }
    // The span does not own its samples, so they are copied before the call returns.
    void eraseWith(int page, std::span<const SP> path) override {
        erased.emplace_back(page, std::vector<SP>(path.begin(), path.end()));
    }
    void showPage(int page) override { current = page; }
    // undo() and redo() just count calls; the ink stays as it was, so these tests prove the
    // gesture and not the history.
    int undos = 0, redos = 0;
    bool undoable = true;
    QString id = QStringLiteral("nb-1");
    void undo() override { ++undos; }
    void redo() override { ++redos; }
    bool canUndo() const override { return undoable; }
    QString name = QStringLiteral("Physics");
    QString notebookName() const override { return name; }
    QString notebookId() const override { return id; }
    SaveState saveState() const override { return save; }
    std::map<int, StrokeList> marks;
    // Changed by hand whenever a test changes marks: 1 once the ring is set, 2 once it is cleared.
    quint64 marksSerial = 0;
    StrokeList tutorMarkStrokes(int page) const override {
        const auto it = marks.find(page);
        return it == marks.end() ? nullptr : it->second;
    }
    quint64 tutorMarksSerial() const override { return marksSerial; }
};

using test::passThrough;

// A whole canvas page over its own model. The model is declared before the page because the page
// is built from a reference to it; members are destroyed in reverse, so the model also outlives
// the page. Events are processed once after show() so that layout is settled before a test reads
// geometry.
struct PageView {
    MemoryModel model;
    CanvasPage page{model, passThrough()};
    PageView() {
        page.resize(520, 720);
        page.show();
        QApplication::processEvents();
    }
    PageColumn& column() { return page.column(); }
};

// Presses, moves in equal steps and releases with the left button. The last step has i == steps
// and so lands exactly on the end point, which makes the release add no distance. From (96, 100)
// to (300, 200) in 3 steps the moves go to (164, 133), (232, 167) and (300, 200). steps must be at
// least 1 for a move to be sent.
void drag(QWidget* w, QPoint from, QPoint to, int steps = 8) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(w, from + (to - from) * i / steps);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// Checks both ends of a mouse stroke: while it is drawn, the repaint stays small; once released,
// the committed samples lie where the pointer went, in page units.
TEST(CanvasView, MouseInkFollowsThePointerAndRepaintsOnlyItsNewestSamples) {
    PageView v;
    PageColumn& col = v.column();
    const double s = col.pageScale();
    QTest::mousePress(&col, Qt::LeftButton, {}, QPoint(100, 120));
    // The y offset cycles through 4, 8 and 0, so the line wiggles. The last move, i = 20, is at
    // (340, 128), the same point as the release below.
    for (int i = 1; i <= 20; ++i) QTest::mouseMove(&col, QPoint(100 + i * 12, 120 + (i % 3) * 4));
    // Read before the release, so that it is the rectangle of the newest move and not of whatever
    // the commit repaints.
    const QRect dirty = col.lastDirtyRect();
    EXPECT_LT(dirty.width() * dirty.height(), col.width() * col.height() / 50) << "a sample repaints a small rectangle";
    QTest::mouseRelease(&col, Qt::LeftButton, {}, QPoint(340, 128));
    ASSERT_EQ(v.model.commits, 1);
    const CommittedStroke& st = *v.model.ink[0].back();
    EXPECT_EQ(st.tool(), BrushTool::pen);
    // Dividing view pixels by the page scale gives page units. No offset is subtracted, so this
    // also requires the first page to start at the column's top left corner.
    EXPECT_NEAR(st.points().front().x, 100 / s, 1.0);
    EXPECT_NEAR(st.points().front().y, 120 / s, 1.0);
    EXPECT_NEAR(st.points().back().x, 340 / s, 1.0);
    test::snapshotWidget(v.page, QStringLiteral("canvas_written_light"));
}

// Runs several pen strokes through one page in sequence. The counts of commits and erasures carry
// over from stroke to stroke, so inserting or reordering a stroke changes the later expectations.
TEST(CanvasView, TabletEraserAndTheToolAtPenDownDecide) {
    PageView v;
    PageColumn& col = v.column();
    const QPointingDevice* pen = QPointingDevice::primaryPointingDevice();
    // Sends one tablet event at a fixed pressure of 0.6. buttons is the set held once the event
    // has happened, which is how barrel buttons are pressed or let go mid-stroke; the button that
    // caused the event is left for press and release and none for a move.
    auto send = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons, QPointingDevice::PointerType kind) {
        // Static, so that the press, moves and release of a stroke come from one and the same
        // device object, which also outlives the events that point to it.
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
    // In force before the first stroke, so the flashes below expire when the test advances time,
    // not when the machine is slow.
    test::ScopedFakeClock clock;
    // The eraser end draws with the tool in force, like the pen.
    send(QEvent::TabletPress, QPointF(100, 100), Qt::LeftButton, QPointingDevice::PointerType::Eraser);
    send(QEvent::TabletMove, QPointF(200, 110), Qt::LeftButton, QPointingDevice::PointerType::Eraser);
    send(QEvent::TabletRelease, QPointF(260, 110), Qt::NoButton, QPointingDevice::PointerType::Eraser);
    // With the default pen brush, the eraser end produces ink: one commit and no erasure.
    EXPECT_EQ(v.model.erased.size(), 0u);
    EXPECT_EQ(v.model.commits, 1);
    // The first barrel button held at pen-down switches to the eraser and flashes its name;
    // released mid-stroke, the pen comes back but the stroke stays an eraser stroke: no ink.
    send(QEvent::TabletPress, QPointF(100, 200), Qt::LeftButton | Qt::RightButton, QPointingDevice::PointerType::Pen);
    // The switch is written into the model's brush, so the rest of the page sees the temporary
    // tool too.
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::eraser);
    EXPECT_EQ(col.flashText(), QStringLiteral("Eraser"));
    send(QEvent::TabletMove, QPointF(150, 210), Qt::LeftButton | Qt::RightButton, QPointingDevice::PointerType::Pen);
    // The right button is missing from the held set here: this move is the moment the barrel
    // button is let go, while the tip stays down.
    send(QEvent::TabletMove, QPointF(220, 210), Qt::LeftButton, QPointingDevice::PointerType::Pen);
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::pen);
    EXPECT_EQ(col.flashText(), QStringLiteral("Pen"));
    send(QEvent::TabletRelease, QPointF(260, 210), Qt::NoButton, QPointingDevice::PointerType::Pen);
    // The press, both moves and the release together give a single eraseWith call.
    EXPECT_EQ(v.model.erased.size(), 1u);
    EXPECT_EQ(v.model.commits, 1) << "releasing the barrel button mid-stroke must not commit ink";
    // No time has been advanced since the flash appeared, so 900 ms is its full life and the text
    // must be gone at exactly that point.
    clock.clock.advance(900);
    EXPECT_TRUE(col.flashText().isEmpty()) << "the flash lasts 900 ms";
    // Both barrel buttons: the lasso wins (no hook: the contact pans and draws nothing).
    send(QEvent::TabletPress, QPointF(100, 250), Qt::LeftButton | Qt::RightButton | Qt::MiddleButton,
         QPointingDevice::PointerType::Pen);
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::select);
    send(QEvent::TabletRelease, QPointF(120, 250), Qt::NoButton, QPointingDevice::PointerType::Pen);
    // Lifting the pen brings back the tool that was in force before the barrel buttons changed it.
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::pen);
    // A plain pen stroke commits ink.
    send(QEvent::TabletPress, QPointF(100, 300), Qt::LeftButton, QPointingDevice::PointerType::Pen);
    send(QEvent::TabletMove, QPointF(200, 320), Qt::LeftButton, QPointingDevice::PointerType::Pen);
    send(QEvent::TabletRelease, QPointF(260, 320), Qt::NoButton, QPointingDevice::PointerType::Pen);
    EXPECT_EQ(v.model.commits, 2);
}

// Plays the same upward finger stroke with the setting off and on. Off, it must move the page and
// commit nothing; on, it must commit one stroke.
TEST(CanvasView, TouchWritesOnlyWhenDrawWithTouchIsOn) {
    struct Row {
        bool drawWithTouch;
        int wantCommits;
    };
    for (const Row r : {Row{false, 0}, Row{true, 1}}) {
        PageView v;
        v.model.pages = 4;
        // The page was already laid out for 3 pages in the fixture, so it has to be told of the
        // new count.
        v.page.refresh();
        // Goes through the real button, so the check below also covers the path from the toggle to
        // the model.
        if (r.drawWithTouch) v.page.touchToggle()->click();
        EXPECT_EQ(v.model.touchDraws, r.drawWithTouch);
        PageColumn& col = v.column();
        QPointingDevice* screen = QTest::createTouchDevice();
        const double before = col.translationY();
        // Each statement is one touch event: the temporary sequence sends its points when it is
        // destroyed at the semicolon.
        QTest::touchEvent(&col, screen).press(0, QPoint(200, 500));
        QTest::touchEvent(&col, screen).move(0, QPoint(210, 400));
        QTest::touchEvent(&col, screen).move(0, QPoint(220, 300));
        QTest::touchEvent(&col, screen).release(0, QPoint(220, 300));
        EXPECT_EQ(v.model.commits, r.wantCommits) << "draw with touch " << r.drawWithTouch;
        if (!r.drawWithTouch) {
            // The finger rises by 200 pixels, from y 500 to 300; content that follows it moves up,
            // which makes the translation smaller.
            EXPECT_LT(col.translationY(), before) << "one finger pans when touch does not draw";
        }
    }
}

// A delta of 120 is one wheel notch. Plain notches scroll, notches with Ctrl zoom, and each loop
// sends more of them than should be needed, so that the limits are reached and held.
TEST(CanvasView, WheelScrollsPagesAndCtrlWheelZoomsWithinBounds) {
    PageView v;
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
    // Twice as many notches as on the way in, because this run starts at the maximum and has to
    // cross the whole range.
    for (int i = 0; i < 80; ++i) {
        QWheelEvent e(QPointF(200, 300), col.mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&col, &e);
    }
    EXPECT_DOUBLE_EQ(col.zoom(), PageColumn::kMinZoom);
    // With a pitch of 100 and a view 100 high, the middle of the view lies at 250 + 50 = 300, and
    // 300 / 100 is page 3. Unscrolled it lies at 50, on page 0. Scrolled by 5000 it would be page
    // 50, which is held to the last of 5 pages, index 4.
    EXPECT_EQ(PageColumn::visiblePageAt(5, 100, -250, 100, 1), 3);
    EXPECT_EQ(PageColumn::visiblePageAt(5, 100, 0, 100, 0), 0);
    EXPECT_EQ(PageColumn::visiblePageAt(5, 100, -5000, 100, 1), 4);
}

TEST(CanvasView, SaveIndicatorNeverSaysSavedWhileAWriteFails) {
    PageView v;
    // The failed state comes straight after the saved one, so a label that kept its old text would
    // be caught. The texts hold a non-ASCII ellipsis, hence the conversion from UTF-8 below.
    for (auto [state, text] : {std::pair{SaveState::saving, "Saving…"}, std::pair{SaveState::saved, "Saved"},
                               std::pair{SaveState::failed, "Couldn't save"}}) {
        v.model.save = state;
        v.page.refresh();
        EXPECT_EQ(v.page.saveText(), QString::fromUtf8(text));
    }
}

// Writes a pen line and a highlighter line across it under each palette, then checks that the
// title stays readable against its strip.
TEST(CanvasView, WrittenPageInLightAndDarkPalettes) {
    for (bool dark : {false, true}) {
        PageView v;
        auto* theme =
            new QuirnTheme(&v.page, resolvePalette(dark ? Brightness::dark : Brightness::light, ThemeAccent::marigold));
        drag(&v.column(), QPoint(90, 110), QPoint(380, 140));
        // The highlighter runs level at y 125 while the pen line climbs from 110 to 140, so the
        // two cross near the middle and the snapshot shows the overlap.
        v.model.brushConfig = v.model.brushConfig.copyWith(BrushTool::highlighter, std::nullopt, 0xFFF2D43C);
        drag(&v.column(), QPoint(80, 125), QPoint(400, 125));
        v.page.refresh();
        QApplication::processEvents();
        const QImage shot = test::snapshotWidget(v.page, dark ? QStringLiteral("canvas_page_dark")
                                                              : QStringLiteral("canvas_page_light"));
        EXPECT_EQ(v.model.commits, 2);
        // The title reads in the palette's ink colour on the palette's paper.
        const QColor ink = theme->palette()->ink;
        EXPECT_TRUE(v.page.titleLabel()->styleSheet().contains(ink.name())) << dark;
        // A point in the strip's corner, away from the title text, stands for its background.
        // Comparing lightness works for both palettes: dark on light or light on dark must differ
        // by more than 80.
        const QColor strip = shot.pixelColor(4, 4);
        EXPECT_GT(std::abs(strip.lightness() - ink.lightness()), 80) << "title contrast, dark " << dark;
    }
}

// The column geometry of a 720-wide view: page 960 high, gap 56.25, pitch 1016.25.
struct Column720 {
    // Declared before the column, which is built from a reference to it.
    MemoryModel model;
    PageColumn column{model, passThrough()};
    explicit Column720(int pages = 5) {
        // Set before the resize and show, so that the events processed here already see the wanted
        // number of pages.
        model.pages = pages;
        // At 720 wide a page unit is 720 / 768 = 0.9375 pixels, the factor the pixel checks below
        // use. The 700 of height is less than one page, so even a single page has to scroll.
        column.resize(720, 700);
        column.show();
        QApplication::processEvents();
    }
};

// Follows one animated scroll on the fake clock: the model's current page changes at the call, the
// translation passes the halfway mark and then settles on the target.
TEST(PageColumnView, ScrollToPageAnimatesFor320MsAndMakesThePageCurrentAtOnce) {
    test::ScopedFakeClock clock;
    Column720 c;
    ASSERT_DOUBLE_EQ(c.column.pageHeight(), 960);
    ASSERT_DOUBLE_EQ(c.column.pageGap(), 56.25);
    // Zooming about the origin leaves the translation at 0, so the target is simply 2 pages x
    // 1016.25 x zoom 2 = 4065.
    c.column.setZoom(2, QPointF(0, 0));
    ASSERT_DOUBLE_EQ(c.column.translationY(), 0);
    c.column.scrollToPage(2);
    EXPECT_EQ(c.model.current, 2) << "current before the animation ends";
    EXPECT_TRUE(c.column.scrollAnimating());
    clock.clock.advance(160);
    // Half of the 320 ms has passed, so the view should be about half way; the tolerance of 70
    // leaves room for easing.
    EXPECT_NEAR(c.column.translationY(), -4065 / 2.0, 70);
    // 360 ms in total, past the end of the animation, so the value must now be exact.
    clock.clock.advance(200);
    EXPECT_DOUBLE_EQ(c.column.translationY(), -4065);
    EXPECT_FALSE(c.column.scrollAnimating());
    // The last page's top also reaches the top of the view (the target is not clamped).
    c.column.setZoom(1, QPointF(0, 0));
    c.column.scrollToPage(4);
    clock.clock.advance(400);
    // Page 4 at zoom 1 has the same target as page 2 at zoom 2: both come to 4065.
    EXPECT_DOUBLE_EQ(c.column.translationY(), -4 * 1016.25);
}

// Covers the three things that place the view without a scroll animation: the limits at both ends,
// opening another notebook, and a resize.
TEST(PageColumnView, WheelStopsAtTheEndAndANotebookOpensOnItsCurrentPage) {
    Column720 c(3);
    for (int i = 0; i < 100; ++i) c.column.scrollContentBy(-100);
    // Content height less view height: 2880 + 112.5 - 700 = 2292.5. The loop asks for 10000, so
    // the rest must be discarded.
    EXPECT_DOUBLE_EQ(c.column.translationY(), -(3 * 960 + 2 * 56.25 - 700));
    for (int i = 0; i < 100; ++i) c.column.scrollContentBy(100);
    EXPECT_DOUBLE_EQ(c.column.translationY(), 0);
    int changes = 0;
    // Connected after the scrolling above, so that only changes from here on are counted.
    QObject::connect(&c.column, &PageColumn::viewChanged, [&] { ++changes; });
    c.model.current = 2;
    c.column.placeOnNotebook(QStringLiteral("nb-2"));
    // A notebook id the column has not been placed on yet moves the view to the model's current
    // page: 2 x 1016.25 = 2032.5.
    EXPECT_DOUBLE_EQ(c.column.translationY(), -2 * 1016.25);
    EXPECT_GT(changes, 0);
    // The same notebook again leaves the view where the student put it.
    c.column.scrollContentBy(300);
    const double here = c.column.translationY();
    c.column.placeOnNotebook(QStringLiteral("nb-2"));
    EXPECT_DOUBLE_EQ(c.column.translationY(), here);
    // Resizing keeps the place (the pitch rescales the translation).
    c.model.pages = 8; // so that the narrower column is still longer than the view
    c.column.resize(360, 700);
    QApplication::processEvents();
    EXPECT_NEAR(c.column.translationY(), here / 2, 1e-6);
}

// A page with enough strokes for the cache.
std::vector<StrokePtr> busyInk(int n) {
    std::vector<StrokePtr> out;
    for (int i = 0; i < n; ++i) {
        std::vector<SP> pts;
        // Stroke i is a level line from x 100 to 280 at y = 100 + 26 * i, in page units. With 30
        // strokes the last is at y 854, and the gaps are wide enough to sample one stroke without
        // touching the next.
        for (int k = 0; k < 10; ++k) pts.push_back(SP{100.0 + k * 20, 100.0 + i * 26, 3});
        out.push_back(CommittedStroke::make(std::move(pts), 0xFF0D0D0D, BrushTool::pen, 1));
    }
    return out;
}

// Renders the same page three times: before its background image exists, after it has arrived, and
// after an edit. One pixel on the first stroke tells which state was painted.
TEST(PageColumnView, APageEnteringViewShowsPaperUntilItsImageIsReadyThenItsInk) {
    Column720 c(3);
    c.model.ink[0] = busyInk(30);
    QImage first(c.column.size(), QImage::Format_ARGB32_Premultiplied);
    c.column.render(&first);
    EXPECT_TRUE(c.column.raster().pending(0)) << "rendered off the GUI thread";
    // The point (150, 100) in page units is on the first stroke; at 0.9375 pixels per unit it is
    // sampled at (140, 93).
    const QColor inkSpot = first.pixelColor(int(150 * 720.0 / 768), int(100 * 720.0 / 768));
    EXPECT_GT(inkSpot.lightness(), 150) << "paper shown while the page's image is on its way";
    // Blocks until the background render has finished; without it the next render could still find
    // plain paper.
    c.column.raster().waitForBackground();
    EXPECT_TRUE(c.column.raster().holds(0));
    QImage second(c.column.size(), QImage::Format_ARGB32_Premultiplied);
    c.column.render(&second);
    EXPECT_LT(second.pixelColor(int(150 * 720.0 / 768), int(100 * 720.0 / 768)).lightness(), 60);
    test::saveArtifact(second, QStringLiteral("column_cached_page"));
    // An edit of the cached page renders at once: an erased stroke never shows.
    std::vector<StrokePtr> fewer = c.model.ink[0];
    // Removes the stroke that lies under the sampled pixel. The next one is 26 units lower, so the
    // spot must turn back to paper.
    fewer.erase(fewer.begin());
    c.model.ink[0] = fewer;
    QImage third(c.column.size(), QImage::Format_ARGB32_Premultiplied);
    c.column.render(&third);
    // Nothing is pending straight after the render, so the edit was drawn in that same call. A
    // trip through the background would have left the old image, erased stroke included, on screen
    // meanwhile.
    EXPECT_FALSE(c.column.raster().pending(0));
    EXPECT_GT(third.pixelColor(int(150 * 720.0 / 768), int(100 * 720.0 / 768)).lightness(), 150);
}

// Compares the paper of the current page with that of its neighbour in one render.
TEST(PageColumnView, OtherPagesLieUnderAVeil) {
    Column720 c(3);
    c.column.scrollContentBy(-700); // pages 0 and 1 both in view
    // Set after the scroll, because scrolling makes the page in the middle of the view current:
    // 700 + 350 = 1050 lies on page 1.
    c.model.current = 0;
    QImage img(c.column.size(), QImage::Format_ARGB32_Premultiplied);
    c.column.render(&img);
    const double pitchOnScreen = 1016.25;
    // Page 0 ends at 960 - 700 = 260 on screen and page 1 begins at 316.25. The samples at y 240
    // and 356, with their 12 rows to either side, stay inside their own pages.
    const int y0 = int(960 - 700 - 20);                // page 0, near its bottom
    const int y1 = int(pitchOnScreen - 700 + 10 + 30); // page 1, top part between rules
    // The paper's lightest pixel in a short run (rules are darker).
    auto paper = [&](int y) {
        int best = 0;
        for (int dy = -12; dy <= 12; ++dy) best = std::max(best, img.pixelColor(300, y + dy).lightness());
        return best;
    };
    EXPECT_LT(paper(y1), paper(y0)) << "the page that is not current is veiled";
    test::saveArtifact(img, QStringLiteral("column_veil_and_shadow"));
}

// Stands in for the select tool and writes down each call as text, so a test can check order and
// arguments together. Press records the page and the whole part of x; accept is the answer press
// gives to the column.
class RecordingSelect final : public ColumnToolInput {
public:
    std::vector<std::string> calls;
    bool accept = true;
    bool press(int page, QPointF p) override {
        calls.push_back("press " + std::to_string(page) + " " + std::to_string(int(p.x())));
        return accept;
    }
    void move(int, QPointF) override { calls.push_back("move"); }
    void release(int page, QPointF) override { calls.push_back("release " + std::to_string(page)); }
    void cancel() override { calls.push_back("cancel"); }
};

// First the select tool, where the whole drag must go to the hook and none of it to ink, then taps
// with several fingers, which must undo or redo without writing.
TEST(PageColumnView, TheSelectToolHandsThePointerToItsHookAndTwoFingersUndo) {
    test::ScopedFakeClock clock;
    Column720 c(3);
    RecordingSelect select;
    c.column.setSelectInput(&select);
    c.model.brushConfig = c.model.brushConfig.copyWith(BrushTool::select);
    drag(&c.column, QPoint(96, 100), QPoint(300, 200), 3);
    // One press, three moves and one release.
    ASSERT_EQ(select.calls.size(), 5u);
    // 96 view pixels / 0.9375 = 102.4 page units, recorded as 102: the hook receives page
    // coordinates, not view ones.
    EXPECT_EQ(select.calls.front(), "press 0 102");
    EXPECT_EQ(select.calls.back(), "release 0");
    EXPECT_EQ(c.model.commits, 0);
    int paints = 0;
    c.column.setForegroundPainter([&](QPainter&, int, double) { ++paints; });
    // repaint() paints before it returns, so the counter can be read without processing events.
    c.column.repaint();
    EXPECT_GT(paints, 0);

    // A quick two-finger tap undoes and flashes; three fingers redo.
    c.model.brushConfig = c.model.brushConfig.copyWith(BrushTool::pen);
    QPointingDevice* screen = QTest::createTouchDevice();
    // Both fingers go down in one event, since the chained points are sent together at the end of
    // the statement.
    QTest::touchEvent(&c.column, screen).press(0, QPoint(200, 300)).press(1, QPoint(260, 300));
    clock.clock.advance(100);
    QTest::touchEvent(&c.column, screen).release(0, QPoint(200, 300)).release(1, QPoint(260, 300));
    EXPECT_EQ(c.model.undos, 1);
    EXPECT_EQ(c.column.flashText(), QStringLiteral("Undo"));
    // With nothing to undo the gesture is still recognised, but the flash says so instead of
    // naming an undo.
    c.model.undoable = false;
    QTest::touchEvent(&c.column, screen).press(0, QPoint(200, 300)).press(1, QPoint(260, 300));
    QTest::touchEvent(&c.column, screen).release(0, QPoint(200, 300)).release(1, QPoint(260, 300));
    EXPECT_EQ(c.column.flashText(), QStringLiteral("Nothing to undo"));
    QTest::touchEvent(&c.column, screen)
        .press(0, QPoint(200, 300))
        .press(1, QPoint(260, 300))
        .press(2, QPoint(230, 340));
    QTest::touchEvent(&c.column, screen)
        .release(0, QPoint(200, 300))
        .release(1, QPoint(260, 300))
        .release(2, QPoint(230, 340));
    EXPECT_EQ(c.model.redos, 1);
    EXPECT_EQ(c.model.commits, 0) << "the fingers of a tap write nothing";
}

// The eraser shows a ring as wide as the disc it takes, at the page's zoom; other tools keep the
// ordinary cursor.
// The tutor's pen colour, a coral red, as the marks paint it.
bool markPixel(QRgb c) {
    // Wide enough for the mark's translucency: red 226, green 96, blue 106 at 80 % over white
    // gives about 232, 128 and 136, which passes each test, with red 104 above green.
    return qRed(c) > 200 && qGreen(c) < 150 && qBlue(c) < 160 && qRed(c) - qGreen(c) > 70;
}

// Smallest rectangle round the mark-coloured pixels, in image pixels. It stays empty when there
// are none, which is how the tests tell that no mark was painted. A single stray pixel of that
// colour would stretch it.
QRect markBox(const QImage& shot) {
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (markPixel(shot.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// Finds the painted ring by its colour and compares its box with the place computed from the
// page's position and scale, first unzoomed and then one notch in.
TEST(CanvasView, TheTutorsMarksStandOnTheWordsTheyMarkAtEveryZoomAndGoWhenTheyFade) {
    PageView v;
    // A ring round the page-unit box (300, 200)-(420, 260), as the tutor's circle mark draws it.
    std::vector<SP> ring;
    // 49 samples, the last at a full turn, so that the ring closes on its first point. Radii of 70
    // and 40 round (360, 230) clear the marked box by 10 units on each side.
    for (int i = 0; i <= 48; ++i) {
        const double a = 2 * M_PI * i / 48;
        ring.push_back(SP{360 + 70 * std::cos(a), 230 + 40 * std::sin(a), 2.5});
    }
    v.model.marks[0] = makeStrokeList({CommittedStroke::make(std::move(ring), 0xCCE2606A, BrushTool::pen, 1.0)});
    v.model.marksSerial = 1;
    v.page.refresh();
    QApplication::processEvents();
    // The zoom is not reset between passes: the second pass adds its one notch to the view the
    // first left.
    for (int zoomSteps : {0, 1}) {
        for (int i = 0; i < zoomSteps; ++i) {
            const QPointF at = v.column().pageRect(0).topLeft() + QPointF(40, 40);
            QWheelEvent e(at, v.column().mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(&v.column(), &e);
        }
        QApplication::processEvents();
        const QImage shot = test::snapshotWidget(v.column(), QStringLiteral("canvas_tutor_mark_zoom%1").arg(zoomSteps));
        const QRect box = markBox(shot);
        ASSERT_FALSE(box.isEmpty()) << "no mark painted at zoom step " << zoomSteps;
        // Where the ring's centre lies on screen at this zoom.
        const double unit = v.column().unitScale();
        // Page units times the unit scale, plus the page's corner on screen. Reading that corner
        // after the zoom takes in any shift the zoom caused.
        const QPointF centre = v.column().pageRect(0).topLeft() + QPointF(360, 230) * unit;
        EXPECT_NEAR(box.center().x(), centre.x(), 4) << zoomSteps;
        EXPECT_NEAR(box.center().y(), centre.y(), 4) << zoomSteps;
        // Twice the horizontal radius of 70; the tolerance allows for the width of the line
        // itself.
        EXPECT_NEAR(box.width(), 140 * unit, 8) << zoomSteps;
    }
    // The mark fades: the model has none, and the page paints without it.
    v.model.marks.clear();
    // The serial changes along with the marks, so the page can tell that what it last painted is
    // out of date.
    v.model.marksSerial = 2;
    v.page.refresh();
    QApplication::processEvents();
    EXPECT_TRUE(markBox(test::snapshotWidget(v.column(), QStringLiteral("canvas_tutor_mark_faded"))).isEmpty());
}

// Walks the eraser through its three sizes, then looks into the pixels of the last cursor, and
// finally returns to the pen to see the ordinary cursor come back.
TEST(CanvasView, TheEraserCursorIsARingOfItsSize) {
    PageView v;
    PageColumn& col = v.column();
    EXPECT_EQ(col.eraserCursorDiameter(), 0);
    EXPECT_EQ(col.cursor().shape(), Qt::ArrowCursor);
    std::vector<double> widths;
    for (BrushSize size : {BrushSize::small, BrushSize::medium, BrushSize::large}) {
        v.model.brushConfig = BrushConfig{BrushTool::eraser, size, kDefaultInkColor};
        v.page.refresh();
        // The preset's width acts as a radius here, hence the factor 2; the unit scale turns page
        // units into screen pixels.
        const double want = 2 * v.model.brushConfig.preset().width * col.unitScale();
        EXPECT_NEAR(col.eraserCursorDiameter(), want, 0.01);
        EXPECT_EQ(col.cursor().shape(), Qt::BitmapCursor);
        widths.push_back(col.eraserCursorDiameter());
    }
    EXPECT_LT(widths[0], widths[1]);
    EXPECT_LT(widths[1], widths[2]);
    const QPixmap ring = col.cursor().pixmap();
    test::saveArtifact(ring.toImage(), QStringLiteral("canvas_eraser_cursor"));
    // The pixmap's width is in device pixels, so it is divided by the pixel ratio before being
    // compared. The picture is 4 wider than the ring, 2 on each side.
    EXPECT_NEAR(ring.width() / ring.devicePixelRatio(), widths[2] + 4, 1);
    const QImage img = ring.toImage();
    // Two logical pixels below the top, in the middle column: where the 2 pixel margin ends and
    // the ring's line runs.
    EXPECT_GT(qAlpha(img.pixel(img.width() / 2, 2 * int(ring.devicePixelRatio()))), 100) << "the ring's edge";
    EXPECT_LT(qAlpha(img.pixel(img.width() / 2, img.height() / 2)), 100) << "the page shows through inside";
    v.model.brushConfig = BrushConfig{};
    v.page.refresh();
    EXPECT_EQ(col.eraserCursorDiameter(), 0);
    EXPECT_EQ(col.cursor().shape(), Qt::ArrowCursor);
}

// With the board beside the page and the tutor's panel open, the page is narrow: the collapsed
// toolkit stands beside the panel, the expanded one above it, never over it.
TEST(CanvasPageLayout, TheExpandedToolkitStandsAboveTheTutorPanelWhenThereIsNoRoomBesideIt) {
    PageView v;
    v.page.resize(1200, 800);
    // The panel is placed at its size hint, as the tutor's panel gives one.
    struct Panel : QWidget {
        QSize sizeHint() const override { return {380, 170}; }
    };
    auto* panel = new Panel;
    v.page.setTutorPanel(panel);
    // Takes 440 of the 1200 pixels of width, leaving 760 for the page, the panel and the dock.
    v.page.setBoardInset(440);
    QApplication::processEvents();
    const QRect beside = v.page.toolDockRect();
    EXPECT_FALSE(beside.intersects(panel->geometry())) << "the pill runs into the panel";
    // QRect::bottom() is the last row inside, hence the extra 1: a gap of 30 below the dock puts
    // it at 769.
    EXPECT_EQ(beside.bottom(), 800 - 30 - 1) << "the pill stands at the foot, beside the panel";

    v.page.toolkit().setExpanded(true);
    QApplication::processEvents();
    const QRect expanded = v.page.toolDockRect();
    test::saveArtifact(v.page.grab().toImage(), QStringLiteral("canvas_expanded_toolkit_beside_the_board"));
    // The panel's own top is the caption's room, left clear as the dock stands on it.
    EXPECT_LT(expanded.bottom(), 800 - 170)
        << "the expanded toolkit " << expanded.x() << "," << expanded.y() << " " << expanded.width() << "x"
        << expanded.height() << " runs into the panel at " << panel->x() << "," << panel->y();
    EXPECT_EQ(expanded.left(), CanvasPage::kDockEdge) << "still on the left";

    v.page.toolkit().setExpanded(false);
    QApplication::processEvents();
    // Back at the same row as before expanding, so the move upward leaves nothing behind.
    EXPECT_EQ(v.page.toolDockRect().bottom(), 800 - 30 - 1) << "collapsed, back at the foot";
}

// Steps one page through its states in order: plain, zoom window open, selection active, covered
// and uncovered. Each step builds on the one before, so the zoom window is still open when the
// page gets covered.
TEST(CanvasPageLayout, ChromeSitsInItsPlacesAndHidesWhenCovered) {
    PageView v;
    auto* rails = new QWidget;
    rails->setFixedSize(48, 200);
    auto* bar = new QWidget;
    auto* zoom = new QWidget;
    v.page.setSideRails(rails);
    v.page.setSelectionBar(bar);
    v.page.setZoomWindow(zoom);
    QApplication::processEvents();
    EXPECT_EQ(v.column().geometry().top(), CanvasPage::kTitleStripHeight);
    EXPECT_EQ(rails->geometry().topLeft(), QPoint(8, 64));
    // Handing over the bar and the zoom window does not show them; they wait for a selection and
    // for the zoom to be opened.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(zoom->isVisible());
    const QRect dock = v.page.toolDockRect();
    EXPECT_EQ(dock.right(), 520 - CanvasPage::kDockEdge - 1) << "tools on the right by default";
    EXPECT_EQ(dock.bottom(), 720 - 30 - 1);
    v.page.setZoomOpen(true);
    EXPECT_TRUE(zoom->isVisible());
    // The full width of the page and its lowest 150 rows, so it starts at y 570 and the dock has
    // to move above that.
    EXPECT_EQ(zoom->geometry(), QRect(0, 720 - 150, 520, 150));
    EXPECT_LE(v.page.toolDockRect().bottom(), 720 - 150) << "the dock stands above the zoom window";
    v.page.setSelectionActive(true);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(v.page.titleStrip()->isVisible()) << "the bar stands below the strip, not over it";
    EXPECT_GE(bar->geometry().top(), v.page.titleStrip()->geometry().bottom() + 1);
    EXPECT_NEAR(bar->geometry().center().x(), 520 / 2, 1);
    // The side rails give way while a selection is active, whereas the title strip stays.
    EXPECT_FALSE(rails->isVisible());
    v.page.setSelectionActive(false);
    v.page.setCovered(true);
    EXPECT_FALSE(v.page.titleStrip()->isVisible());
    EXPECT_FALSE(rails->isVisible());
    EXPECT_FALSE(zoom->isVisible());
    EXPECT_FALSE(v.page.toolkit().isVisible());
    v.page.setCovered(false);
    EXPECT_TRUE(v.page.toolkit().isVisible());
    // The toolkit's zoom button opens and closes the zoom window.
    v.page.toolkit().zoomButton()->click();
    // Covering hid the zoom window without closing it. Had it been closed, this click would have
    // opened it.
    EXPECT_FALSE(v.page.zoomOpen());
    test::snapshotWidget(v.page, QStringLiteral("canvas_page_chrome"));
}

// Checks which part of the strip gives way when space is short: the title is cut, and the save
// text keeps its full width.
TEST(CanvasPageLayout, ALongTitleIsCutWhileTheIndicatorStaysWholeAndAuthoringLabels) {
    PageView v;
    // 24 characters repeated 12 times make 288, far more than a 520 pixel page can show.
    v.model.name = QString(QStringLiteral("Very long notebook name ")).repeated(12);
    v.model.save = SaveState::saving;
    v.page.refresh();
    QApplication::processEvents();
    EXPECT_TRUE(v.page.titleLabel()->text().endsWith(QChar(0x2026))) << v.page.titleLabel()->text().toStdString();
    EXPECT_EQ(v.page.saveLabel()->text(), QStringLiteral("Saving…"));
    EXPECT_GE(v.page.saveLabel()->width(), v.page.saveLabel()->sizeHint().width());
    QRect anchor;
    // The action receives a rectangle to place a menu by; it starts empty, so a filled one proves
    // that the click arrived.
    v.page.setTitleAction([&](QRect r) { anchor = r; });
    QTest::mouseClick(v.page.titleLabel(), Qt::LeftButton);
    EXPECT_FALSE(anchor.isEmpty()) << "the title opens the notebook menu under it";
    test::snapshotWidget(v.page, QStringLiteral("canvas_long_title"));

    EXPECT_EQ(authoringLabel(QStringLiteral("bake_script")), QStringLiteral("writing a page"));
    EXPECT_EQ(authoringLabel(QStringLiteral("lift_page_ink")), QStringLiteral("reading your handwriting"));
    // An unknown name falls back to a general word, and the page index 2 is shown counted from
    // one, as p3.
    EXPECT_EQ(authoringLabel(QStringLiteral("something_new"), 2), QStringLiteral("working · p3"));
}

// An empty notebook must still paint: plain paper with a ring in the middle, and no ink from a
// drag.
TEST(PageColumnView, WithoutPagesThePaperShowsAProgressRing) {
    Column720 c(0);
    QImage img(c.column.size(), QImage::Format_ARGB32_Premultiplied);
    c.column.render(&img);
    EXPECT_EQ(img.pixel(20, 20), kPaperColor);
    // Counts darker pixels in a 28 pixel square round (360, 350), the centre of the 720 x 700
    // view.
    int ring = 0;
    for (int y = 336; y < 364; ++y)
        for (int x = 346; x < 374; ++x) ring += qRed(img.pixel(x, y)) < 220;
    EXPECT_GT(ring, 20);
    // Nothing to write on: a press draws nothing.
    drag(&c.column, QPoint(100, 100), QPoint(200, 120));
    EXPECT_EQ(c.model.commits, 0);
}

// Puts more pages in view than usual and checks that their images settle, instead of pushing one
// another out of the cache and being rendered again on each paint.
TEST(PageColumnView, ZoomedOutAllPagesInViewKeepTheirImages) {
    Column720 c(6);
    for (int p = 0; p < 6; ++p) c.model.ink[p] = busyInk(30);
    c.column.resize(300, 900);
    c.column.setZoom(0.5, QPointF(0, 0)); // pages 200 high: more than three in view
    QImage img(c.column.size(), QImage::Format_ARGB32_Premultiplied);
    // Several rounds of painting and waiting let the images in view be requested and arrive before
    // the count is taken as a baseline.
    for (int round = 0; round < 3; ++round) {
        c.column.render(&img);
        c.column.raster().waitForBackground();
    }
    const int renders = c.column.raster().counters().backgroundRenders;
    c.column.render(&img);
    c.column.raster().waitForBackground();
    EXPECT_EQ(c.column.raster().counters().backgroundRenders, renders) << "no page renders again and again";
    // At 300 wide and zoom 0.5 the pitch is about 212, so page 4 starts near 847 in a view 900
    // high: five pages are in view and need room together.
    EXPECT_GE(c.column.raster().capacity(), 5u);
}

} // namespace
} // namespace quirn
