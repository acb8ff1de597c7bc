// The canvas page's chrome and helpers: dock layout rules, the toolkit's two forms, the pen and
// touch arbiter, the multi-finger tap, and the tutor board's paper painters (pixel checks).
#include "canvas/board_paper.h"
#include "canvas/canvas_status_views.h"
#include "canvas/canvas_toolkit.h"
#include "canvas/dock_layout.h"
#include "canvas/ink_touches.h"

#include "support/fake_clock.h"
#include "support/snapshot.h"
#include "theme/quirn_theme.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace quirn {
namespace {

TEST(DockLayout, ResolvesTheToolsAndTutorSides) {
    // Stands for a page whose width is not known yet; such a page counts as having room.
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        bool panelOpen, boardBeside, practice;
        double available, panel;
        // The three flags read: tutor on the left, tools on the left, tools stacked above the
        // panel.
        DockLayout want;
        // Width of the tool dock. Rows that leave it at 0 can still stack: at 800 wide a 570 panel
        // leaves 230, which is too little, while at 1000 it leaves 430, which is enough. So 0 does
        // not mean that the tools need no room.
        double dock = 0;
    };
    // A dock needs more than its bare width beside the panel. On a 760 page with a 380 panel 380
    // is left: the 370 wide ribbon would have 10 to spare and is lifted, the 246 wide pill has 134
    // and stays beside. At 960 with a 570 panel the ribbon would have 20 to spare, and that is
    // still not enough.
    const Row rows[] = {
        {"closed panel, no board: tools right", false, false, false, 1280, 0, {false, false, false}},
        {"board beside in practice: tools left", false, true, true, 1600, 0, {false, true, false}},
        {"board beside, lecture: tutor left, tools left", false, true, false, 1600, 0, {true, true, false}},
        {"open panel with room: tools go left", true, false, false, 1000, 570, {false, true, false}},
        {"open panel, narrow: tools stack on the panel's side", true, false, false, 800, 570, {false, false, true}},
        {"open panel, unknown width: not stacked", true, false, false, inf, 570, {false, true, false}},
        {"open panel, board beside lecture: stacked left", true, true, false, 1600, 570, {true, true, true}},
        // The expanded toolkit is wider than the pill: beside a panel on a page narrowed by the
        // board it has no room and stands above the panel; the pill still fits beside it.
        {"board beside in practice, expanded tools: lifted", true, true, true, 760, 380, {false, true, true}, 370},
        {"board beside in practice, the pill: beside", true, true, true, 760, 380, {false, true, false}, 246},
        {"open panel, expanded tools with no room: stacked", true, false, false, 960, 570, {false, false, true}, 370},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DockLayout::resolve(r.panelOpen, r.boardBeside, r.practice, r.available, r.panel, r.dock), r.want)
            << r.name;
}

TEST(DockLayout, WidthsAndOffsets) {
    EXPECT_DOUBLE_EQ(tutorPanelWidth(0, 1000), 570);
    // The panel keeps a least width of 340 even where the space given is just 250.
    EXPECT_DOUBLE_EQ(tutorPanelWidth(0, 250), 340);
    EXPECT_DOUBLE_EQ(tutorColumnWidth(0, 1280), 360);
    EXPECT_DOUBLE_EQ(tutorColumnWidth(250, 1600), 200);
    EXPECT_DOUBLE_EQ(toolDockOffset({false, false, false}, 400), 30);
    EXPECT_DOUBLE_EQ(toolDockOffset({false, false, true}, 60), 138);
    // When stacked, the offset is 12 more than the 300 passed in. For 60 the same sum would be 72,
    // so the lower bound of 138 seen above takes over. Unstacked, the 400 has no effect on the 30.
    EXPECT_DOUBLE_EQ(toolDockOffset({false, false, true}, 300), 312);
}

// --- toolkit -----------------------------------------------------------------------------------

struct Kit {
    // Stands in for the page around the toolkit. A pick is reported through onBrush, stored here
    // and pushed back with setState, which is what makes the buttons show it. Without that round
    // trip the checked states and the size row would not follow a click.
    CanvasToolkit kit;
    BrushConfig brush;
    int undos = 0, touchFlips = 0, zoomFlips = 0, cycles = 0;
    Kit() {
        CanvasToolkit::Actions a;
        a.onBrush = [this](const BrushConfig& b) {
            // Stored before the push, because push builds the new state from this member.
            brush = b;
            push();
        };
        a.onUndo = [this] { ++undos; };
        a.onRedo = [] {};
        a.onToggleTouchDraw = [this] { ++touchFlips; };
        a.onToggleZoom = [this] { ++zoomFlips; };
        a.onCycleTool = [this] { ++cycles; };
        kit.setActions(std::move(a));
        // Pushed after the actions are set, so the toolkit starts out showing the default brush.
        push();
    }
    // The default applies to the push made from onBrush as well, so any brush pick turns undo back
    // on.
    void push(bool canUndo = true) {
        CanvasToolkit::State s;
        s.brush = brush;
        s.canUndo = canUndo;
        s.canRedo = false;
        kit.setState(s);
    }
};

TEST(CanvasToolkit, StartsAsAPillAndExpandsToTheRibbon) {
    Kit k;
    // isVisible is true only once the widget and its parents are shown, so the visibility checks
    // below need this.
    k.kit.show();
    EXPECT_FALSE(k.kit.expanded());
    EXPECT_EQ(k.kit.pillToolButton()->toolTip(), QStringLiteral("Tools · double tap to cycle"));
    // The pill's swatch only expands; it never changes the colour.
    const Argb before = k.brush.color;
    k.kit.pillSwatch()->click();
    EXPECT_TRUE(k.kit.expanded());
    EXPECT_EQ(k.brush.color, before);
    EXPECT_TRUE(k.kit.toolButton(BrushTool::pen)->isVisible());
    EXPECT_TRUE(k.kit.toolButton(BrushTool::pen)->isChecked());
    EXPECT_EQ(k.kit.toolButton(BrushTool::highlighter)->toolTip(), QStringLiteral("Marker"));
    EXPECT_EQ(k.kit.toolButton(BrushTool::select)->toolTip(), QStringLiteral("Lasso"));
    EXPECT_EQ(k.kit.undoButton()->toolTip(), QStringLiteral("Undo  (two fingers, or Ctrl+Z)"));
    // The redo action is set, so it is the state's canRedo that disables the button here.
    EXPECT_FALSE(k.kit.redoButton()->isEnabled());
    test::snapshotWidget(k.kit, QStringLiteral("toolkit_ribbon"));
    k.kit.collapseButton()->click();
    EXPECT_FALSE(k.kit.expanded());
    test::snapshotWidget(k.kit, QStringLiteral("toolkit_pill"));
}

TEST(CanvasToolkit, SizesFollowTheToolAndPicksChangeOneField) {
    Kit k;
    k.kit.setExpanded(true);
    k.kit.show();
    // The click runs the whole round: report, store, push. The size row is therefore already up to
    // date on the next line.
    k.kit.toolButton(BrushTool::select)->click();
    EXPECT_EQ(k.brush.tool, BrushTool::select);
    EXPECT_FALSE(k.kit.sizeRow()->isVisible()) << "no size row for the lasso";
    k.kit.toolButton(BrushTool::pan)->click();
    EXPECT_FALSE(k.kit.sizeRow()->isVisible());
    k.kit.toolButton(BrushTool::pencil)->click();
    ASSERT_TRUE(k.kit.sizeRow()->isVisible());
    // For the pencil the sizes are labelled with lead grades.
    EXPECT_EQ(k.kit.sizeButton(BrushSize::small)->text(), QStringLiteral("2H"));
    EXPECT_EQ(k.kit.sizeButton(BrushSize::medium)->text(), QStringLiteral("HB"));
    EXPECT_EQ(k.kit.sizeButton(BrushSize::large)->text(), QStringLiteral("2B"));
    // Medium was never picked in this test; it is the default size, and changing the tool three
    // times has left it alone.
    EXPECT_TRUE(k.kit.sizeButton(BrushSize::medium)->isChecked());
    k.kit.sizeButton(BrushSize::large)->click();
    EXPECT_EQ(k.brush.size, BrushSize::large);
    EXPECT_EQ(k.brush.tool, BrushTool::pencil);
    k.kit.swatch(2)->click();
    // Colours are written alpha first, so this is opaque with red 1A, green 5A and blue E5. The
    // trailing u keeps the comparison unsigned.
    EXPECT_EQ(k.brush.color, 0xFF1A5AE5u);
    EXPECT_TRUE(k.kit.swatch(2)->isChecked());
    // A colour that is none of the swatches leaves all unselected.
    k.brush.color = 0xFF123456;
    k.push();
    for (std::size_t i = 0; i < CanvasToolkit::kSwatches.size(); ++i) EXPECT_FALSE(k.kit.swatch(i)->isChecked());
    // Picking the current tool again still reports.
    int reports = 0;
    // This set replaces the one made by Kit, so from here on a pick is only counted and no longer
    // stored or pushed back.
    CanvasToolkit::Actions a;
    a.onBrush = [&](const BrushConfig&) { ++reports; };
    k.kit.setActions(a);
    // The pencil has been the current tool since before the size and colour picks, so this click
    // changes nothing in the brush and must still be reported.
    k.kit.toolButton(BrushTool::pencil)->click();
    EXPECT_EQ(reports, 1);
    // Unset actions show their buttons disabled.
    EXPECT_FALSE(k.kit.deskButton()->isEnabled());
    EXPECT_FALSE(k.kit.preferencesButton()->isEnabled());
}

TEST(CanvasToolkit, ATapOnTheToolExpandsADoubleTapCyclesTheTool) {
    // Declared before the toolkit so that the fake time is in place when the toolkit is built and
    // outlives it.
    test::ScopedFakeClock clock;
    Kit k;
    k.kit.show();
    k.kit.pillToolButton()->click();
    EXPECT_FALSE(k.kit.expanded()) << "waits out the double-tap time";
    // A single tap cannot be told from the first half of a double tap until this interval has
    // passed, so the expansion comes only now.
    clock.clock.advance(QApplication::doubleClickInterval());
    EXPECT_TRUE(k.kit.expanded());
    k.kit.setExpanded(false);
    QTest::mouseClick(k.kit.pillToolButton(), Qt::LeftButton);
    QTest::mouseDClick(k.kit.pillToolButton(), Qt::LeftButton);
    // Goes well past the wait started by the first click. Had the double tap not called it off,
    // the toolkit would expand during this advance.
    clock.clock.advance(QApplication::doubleClickInterval() * 2);
    EXPECT_EQ(k.cycles, 1);
    EXPECT_FALSE(k.kit.expanded()) << "a double tap does not expand";
}

TEST(CanvasToolkit, UndoFollowsTheStateAndWidthsFollowTheWindow) {
    Kit k;
    k.push(false);
    EXPECT_FALSE(k.kit.undoButton()->isEnabled());
    // click() on a disabled button does nothing, so the action must not run.
    k.kit.undoButton()->click();
    EXPECT_EQ(k.undos, 0);
    k.push(true);
    k.kit.undoButton()->click();
    EXPECT_EQ(k.undos, 1);
    // The ribbon takes the window's width less 56, held between 0 and 392: 300 gives 244, 449
    // would give 393 and is cut to 392, and 20 would give -36 and becomes 0.
    EXPECT_EQ(CanvasToolkit::ribbonWidth(300), 244);
    EXPECT_EQ(CanvasToolkit::ribbonWidth(449), 392);
    EXPECT_EQ(CanvasToolkit::ribbonWidth(2000), 392);
    EXPECT_EQ(CanvasToolkit::ribbonWidth(20), 0);
    // The cycle is pen, eraser, pan and back to pen. A tool outside it, such as the highlighter,
    // goes to the pen.
    EXPECT_EQ(CanvasToolkit::nextTool(BrushTool::pen), BrushTool::eraser);
    EXPECT_EQ(CanvasToolkit::nextTool(BrushTool::eraser), BrushTool::pan);
    EXPECT_EQ(CanvasToolkit::nextTool(BrushTool::pan), BrushTool::pen);
    EXPECT_EQ(CanvasToolkit::nextTool(BrushTool::highlighter), BrushTool::pen);
}

TEST(CanvasToolkit, DarkPaletteColoursTheButtons) {
    QWidget host;
    // Both the theme and the toolkit are children of `host`, which deletes them, so the plain
    // `new` needs no matching delete.
    auto* theme = new QuirnTheme(&host, resolvePalette(Brightness::dark, ThemeAccent::marigold));
    (void)theme;
    auto* kit = new CanvasToolkit(&host);
    kit->setExpanded(true);
    kit->setState({});
    // Sized after the toolkit was expanded, since the hint has to be that of the ribbon. The extra
    // 20 leaves a margin of 10 on each side of its position.
    host.resize(kit->sizeHint() + QSize(20, 20));
    kit->move(10, 10);
    host.show();
    const QImage img = test::snapshotWidget(host, QStringLiteral("toolkit_ribbon_dark"));
    // Samples the panel itself, 5 in from its left edge and halfway down. Widget coordinates are
    // used directly on the image, so this relies on a snapshot with one pixel per widget unit.
    const QColor centre = img.pixelColor(kit->x() + 5, kit->y() + kit->height() / 2);
    EXPECT_LT(centre.lightness(), 128) << "the panel's glass is dark on a dark palette";
}

// Pixels of an icon that carry ink.
int inkedPixels(const QIcon& icon) {
    // Converted to a format without premultiplied colour so that alpha can be read per pixel.
    // Pixels with alpha of 100 or less are left out below, which keeps faint smoothed edges from
    // counting as ink.
    const QImage img = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 100 ? 1 : 0;
    return n;
}

TEST(CanvasToolkit, SizeDotsGrowFromSmallToLargeForEveryTool) {
    Kit k;
    k.kit.setExpanded(true);
    // Lasso and pan are left out because they have no size row.
    for (BrushTool tool : {BrushTool::pen, BrushTool::pencil, BrushTool::highlighter, BrushTool::eraser}) {
        // Only the tool is replaced; the brush keeps its colour and size. The icons are redrawn by
        // the push, and the toolkit need not be shown for that.
        k.brush = k.brush.copyWith(tool);
        k.push();
        const int small = inkedPixels(k.kit.sizeButton(BrushSize::small)->icon());
        const int medium = inkedPixels(k.kit.sizeButton(BrushSize::medium)->icon());
        const int large = inkedPixels(k.kit.sizeButton(BrushSize::large)->icon());
        EXPECT_LT(small, medium) << CanvasToolkit::toolLabel(tool).toStdString();
        EXPECT_LT(medium, large) << CanvasToolkit::toolLabel(tool).toStdString();
    }
    k.brush = k.brush.copyWith(BrushTool::pen);
    k.push();
    k.kit.show();
    test::snapshotWidget(k.kit, QStringLiteral("toolkit_pen_sizes"));
}

// On the dark palette the black swatch (and the pill showing black ink) keeps a ring that
// stands out from the dark panel; the other swatches keep the plain hairline.
TEST(CanvasToolkit, EverySwatchShowsOnTheDarkPalette) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const PalettePtr pal = resolvePalette(b, ThemeAccent::marigold);
        // The panel colours are written out here rather than read from the palette, so a change of
        // the panel's look has to be repeated in this test.
        const QColor panel = pal->dark ? QColor(0x1F, 0x22, 0x29) : QColor(0xF8, 0xF9, 0xFB);
        for (Argb swatch : CanvasToolkit::kSwatches) {
            const QColor ring = CanvasToolkit::swatchRing(QColor::fromRgba(swatch), *pal);
            const int swatchToPanel = std::abs(QColor::fromRgba(swatch).lightness() - panel.lightness());
            const int ringToPanel = std::abs(ring.lightness() - panel.lightness());
            // Either the swatch or its ring has to stand out by 60 on the 0 to 255 lightness
            // scale. The dark panel's lightness is 36, the mean of 0x1F and 0x29, so black differs
            // by just 36 and passes only with a ring of lightness 96 or more.
            EXPECT_GE(std::max(swatchToPanel, ringToPanel), 60)
                << "swatch " << std::hex << swatch << (pal->dark ? " on dark" : " on light");
        }
    }
    QWidget host;
    new QuirnTheme(&host, resolvePalette(Brightness::dark, ThemeAccent::marigold));
    auto* kit = new CanvasToolkit(&host);
    kit->setExpanded(true);
    CanvasToolkit::State s;
    // The two empty arguments keep the tool and the size as they are; only the colour changes.
    s.brush = s.brush.copyWith(std::nullopt, std::nullopt, CanvasToolkit::kSwatches[1]); // black not picked
    kit->setState(s);
    host.resize(kit->sizeHint() + QSize(20, 20));
    kit->move(10, 10);
    host.show();
    const QImage img = test::snapshotWidget(host, QStringLiteral("toolkit_swatches_dark"));
    QToolButton* black = kit->swatch(0);
    // The swatch may sit inside nested widgets, so its left edge is mapped to the host, whose
    // coordinates the image uses. The point 3 further left gives the panel's own lightness for
    // comparison.
    const QPoint edge = black->mapTo(&host, QPoint(0, black->height() / 2));
    const QPoint outside = edge - QPoint(3, 0);
    int brightest = 0;
    // Takes the brightest of three neighbouring pixels, because a smoothed ring need not fall
    // exactly on the first one.
    for (int dx = 0; dx < 3; ++dx) brightest = std::max(brightest, img.pixelColor(edge + QPoint(dx, 0)).lightness());
    EXPECT_GT(brightest, img.pixelColor(outside).lightness() + 40) << "the black swatch's ring shows on the dark panel";
}

// --- pen and touch arbiter ------------------------------------------------------------------------

TEST(InkTouches, PenWinsOneFingerWritesTwoPan) {
    InkTouches t;
    EXPECT_FALSE(t.down(1, {10, 10}, false));
    EXPECT_EQ(t.gesture(), InkGesture::writing);
    // move returns a pan distance only while panning; a writing finger yields none.
    EXPECT_FALSE(t.move(1, {12, 12}).has_value());
    // A second finger drops the first finger's stroke and pans from the new centroid (no jump).
    EXPECT_TRUE(t.down(2, {30, 10}, false));
    EXPECT_EQ(t.gesture(), InkGesture::panning);
    const auto d = t.move(2, {40, 10});
    ASSERT_TRUE(d.has_value());
    // The pan follows the mean of the fingers. Finger 1 rests at x = 12 and finger 2 goes from 30
    // to 40, so the mean goes from 21 to 26, a step of 5.
    EXPECT_DOUBLE_EQ(d->x(), 5);
    // Lifting one finger keeps panning without a jump; the last lift ends no stroke.
    EXPECT_FALSE(t.up(1));
    const auto d2 = t.move(2, {41, 10});
    ASSERT_TRUE(d2.has_value());
    // After the lift the mean is that of finger 2 alone, so 40 to 41 is a step of 1. Measured from
    // the old mean of 26 the page would have leapt by 15.
    EXPECT_DOUBLE_EQ(d2->x(), 1);
    EXPECT_FALSE(t.up(2));
    EXPECT_EQ(t.gesture(), InkGesture::none);
    // A pen wins over fingers already down; its lift ends the stroke.
    t.down(5, {0, 0}, false);
    EXPECT_FALSE(t.down(9, {1, 1}, true));
    EXPECT_EQ(t.gesture(), InkGesture::writing);
    EXPECT_FALSE(t.down(6, {3, 3}, false)) << "fingers under a pen change nothing";
    EXPECT_FALSE(t.move(9, {2, 2}).has_value());
    EXPECT_TRUE(t.up(9));
    EXPECT_FALSE(t.up(77)) << "an unknown pointer";
    // Fingers 5 and 6 were still held under the pen, so both have to be taken out before the
    // arbiter is idle again.
    t.cancel(5);
    t.cancel(6);
    EXPECT_EQ(t.gesture(), InkGesture::none);
}

TEST(MultiFingerTap, TwoUndoThreeRedoOthersNothing) {
    struct Row {
        const char* name;
        int fingers;
        double moveBy;
        double liftAt;
        bool mouse;
        bool cancel;
        int want; // 0: no tap
    };
    // The rows bracket the limits: lifting after 390 is still a tap and after 401 is not; moving
    // by 10 is allowed and by 25 is not.
    const Row rows[] = {
        {"two fingers", 2, 0, 200, false, false, 2},    {"three fingers", 3, 10, 390, false, false, 3},
        {"four fingers", 4, 0, 100, false, false, 0},   {"too slow", 2, 0, 401, false, false, 0},
        {"moved too far", 2, 25, 100, false, false, 0}, {"a mouse takes part", 2, 0, 100, true, false, 0},
        {"cancelled", 2, 0, 100, false, true, 0},       {"one finger", 1, 0, 100, false, false, 0},
    };
    for (const Row& r : rows) {
        // Stays 0 unless the callback runs, which is how "no tap" is told from a tap.
        int got = 0;
        MultiFingerTap tap([&](int n) { got = n; });
        // The fingers land 50 apart and one time unit after each other. In the mouse row the
        // second pointer is flagged as not being touch, which must spoil the tap for the other one
        // too.
        for (int i = 0; i < r.fingers; ++i) tap.down(i, QPointF(i * 50, 0), !(r.mouse && i == 1), 1000 + i);
        tap.move(0, QPointF(r.moveBy, 0));
        // The first finger went down at 1000, so liftAt is the time since the first touch. In the
        // cancelled row only the first finger is cancelled, and that is enough to void the
        // gesture.
        for (int i = 0; i < r.fingers; ++i) tap.up(i, r.cancel && i == 0, 1000 + r.liftAt);
        EXPECT_EQ(got, r.want) << r.name;
    }
}

// --- board paper ----------------------------------------------------------------------------------

QImage paintBoard(const BoardPaperPainter& p, QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter painter(&img);
    p.paint(painter, QSizeF(size));
    return img;
}

TEST(BoardPaper, SquaresAndDotsMoveWithTheScroll) {
    // Too small a spacing paints nothing (a board 150 wide: 30 x 150 / 1024 = 4.39).
    const BoardPaperPainter tiny{0, BoardPaperPainter::spacingFor(150), BoardPaper::squares};
    const QImage blank = paintBoard(tiny, {60, 60});
    // Asserting rather than expecting stops at the first inked pixel instead of reporting up to
    // 3600 of them.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) ASSERT_EQ(blank.pixel(x, y), 0xFFFFFFFFu);
    // Scroll -45 with spacing 30: rows start at y = 15; columns at 15, 45, ...
    const BoardPaperPainter squares{-45, 30, BoardPaper::squares};
    EXPECT_DOUBLE_EQ(squares.firstRow(), 15);
    const QImage sq = paintBoard(squares, {120, 90});
    test::saveArtifact(sq, QStringLiteral("board_paper_squares"));
    // The paper is filled with pure white, so red below 250 means that something was drawn there.
    auto darker = [](QRgb c) { return qRed(c) < 250; };
    // A thin line centred on 15 lies on the border between two pixel rows, so ink in either 14 or
    // 15 is accepted. The column check below does the same for x.
    EXPECT_TRUE(darker(sq.pixel(7, 15)) || darker(sq.pixel(7, 14))) << "a row at y = 15";
    EXPECT_FALSE(darker(sq.pixel(7, 5)));
    EXPECT_TRUE(darker(sq.pixel(15, 3)) || darker(sq.pixel(14, 3))) << "a column at x = 15";
    const BoardPaperPainter dots{-45, 30, BoardPaper::dots};
    const QImage dt = paintBoard(dots, {120, 90});
    test::saveArtifact(dt, QStringLiteral("board_paper_dots"));
    EXPECT_TRUE(darker(dt.pixel(15, 15)));
    EXPECT_TRUE(darker(dt.pixel(45, 45)));
    // This point is on the row at 15 but between the columns at 15 and 45, where the squares would
    // have a line.
    EXPECT_FALSE(darker(dt.pixel(30, 15))) << "only the crossings carry dots";
    EXPECT_FALSE(darker(dt.pixel(15, 30)));
    // The two painters share scroll and spacing and differ only in the kind of paper, so that
    // alone must call for a repaint.
    EXPECT_TRUE(dots.shouldRepaint(squares));
    EXPECT_FALSE(dots.shouldRepaint(dots));
}

TEST(BoardPaper, SeamDashesAlongTheLeftEdge) {
    QImage img(4, 23, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&img);
        DottedSeamPainter().paint(p, QSizeF(4, 23));
    }
    auto inked = [&](int y) { return qRed(img.pixel(0, y)) < 250; };
    // The samples repeat every 10 rows: 1 and 3 are inked, and so are 11 and 13; 7 and 8 are
    // blank, and so are 17 and 18. The third dash, from 21, runs on to the last row of the image,
    // 22.
    for (int y : {1, 3, 11, 13, 21, 22}) EXPECT_TRUE(inked(y)) << y;
    for (int y : {7, 8, 17, 18}) EXPECT_FALSE(inked(y)) << y;
}

// --- status views ---------------------------------------------------------------------------------

TEST(CanvasStatusViews, EvalPromptBarFollowsTheEvaluation) {
    QStringList twelve;
    for (int i = 0; i < 12; ++i) twelve << QStringLiteral("x^%1").arg(i);
    EvalPromptBar bar;
    int backs = 0;
    EvalPromptActions acts;
    acts.back = [&] { ++backs; };
    acts.skip = [] {};
    acts.next = [] {};
    acts.finish = [] { return QStringLiteral("/tmp/capture.json"); };
    // The view holds the prompts, the index of the current one and the strokes written. The index
    // counts from 0, so 2 reads as "3 of 12" and shows the prompt x^2.
    bar.setView({twelve, 2, 2}, acts);
    EXPECT_EQ(bar.headlineLabel()->text(), QStringLiteral("WRITE  ·  3 of 12  ·  2 strokes"));
    EXPECT_EQ(bar.promptLabel()->text(), QStringLiteral("x^2"));
    EXPECT_TRUE(bar.backButton()->isEnabled());
    EXPECT_TRUE(bar.nextButton()->isEnabled());
    bar.backButton()->click();
    EXPECT_EQ(backs, 1);
    bar.setView({twelve, 0, 0}, acts);
    EXPECT_FALSE(bar.backButton()->isEnabled()) << "first prompt";
    // Next needs at least one stroke, whereas skip stays open without any.
    EXPECT_FALSE(bar.nextButton()->isEnabled()) << "no stroke written";
    EXPECT_TRUE(bar.skipButton()->isEnabled());
    // An index equal to the number of prompts is the finished state: no prompt is left to show,
    // and the finish button takes over from the others.
    bar.setView({twelve, 12, 0}, acts);
    bar.resize(600, 160);
    bar.show();
    EXPECT_EQ(bar.headlineLabel()->text(), QStringLiteral("All 12 written"));
    EXPECT_EQ(bar.promptLabel()->text(), QStringLiteral("Finish to write the capture out."));
    EXPECT_FALSE(bar.backButton()->isVisible());
    EXPECT_TRUE(bar.finishButton()->isVisible());
    bar.finishButton()->click();
    EXPECT_EQ(bar.noticeLabel()->text(), QStringLiteral("Capture written to /tmp/capture.json"));
    test::snapshotWidget(bar, QStringLiteral("eval_prompt_bar_done"));
    // An empty path from finish means that nothing was written, and the notice says so instead of
    // naming a file. The changed action reaches the bar through the setView that follows.
    acts.finish = [] { return QString(); };
    bar.setView({twelve, 12, 0}, acts);
    bar.finishButton()->click();
    EXPECT_EQ(bar.noticeLabel()->text(), QStringLiteral("Nothing captured."));
}

} // namespace
} // namespace quirn
