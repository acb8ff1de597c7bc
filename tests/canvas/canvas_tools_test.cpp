// The canvas page's lasso, selection bar, keys, Escape, tool flash and side rails under offscreen,
// driven with synthesised mouse and key events.
#include "canvas/canvas_page.h"
#include "canvas/canvas_rails.h"
#include "canvas/canvas_tools.h"

#include "support/fake_clock.h"
#include "support/pass_through.h"
#include "support/snapshot.h"
#include "theme/quirn_theme.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace quirn {
namespace {

// An in-memory notebook for the tests to drive and inspect. Edits to ink, brush, flags and the
// current page really happen, so a later refresh sees them. Undo, redo and the stroke edits are
// also counted, and page operations are only written down as text. Each test builds its own, so
// counters start at zero.
class EditModel final : public CanvasInkModel {
public:
    int pages = 3;
    int current = 0;
    // Strokes by page index, and the position in the vector is the index that the lasso's
    // selection uses. A page without an entry counts as blank.
    std::map<int, std::vector<StrokePtr>> ink;
    BrushConfig brushConfig;
    int undos = 0, redos = 0, moves = 0, adds = 0, removes = 0;
    std::vector<std::string> pageActions;
    std::vector<PageFlag> flags;

    int pageCount() const override { return pages; }
    int currentPage() const override { return current; }
    // Looks the page up with find, because operator[] is not available in a const method and would
    // add an entry for a blank page. An unknown page gives an empty list.
    StrokeList strokes(int page) const override {
        auto it = ink.find(page);
        return makeStrokeList(it == ink.end() ? std::vector<StrokePtr>{} : it->second);
    }
    BrushConfig brush() const override { return brushConfig; }
    void setBrush(const BrushConfig& b) override { brushConfig = b; }
    bool drawWithTouch() const override { return false; }
    void setDrawWithTouch(bool) override {}
    // Appends, so the stroke just written is at back(); the zoom window tests rely on this to read
    // it.
    void commitStroke(int page, StrokePtr s) override { ink[page].push_back(std::move(s)); }
    void eraseWith(int, std::span<const SP>) override {}
    void showPage(int page) override { current = page; }
    void undo() override { ++undos; }
    void redo() override { ++redos; }
    QString notebookName() const override { return QStringLiteral("Biology"); }
    SaveState saveState() const override { return SaveState::saved; }

    // Counts one add per call however many strokes come with it, and puts them on top of the page
    // in the order given.
    void addStrokes(int page, std::vector<StrokePtr> s) override {
        ++adds;
        for (auto& x : s) ink[page].push_back(std::move(x));
    }
    // The indices refer to the list as it was before the call. Building a fresh list of survivors
    // keeps them valid throughout, where erasing in place would shift the later ones. Repeated or
    // out-of-range indices do no harm.
    void removeStrokesAt(int page, std::span<const int> indices) override {
        ++removes;
        auto& list = ink[page];
        std::vector<StrokePtr> kept;
        for (int i = 0; i < static_cast<int>(list.size()); ++i)
            if (std::find(indices.begin(), indices.end(), i) == indices.end()) kept.push_back(list[i]);
        list = kept;
    }
    // Splits the list into strokes that stay and shifted copies, in one pass over the old indices.
    // The shifted ones go last in their old order, so moving {0, 1} out of three strokes leaves
    // them at {1, 2}, and a selection has to be renumbered to match.
    void moveStrokesAt(int page, std::span<const int> indices, double dx, double dy) override {
        ++moves;
        auto& list = ink[page];
        std::vector<StrokePtr> kept, moved;
        for (int i = 0; i < static_cast<int>(list.size()); ++i) {
            if (std::find(indices.begin(), indices.end(), i) == indices.end())
                kept.push_back(list[i]);
            else
                moved.push_back(list[i]->shiftedBy(dx, dy));
        }
        kept.insert(kept.end(), moved.begin(), moved.end());
        list = kept;
    }
    void addPage() override { pageActions.push_back("add"); }
    // Page operations leave the page count alone. Rows in the rails therefore stay put between
    // clicks, and a test can go on using the same row numbers after a duplicate or a delete.
    void duplicatePage(int p) override { pageActions.push_back("duplicate " + std::to_string(p)); }
    void deletePage(int p) override { pageActions.push_back("delete " + std::to_string(p)); }
    void reorderPage(int a, int b) override {
        pageActions.push_back("move " + std::to_string(a) + " " + std::to_string(b));
    }
    std::vector<PageFlag> currentPageFlags() const override { return flags; }
    void addPageFlag(PageFlag f) override { flags.push_back(std::move(f)); }
    // The index must name an existing flag, since erasing past the end of a vector is undefined.
    void removePageFlag(int i) override { flags.erase(flags.begin() + i); }
    std::optional<SnapHint> hint;
    // Hands the hint over once: it is copied out before the reset, and a second call returns
    // nothing until a test sets a new one.
    std::optional<SnapHint> takeSnapHint() override {
        auto h = hint;
        hint.reset();
        return h;
    }
};

using test::passThrough;

// A short word-like stroke at (x, y) in page units.
StrokePtr word(double x, double y, BrushTool tool = BrushTool::pen) {
    // Twelve points, 4 units apart, with y stepping through 0, 3 and 6. word(100, 100) thus spans
    // x 100 to 144 and y 100 to 106, which is what the lasso rectangles are drawn around.
    std::vector<SP> pts;
    for (int i = 0; i < 12; ++i) pts.push_back(SP{x + i * 4.0, y + (i % 3) * 3.0, 1.6});
    return CommittedStroke::make(std::move(pts), tool == BrushTool::highlighter ? 0xFFFFD000 : 0xFF0D0D0D, tool,
                                 toolOpacity(tool), 10);
}

// A shown canvas page with its tools attached, over a model with ink on two pages. Member order
// matters: the fake clock and the model are built before the page, which refers to the model, and
// are destroyed after it.
struct View {
    test::ScopedFakeClock clock;
    EditModel model;
    CanvasPage page{model, passThrough()};
    CanvasTools* tools = nullptr;
    View() {
        // On the first page, strokes 0 and 1 sit near the left and are meant to be lassoed
        // together, while stroke 2 is far off at (400, 600) and must stay out. Its lowest point, y
        // 606, also decides where the zoom strip opens.
        model.ink[0] = {word(100, 100), word(100, 200, BrushTool::highlighter), word(400, 600)};
        model.ink[1] = {word(100, 100)};
        // Chosen before the tools are attached and refreshed, so mouse presses on the column draw
        // a lasso from the start.
        model.brushConfig.tool = BrushTool::select;
        tools = attachCanvasTools(page, model);
        // The page gets a size, is shown and has its events handled before the refresh, so that
        // the positions at() returns come from a finished layout.
        page.resize(520, 760);
        page.show();
        QApplication::processEvents();
        page.refresh();
        tools->refresh();
    }
    QWidget* column() { return &page.column(); }
    // Turns page units on page p into whole pixels of the column. The rounding costs up to half a
    // pixel, which is why positions after a drag are compared with a tolerance.
    QPoint at(int p, double x, double y) { return tools->lassoInput().toWidget(p, QPointF(x, y)).toPoint(); }
    // A loop around the page rectangle (l, t) .. (r, b), in page units.
    void loop(int p, double l, double t, double r, double b) {
        // Four corners and a fifth point 2 units below the first, so the loop ends beside its
        // start instead of exactly on it.
        const QPoint corners[] = {at(p, l, t), at(p, r, t), at(p, r, b), at(p, l, b), at(p, l, t + 2)};
        QTest::mousePress(column(), Qt::LeftButton, {}, corners[0]);
        for (int i = 1; i < 5; ++i) QTest::mouseMove(column(), corners[i]);
        QTest::mouseRelease(column(), Qt::LeftButton, {}, corners[4]);
        tools->refresh();
    }
    // Hands the key straight to handleKey, past Qt's focus handling. It can show what a key does,
    // but not whether the key would arrive; the focus tests use QTest::keyClick for that.
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        tools->handleKey(e);
        tools->refresh();
    }
};

TEST(CanvasTools, LassoSelectsAcrossToolsAndADragMovesTheSelection) {
    View v;
    v.loop(0, 80, 80, 200, 240);
    // The rectangle 80 to 200 by 80 to 240 holds the words at y 100 and y 200; the one at (400,
    // 600) is outside.
    EXPECT_EQ(v.tools->lasso().selection, (std::vector<int>{0, 1})); // pen and highlighter alike
    EXPECT_EQ(v.tools->selectionBar().countText(), QStringLiteral("2 selected"));
    EXPECT_TRUE(v.page.selectionActive());
    test::snapshotWidget(v.page, QStringLiteral("canvas_tools_selection"));

    // A press near a selected stroke drags; the strokes land at the end of the list, moved.
    const QPoint from = v.at(0, 110, 102);
    // The drag is 40 units right and 30 down, so the first selected stroke should go from (100,
    // 100) to (140, 130).
    const QPoint to = v.at(0, 150, 132);
    QTest::mousePress(v.column(), Qt::LeftButton, {}, from);
    // Four even steps, the last landing exactly on the target: the shift is multiplied by i before
    // it is divided by 4.
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(v.column(), from + (to - from) * i / 4);
    QTest::mouseRelease(v.column(), Qt::LeftButton, {}, to);
    v.tools->refresh();
    // The whole drag reaches the model as one move, not one for each mouse event. The check is
    // fatal because the lines after it read the reordered list.
    ASSERT_EQ(v.model.moves, 1);
    const auto& page = v.model.ink[0];
    // The unselected stroke is now at 0 and the moved ones at 1 and 2, so the pen word is read
    // from index 1. The 1.5 units allow for whole-pixel mouse positions.
    EXPECT_NEAR(page[1]->points()[0].x, 140, 1.5);
    EXPECT_NEAR(page[1]->points()[0].y, 130, 1.5);
    // The selection follows its strokes to their new places. Had it kept {0, 1}, the next action
    // would have hit the stroke that was never selected.
    EXPECT_EQ(v.tools->lasso().selection, (std::vector<int>{1, 2}));
    test::snapshotWidget(v.page, QStringLiteral("canvas_tools_moved"));

    // A press and release without movement moves nothing.
    QTest::mouseClick(v.column(), Qt::LeftButton, {}, v.at(0, 145, 131));
    EXPECT_EQ(v.model.moves, 1);
    EXPECT_EQ(v.tools->lasso().selection, (std::vector<int>{1, 2}));

    // A loop of two points selects nothing and leaves no outline; a press far away clears.
    QTest::mouseClick(v.column(), Qt::LeftButton, {}, v.at(0, 600, 900));
    EXPECT_FALSE(v.tools->lasso().hasSelection());
    EXPECT_TRUE(v.tools->lasso().points.empty());
    EXPECT_FALSE(v.page.selectionActive());
}

TEST(CanvasTools, CopyDeleteAndDismissActOnTheLassoPage) {
    View v;
    v.model.current = 0;
    // A loop on the second page, while the first is current.
    v.page.column().scrollContentBy(-300); // the top of page 2 in view, page 1 still current
    // Guards the setup: if the scroll had made the second page current, the test could no longer
    // tell the lasso's page from the current one.
    ASSERT_EQ(v.model.current, 0);
    v.loop(1, 80, 80, 200, 140);
    // The lasso remembers the page it was drawn on, and the bar's buttons must act there although
    // page 0 is current.
    ASSERT_EQ(v.tools->lasso().page, 1);
    ASSERT_EQ(v.tools->lasso().selection, (std::vector<int>{0}));
    v.tools->selectionBar().copyButton()->click();
    ASSERT_EQ(v.model.ink[1].size(), 2u);
    EXPECT_EQ(v.model.ink[0].size(), 3u);
    // A copy lands 20 units right and down of its source, 100 + 20 = 120 on both axes, so it does
    // not hide the original.
    EXPECT_DOUBLE_EQ(v.model.ink[1][1]->points()[0].x, 120);
    EXPECT_DOUBLE_EQ(v.model.ink[1][1]->points()[0].y, 120);
    // The copy starts without an id of its own, so it cannot be taken for the stroke it came from.
    EXPECT_FALSE(v.model.ink[1][1]->id());
    // The selection passes to the copy at index 1, so the delete that follows removes the copy and
    // leaves the original.
    EXPECT_EQ(v.tools->lasso().selection, (std::vector<int>{1}));

    v.tools->selectionBar().deleteButton()->click();
    EXPECT_EQ(v.model.removes, 1);
    EXPECT_EQ(v.model.ink[1].size(), 1u);
    EXPECT_FALSE(v.tools->lasso().hasSelection());

    // Selects the stroke that survived the delete, to show that dismissing drops the selection and
    // leaves the ink alone.
    v.loop(1, 80, 80, 200, 140);
    ASSERT_TRUE(v.tools->lasso().hasSelection());
    v.tools->selectionBar().dismissButton()->click();
    EXPECT_FALSE(v.tools->lasso().hasSelection());
    EXPECT_EQ(v.model.ink[1].size(), 1u);
}

TEST(CanvasTools, SelectionIsDroppedByAnotherPageOrAnotherTool) {
    View v;
    v.loop(0, 80, 80, 200, 240);
    ASSERT_TRUE(v.tools->lasso().hasSelection());
    // What drops the selection is the current page changing between refreshes. A lasso on a page
    // that simply is not the current one is kept, as the copy and delete test shows.
    v.model.current = 1; // the student scrolled on
    v.tools->refresh();
    EXPECT_FALSE(v.tools->lasso().hasSelection());

    v.model.current = 0;
    v.tools->refresh();
    v.loop(0, 80, 80, 200, 240);
    ASSERT_TRUE(v.tools->lasso().hasSelection());
    // L picks the select tool, which is already in hand, so nothing changes and nothing is
    // announced.
    v.key(Qt::Key_L); // the lasso again: kept, no flash
    EXPECT_TRUE(v.tools->lasso().hasSelection());
    EXPECT_EQ(v.page.column().flashText(), QString());
    v.key(Qt::Key_E);
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::eraser);
    EXPECT_FALSE(v.tools->lasso().hasSelection());
    EXPECT_EQ(v.page.column().flashText(), QStringLiteral("Eraser"));
}

TEST(CanvasTools, KeysFlashAndEscape) {
    View v;
    v.model.brushConfig.tool = BrushTool::pen;
    v.tools->refresh();
    v.key(Qt::Key_P); // already the pen: nothing
    EXPECT_EQ(v.page.column().flashText(), QString());
    // Tab swaps the pen for the eraser, and as a real change of tool it flashes the new name.
    v.key(Qt::Key_Tab);
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::eraser);
    EXPECT_EQ(v.page.column().flashText(), QStringLiteral("Eraser"));
    // Pan's flash starts 500 ms into Eraser's. At 1300 ms in all, Eraser's 900 ms are long over
    // but Pan is only 800 ms old, so the first timer must not clear the second text. The last 100
    // ms bring Pan to exactly 900.
    v.clock.clock.advance(500);
    v.key(Qt::Key_V);
    EXPECT_EQ(v.page.column().flashText(), QStringLiteral("Pan"));
    v.clock.clock.advance(800); // the second flash lasts its own 900 ms
    EXPECT_EQ(v.page.column().flashText(), QStringLiteral("Pan"));
    v.clock.clock.advance(100);
    EXPECT_EQ(v.page.column().flashText(), QString());

    // Ctrl+Z undoes, while Ctrl+Shift+Z and Ctrl+Y both redo, which gives one undo and two redos.
    v.key(Qt::Key_Z, Qt::ControlModifier);
    v.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    v.key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(v.model.undos, 1);
    EXPECT_EQ(v.model.redos, 2);
    v.key(Qt::Key_P, Qt::ControlModifier); // passes on
    // Still pan from the V above: with Ctrl held, the P is not read as the pen's letter.
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::pan);

    // With three pages the last index is 2, so Page Down has nowhere to go, and Up then steps back
    // to 1.
    v.model.current = 2;
    v.key(Qt::Key_PageDown); // last page: taken, nothing moves
    EXPECT_EQ(v.model.current, 2);
    v.key(Qt::Key_Up);
    EXPECT_EQ(v.model.current, 1);

    // A key typed into a text field on the canvas never reaches the shortcuts.
    QLineEdit field(&v.page);
    field.show();
    // Qt reports a focus widget only within the active window, so the page is made active before
    // the field asks for the focus.
    QApplication::setActiveWindow(&v.page);
    field.setFocus();
    QApplication::processEvents();
    // The key goes directly to handleKey here, so it is handleKey itself that holds back while a
    // text field has the focus.
    v.key(Qt::Key_E);
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::pan);
    // Without this the L below would be taken as typing too, and the lasso could not be drawn.
    field.clearFocus();

    // Escape: the board and panel first, then the selection, then nothing.
    v.key(Qt::Key_L);
    v.loop(0, 80, 80, 200, 240);
    ASSERT_TRUE(v.tools->lasso().hasSelection());
    // A pretend whiteboard that closes when told to. Both callbacks share this flag by reference,
    // so the second Escape finds the board gone and moves on to the selection.
    bool boardShown = true;
    std::vector<CanvasEscapeAction> others;
    v.tools->otherOverlays = [&] { return CanvasOverlays{boardShown, false, false, false}; };
    v.tools->escapeOther = [&](CanvasEscapeAction a) {
        others.push_back(a);
        boardShown = false;
    };
    EXPECT_TRUE(v.tools->handleEscape());
    EXPECT_EQ(others, (std::vector<CanvasEscapeAction>{CanvasEscapeAction::collapseWhiteboard}));
    // One Escape undoes one thing: the board went first and the selection outlived it. The third
    // call returns false, so a caller can pass the key on.
    EXPECT_TRUE(v.tools->lasso().hasSelection());
    EXPECT_TRUE(v.tools->handleEscape());
    EXPECT_FALSE(v.tools->lasso().hasSelection());
    EXPECT_FALSE(v.tools->handleEscape());
}

// A click on a control of the page (a list, a button that takes the focus) used to leave the
// keyboard there, and the tool letters and page keys died until the next stroke.
TEST(CanvasTools, KeysReachThePagesAfterAClickOnItsControlsAndEscapeFoldsTheRibbon) {
    View v;
    v.model.brushConfig.tool = BrushTool::pen;
    v.tools->refresh();
    // Declared after the view, so these children are destroyed before the page. The other way
    // round, the page would try to delete objects that live on the stack.
    QListWidget list(&v.page);
    list.addItems({QStringLiteral("Page 1"), QStringLiteral("Page 2")});
    list.setGeometry(10, 300, 120, 80);
    list.show();
    QLineEdit field(&v.page);
    field.setGeometry(10, 400, 120, 24);
    field.show();
    QApplication::setActiveWindow(&v.page);
    v.column()->setFocus();
    QApplication::processEvents();

    // An item view receives its mouse events on the viewport, so the click is sent there and not
    // to the list itself.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), v.column()) << "the keyboard went back to the pages";
    // Sent to whatever widget really has the focus, so this covers the route of the key as well as
    // its effect.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E);
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::eraser);
    v.model.current = 1;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
    EXPECT_EQ(v.model.current, 0) << "page keys work too";

    // A text field keeps what it was clicked for.
    QTest::mouseClick(&field, Qt::LeftButton, {}, QPoint(10, 10));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &field);
    QTest::keyClick(&field, Qt::Key_P);
    // The tool was the eraser before the P was typed. Had the letter leaked through to the
    // shortcuts, it would now be the pen.
    EXPECT_EQ(v.model.brushConfig.tool, BrushTool::eraser);
    EXPECT_EQ(field.text(), QStringLiteral("p"));

    // Escape folds the toolkit's open ribbon when nothing else of the page is open.
    v.page.toolkit().setExpanded(true);
    // The first Escape folds the ribbon and counts as used; the second finds nothing open and is
    // left to others.
    EXPECT_TRUE(v.tools->handleEscape());
    EXPECT_FALSE(v.page.toolkit().expanded());
    EXPECT_FALSE(v.tools->handleEscape());
}

// The page sits in a shell that takes the keyboard on a click (for its own Escape): a click on a
// toolkit button, which never takes the focus itself, gave the keyboard to that shell, and the tool
// letters died until the page was touched again.
TEST(CanvasTools, AClickOnTheToolkitLeavesTheKeysWithThePages) {
    // The model is declared before the shell, so it outlives the page, which the shell owns as its
    // child and deletes.
    test::ScopedFakeClock clock;
    EditModel model;
    model.brushConfig.tool = BrushTool::pen;
    QWidget shell;
    // Lets the shell take the focus on a click, which is the situation under test; a plain QWidget
    // would not accept it.
    shell.setFocusPolicy(Qt::StrongFocus);
    auto* page = new CanvasPage(model, passThrough(), &shell);
    CanvasTools* tools = attachCanvasTools(*page, model);
    shell.resize(520, 760);
    page->resize(520, 760);
    shell.show();
    QApplication::setActiveWindow(&shell);
    page->column().setFocus();
    QApplication::processEvents();
    tools->refresh();
    // The tool buttons are reached through the open ribbon, and the visibility check below makes
    // sure the click lands on a button that is really there.
    page->toolkit().setExpanded(true);
    QApplication::processEvents();

    QToolButton* pen = page->toolkit().toolButton(BrushTool::pen);
    ASSERT_TRUE(pen->isVisible());
    QTest::mouseClick(pen, Qt::LeftButton, {}, pen->rect().center());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &page->column()) << "the keyboard stayed with the pages";
    // Pressing the pen button left the pen chosen, so the change to the eraser can come only from
    // this key.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E);
    EXPECT_EQ(model.brushConfig.tool, BrushTool::eraser);
}

// On the dark palette the tabs and the panel take the palette's dark glass and light text; on
// the light one they stay frosted white.
TEST(CanvasRails, TabsAndPanelFollowTheDarkPalette) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        EditModel model;
        model.pages = 3;
        QWidget host;
        // The theme is made a child of the host before the rails are, so they are built under the
        // palette being tested. The host deletes both.
        new QuirnTheme(&host, resolvePalette(b, ThemeAccent::marigold));
        auto* rails = new CanvasSideRails(model, &host);
        host.resize(320, 420);
        host.show();
        // Opens the pages panel and leaves the links tab unchosen, so one picture gives both an
        // idle tab and a panel to sample.
        rails->tab(CanvasSideRails::Rail::pages)->click();
        rails->move(8, 8);
        QApplication::processEvents();
        const QImage img = test::snapshotWidget(host, b == Brightness::dark ? QStringLiteral("canvas_rails_dark")
                                                                            : QStringLiteral("canvas_rails_light"));
        QToolButton* links = rails->tab(CanvasSideRails::Rail::links);
        // Halfway across and 4 px from the top, to read the tab's background and not its label.
        const QColor tab = img.pixelColor(links->mapTo(&host, QPoint(links->width() / 2, 4)));
        // Sampled 30 px below the title and 200 px to its right, to read the panel's own surface.
        // Lightness runs from 0 to 255, so below 90 is clearly dark and above 200 clearly light.
        const QColor panel = img.pixelColor(rails->mapTo(&host, rails->panelTitle()->geometry().topLeft()) +
                                            QPoint(0, rails->panelTitle()->height() + 30) + QPoint(200, 0));
        if (b == Brightness::dark) {
            EXPECT_LT(tab.lightness(), 90) << "no white tab on the dark palette";
            EXPECT_LT(panel.lightness(), 90) << "nor a white panel";
        } else {
            EXPECT_GT(tab.lightness(), 200);
        }
    }
}

TEST(CanvasRails, PagesPanelGoesDuplicatesDeletesAndReorders) {
    // A slot is a gap between rows, counted before the row is lifted out. Moving 0 into gap 3
    // gives 2, since every row after 0 slides up by one; moving 2 up into gap 0 needs no
    // correction. The gap right after a row, as in {1, 2} and {0, 1}, leaves it where it was.
    for (auto [from, slot, to] : std::vector<std::tuple<int, int, int>>{{0, 3, 2}, {2, 0, 0}, {1, 2, 1}, {0, 1, 0}})
        EXPECT_EQ(reorderTargetFor(from, slot), to) << from << " into " << slot;

    EditModel model;
    model.pages = 1;
    CanvasSideRails rails(model);
    std::vector<int> wentTo;
    rails.goToPage = [&](int p) { wentTo.push_back(p); };
    std::vector<int> asked;
    // Captured by reference, so the test can refuse the first delete and accept the second through
    // the same callback.
    bool answer = false;
    rails.confirmDelete = [&](int p) {
        asked.push_back(p);
        return answer;
    };
    rails.resize(300, 420);
    rails.show();
    rails.tab(CanvasSideRails::Rail::pages)->click();
    ASSERT_EQ(rails.openRail(), CanvasSideRails::Rail::pages);
    EXPECT_EQ(rails.list()->count(), 1);
    EXPECT_EQ(rails.deleteButton(0), nullptr); // never the only page

    // The rails do not watch the model; the new count and current page appear once refresh is
    // called.
    model.pages = 4;
    model.current = 2;
    rails.refresh();
    ASSERT_EQ(rails.list()->count(), 4);
    EXPECT_EQ(rails.panelCount()->text(), QStringLiteral("4"));
    test::snapshotWidget(rails, QStringLiteral("canvas_rails_pages"));
    rails.activateRow(3);
    EXPECT_EQ(wentTo, std::vector<int>{3});
    rails.duplicateButton(1)->click();
    rails.deleteButton(2)->click(); // declined
    answer = true;
    rails.deleteButton(3)->click();
    // Both deletes were put to the user, but only page 3 reaches the model's list below, because
    // the first answer was no.
    EXPECT_EQ(asked, (std::vector<int>{2, 3}));
    // Dropping row 0 into the gap after row 2 is reported to the model as "move 0 2": the slot has
    // already been turned into a final index.
    rails.rowDropped(0, 3);
    rails.addRow()->click();
    EXPECT_EQ(model.pageActions, (std::vector<std::string>{"duplicate 1", "delete 3", "move 0 2", "add"}));

    // "Links" switches panels; tapping it again closes.
    rails.tab(CanvasSideRails::Rail::links)->click();
    EXPECT_EQ(rails.openRail(), CanvasSideRails::Rail::links);
    rails.tab(CanvasSideRails::Rail::links)->click();
    EXPECT_EQ(rails.openRail(), CanvasSideRails::Rail::none);
}

TEST(CanvasRails, LinksPanelOpensAddsAndRemovesFlags) {
    EditModel model;
    model.pages = 5;
    CanvasSideRails rails(model);
    std::vector<FlagOpen> opened;
    rails.openFlag = [&](const FlagOpen& o) { opened.push_back(o); };
    // Takes the place of the dialog, so adding a flag needs no user. Its page, 12, is deliberately
    // beyond the five pages of this notebook.
    rails.askFlag = [] { return std::optional<PageFlag>(PageFlag{FlagKind::page, "Chapter", "12"}); };
    rails.resize(300, 420);
    rails.show();
    rails.toggle(CanvasSideRails::Rail::links);
    EXPECT_EQ(rails.list()->count(), 0);
    EXPECT_EQ(rails.panelCount()->text(), QStringLiteral("0"));

    model.flags = {PageFlag{FlagKind::link, "Notes", "example.org/cells"},
                   PageFlag{FlagKind::link, "Bad", "javascript:alert(1)"}};
    // Shows the two flags just set. The click that follows appends "Chapter" as the third row,
    // after "Notes" and "Bad".
    rails.refresh();
    rails.addRow()->click();
    rails.refresh();
    ASSERT_EQ(rails.list()->count(), 3);
    test::snapshotWidget(rails, QStringLiteral("canvas_rails_links"));
    rails.activateRow(0);
    rails.activateRow(1); // not http(s): nothing
    rails.activateRow(2);
    // There is no row 7, and asking for it does nothing.
    rails.activateRow(7);
    // Two of four activations open something: the web link and the page flag.
    ASSERT_EQ(opened.size(), 2u);
    // An address typed without a scheme is opened as https.
    EXPECT_EQ(opened[0].url.toString(), QStringLiteral("https://example.org/cells"));
    EXPECT_EQ(opened[1].kind, FlagOpen::Kind::goToPage);
    // Page 12 does not exist, so the flag goes to the last page, index 4 of five.
    EXPECT_EQ(opened[1].page, 4);
    // Removes "Notes", after which "Bad" moves up to index 0.
    rails.removeFlagButton(0)->click();
    ASSERT_EQ(model.flags.size(), 2u);
    EXPECT_EQ(model.flags[0].label, "Bad");
}

TEST(CanvasRails, AddFlagDialogTrimsAndKeepsTheTarget) {
    AddFlagDialog d;
    d.show();
    EXPECT_EQ(d.kind(), FlagKind::link);
    EXPECT_EQ(d.targetCaption()->text(), QStringLiteral("URL"));
    // Spaces alone count as no label, so Add gives no result.
    d.labelField()->setText(QStringLiteral("   "));
    d.addButton()->click();
    EXPECT_FALSE(d.result());
    EXPECT_TRUE(d.isVisible()); // a blank label keeps the dialog open

    d.targetField()->setText(QStringLiteral(" 12 "));
    d.chip(FlagKind::page)->click();
    EXPECT_EQ(d.targetCaption()->text(), QStringLiteral("Page"));
    // Changing the kind renames the caption but leaves the typed text as it is, spaces included.
    // Trimming happens on Add, where " 12 " becomes "12".
    EXPECT_EQ(d.targetField()->text(), QStringLiteral(" 12 "));
    test::snapshotWidget(d, QStringLiteral("canvas_add_flag_dialog"));
    d.labelField()->setText(QStringLiteral("  Revision  "));
    d.addButton()->click();
    ASSERT_TRUE(d.result());
    EXPECT_EQ(*d.result(), (PageFlag{FlagKind::page, "Revision", "12"}));

    AddFlagDialog chat;
    chat.chip(FlagKind::chat)->click();
    // This dialog is never shown, so isVisible would be false for everything in it. isVisibleTo
    // asks whether the field would show along with the dialog.
    EXPECT_FALSE(chat.targetField()->isVisibleTo(&chat));
    chat.labelField()->setText(QStringLiteral("Ask"));
    chat.addButton()->click();
    ASSERT_TRUE(chat.result());
    // With no target field to fill in, a chat flag carries no target at all, not an empty string.
    EXPECT_EQ(*chat.result(), (PageFlag{FlagKind::chat, "Ask", std::nullopt}));
}

} // namespace
} // namespace quirn

#include "canvas/slide_away_dock.h"

namespace quirn {
namespace {

TEST(SlideAwayDock, DragsSettleAndTapsSlideTheTools) {
    // Each row is one drag and release. With a travel of 120, 60 px takes 1.0 to 0.5 and the tie
    // goes back to shown, while 72 px reaches 0.4 and hides. A quick release beats position: 0.95
    // at 900 px/s still hides, 0.05 at -900 shows. Dragging down when already hidden stops at 0.
    struct Row {
        double start;
        double dy;        // drag before the release
        double velocity;  // px/s at the release
        double drawnTo;   // after the drag
        double settlesTo; // after the release
    };
    // Travel is 120 before the panel was laid out: 60 px is half the way.
    for (const Row& r : std::vector<Row>{{1.0, 60, 0, 0.5, 1.0},
                                         {1.0, 72, 0, 0.4, 0.0},
                                         {1.0, 6, 900, 0.95, 0.0},
                                         {0.0, -6, -900, 0.05, 1.0},
                                         {0.0, 200, 0, 0.0, 0.0}}) {
        SlideAwayMotion m;
        m.shown = r.start;
        m.drag(r.dy);
        EXPECT_NEAR(m.shown, r.drawnTo, 1e-9) << r.start << " " << r.dy;
        EXPECT_EQ(m.settleTarget(r.velocity), r.settlesTo) << r.start << " " << r.dy;
    }
    // Once the panel's own travel is known it replaces the 120: 50 of 200 px is a quarter, leaving
    // 0.75.
    SlideAwayMotion laidOut{1.0, 200};
    laidOut.drag(50);
    EXPECT_NEAR(laidOut.shown, 0.75, 1e-9);
    EXPECT_FALSE(isSmallTouchScreen(QSize(400, 700))); // a desktop build never slides

    // A desktop dock is the panel alone.
    auto* plain = new QLabel(QStringLiteral("tools"));
    // With sliding off there is no handle, and the panel fills the dock.
    SlideAwayDock desk(plain, false);
    desk.resize(200, 60);
    desk.show();
    EXPECT_EQ(desk.handle(), nullptr);
    EXPECT_EQ(plain->geometry(), QRect(0, 0, 200, 60));

    // An enabled dock: a tap hides in 220 ms, a second shows again.
    test::ScopedFakeClock clock;
    auto* panel = new QLabel(QStringLiteral("tools"));
    panel->setFixedSize(240, 80);
    SlideAwayDock dock(panel, true);
    dock.resize(dock.sizeHint());
    dock.show();
    ASSERT_NE(dock.handle(), nullptr);
    EXPECT_EQ(dock.handle()->accessibleName(), QStringLiteral("Hide the tools"));
    dock.toggle();
    // Half of the 220 ms. The wide bounds accept an eased movement as well as a linear one.
    clock.clock.advance(110);
    EXPECT_GT(dock.shown(), 0.3);
    EXPECT_LT(dock.shown(), 0.7);
    // 310 ms in all, past the end of the slide, so the value must be exactly 0 and not merely
    // close to it.
    clock.clock.advance(200);
    EXPECT_EQ(dock.shown(), 0.0);
    EXPECT_EQ(dock.handle()->accessibleName(), QStringLiteral("Show the tools"));
    // The dock gives up the panel's 80 px when hidden and asks for just 22, while the handle stays
    // to bring the tools back.
    EXPECT_EQ(dock.sizeHint().height(), 22);
    dock.toggle();
    clock.clock.advance(300);
    EXPECT_EQ(dock.shown(), 1.0);
}

} // namespace
} // namespace quirn

#include "canvas/zoom_window.h"

namespace quirn {
namespace {

TEST(ZoomWindow, SliceAdvanceWrapsAndStopsAtTheFoot) {
    const QSizeF panel(1000, 150); // 346.67 units wide, scale 2.8846
    // The strip starts at x 58, y 104 and is two rules of 26 units high. 150 px over 52 units
    // gives the scale 2.8846, and 1000 px over that gives the width of 346.67.
    const ZoomSlice start{58, 104, 2};
    struct Row {
        double penX;
        double x, y;
        bool wrapped;
    };
    // penX is in page units. The new left edge puts the pen a quarter of the strip in: 300 - 86.67
    // = 213.33. For 100 that would be 13.33, behind the start, so x stays at 58. For 600 it would
    // be 513.33, but the strip stops at 397.33. At 724 it goes back to the margin, one rule of 26
    // lower.
    for (const Row& r : std::vector<Row>{{300, 213.33, 104, false}, // forward, a quarter in
                                         {100, 58, 104, false},     // never back
                                         {724, 58, 130, true},      // wrap to the next rule
                                         {600, 397.33, 104, false}}) {
        const ZoomAdvance a = advancedFor(start, panel, r.penX);
        EXPECT_NEAR(a.slice.x, r.x, 0.01) << r.penX;
        EXPECT_EQ(a.slice.y, r.y) << r.penX;
        EXPECT_EQ(a.wrapped, r.wrapped) << r.penX;
        EXPECT_FALSE(a.atBottom);
    }
    // A wrap from y 972 has no rule to go to, so the slice comes back unchanged and atBottom tells
    // the caller to turn the page.
    const ZoomAdvance foot = advancedFor(ZoomSlice{300, 972, 2}, panel, 730);
    EXPECT_TRUE(foot.atBottom);
    EXPECT_EQ(foot.slice, (ZoomSlice{300, 972, 2}));
    // The lowest place for a two-rule strip is y 972. From 946 one more rule just fits, 946 + 26 =
    // 972; from 947 it would not.
    EXPECT_TRUE((ZoomSlice{58, 946, 2}).hasNextLine());
    EXPECT_FALSE((ZoomSlice{58, 947, 2}).hasNextLine());
    // A fraction beyond 1 is held at the end, so a late animation step cannot carry the strip past
    // its target.
    EXPECT_EQ(ZoomSlice::lerp({58, 0, 2}, {158, 26, 2}, 2.0), (ZoomSlice{158, 26, 2}));
    // Counted in panel pixels from the middle, here 500: a pen at 400 has not passed it, and one
    // at 700 is 200 beyond.
    EXPECT_EQ(ZoomSlice::overshoot({400, 10}, panel), 0);
    EXPECT_EQ(ZoomSlice::overshoot({700, 10}, panel), 200);
    // 150 px and 75 px divided by the scale 2.8846 are 52 and 26 units, added to the strip's
    // corner.
    const QPointF at = start.toPage({150, 75}, panel);
    EXPECT_NEAR(at.x(), 58 + 52, 0.01);
    EXPECT_NEAR(at.y(), 104 + 26, 0.01);
}

TEST(ZoomWindow, WritesIntoTheStripsRuleAndMovesOnAfterThePen) {
    View v;
    v.model.brushConfig.tool = BrushTool::pen;
    v.tools->refresh();
    v.page.setZoomOpen(true);
    QApplication::processEvents();
    ZoomWindow& zoom = v.tools->zoomWindow();
    ASSERT_TRUE(zoom.isVisible());
    // The lowest ink of the first page is at y 606: the strip opens on the rule after it.
    EXPECT_EQ(zoom.slice(), (ZoomSlice{58, 624, 2}));
    test::snapshotWidget(v.page, QStringLiteral("canvas_zoom_window"));

    // Dragging the locator box two rules down and a little left moves the strip there (x stays at
    // the margin line).
    QWidget* box = v.tools->zoomLocator();
    ASSERT_TRUE(box->isVisible());
    const double unit = v.page.column().unitScale();
    const QPoint grab = box->rect().center();
    // Two rules are 52 units, turned into pixels of the column by the unit scale. The 20 px to the
    // left would take the strip past its margin, so x has to stay at 58.
    const QPoint to = grab + QPoint(-20, static_cast<int>(std::round(2 * 26 * unit)));
    // Sends the event to the box with the held buttons spelled out, so moves count as a drag and
    // the release has none down.
    auto send = [box](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), box->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(box, &e);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(zoom.slice(), (ZoomSlice{58, 676, 2}));
    // Back to the opening place, since the figures below are worked out from it.
    zoom.setSlice(ZoomSlice{58, 624, 2});

    const double w = zoom.width();
    const double s = ZoomSlice::scaleFor(QSizeF(zoom.size()));
    QTest::mousePress(&zoom, Qt::LeftButton, {}, QPoint(20, 60));
    for (int i = 1; i <= 6; ++i) QTest::mouseMove(&zoom, QPoint(20 + i * 10, 60 + (i % 2) * 20));
    QTest::mouseRelease(&zoom, Qt::LeftButton, {}, QPoint(80, 60));
    ASSERT_EQ(v.model.ink[0].size(), 4u);
    const auto& pts = v.model.ink[0].back()->points();
    for (const SP& p : pts) {
        // The strip shows y 624 to 676, and writing inside the panel must stay between those two
        // rules on the page.
        EXPECT_GE(p.y, 624);
        EXPECT_LE(p.y, 676);
    }
    EXPECT_NEAR(pts.front().x, 58 + 20 / s, 0.01);
    EXPECT_EQ(zoom.slice().x, 58); // the pen stayed left of the middle

    // Past the middle but short of 85 %: the strip waits 350 ms, and a new pen-down would cancel.
    const int mid = static_cast<int>(w * 0.6);
    QTest::mousePress(&zoom, Qt::LeftButton, {}, QPoint(mid - 30, 60));
    QTest::mouseRelease(&zoom, Qt::LeftButton, {}, QPoint(mid, 60));
    EXPECT_TRUE(zoom.advanceWaiting());
    // One millisecond short of the pause nothing has moved; the next one completes the 350 and the
    // strip goes forward on the same line.
    v.clock.clock.advance(349);
    EXPECT_EQ(zoom.slice().x, 58);
    v.clock.clock.advance(1);
    EXPECT_GT(zoom.slice().x, 58);
    EXPECT_EQ(zoom.slice().y, 624);

    // The foot of the page: writing on to the line's end turns to the next page.
    v.tools->refresh();
    // The lowest strip of the page, near the end of the line. Reaching 95 % advances at once, and
    // with no rule below, writing goes on at the top of page 1, back at the margin.
    zoom.setSlice(ZoomSlice{560, 972, 2});
    QTest::mousePress(&zoom, Qt::LeftButton, {}, QPoint(static_cast<int>(w * 0.8), 60));
    QTest::mouseRelease(&zoom, Qt::LeftButton, {}, QPoint(static_cast<int>(w * 0.95), 60));
    EXPECT_EQ(zoom.drawingPage(), 1);
    EXPECT_EQ(zoom.slice(), (ZoomSlice{58, 0, 2}));

    zoom.closeButton()->click();
    EXPECT_FALSE(v.page.zoomOpen());
}

} // namespace
} // namespace quirn

// --- the zoom writing window's input and moves ----------------------------------------------------

#include "canvas/snap_hint.h"

#include <QtGui/QPointingDevice>
#include <QtGui/QTabletEvent>

namespace quirn {
namespace {

// A View with the zoom window open, the pen chosen and the strip at a known place, plus helpers
// for mouse, touch and stylus input. The slice callback holds a pointer to this object, so it must
// stay where it was built.
struct ZoomView {
    View v;
    ZoomWindow* zoom = nullptr;
    QPointingDevice* screen = QTest::createTouchDevice();
    int sliceChanges = 0;
    ZoomView() {
        v.model.brushConfig.tool = BrushTool::pen;
        v.tools->refresh();
        v.page.setZoomOpen(true);
        QApplication::processEvents();
        zoom = &v.tools->zoomWindow();
        zoom->setSlice(ZoomSlice{58, 624, 2});
        // Wraps the callback already installed instead of replacing it, so the canvas still hears
        // of each change while the test counts them. The strip is placed beforehand, so the count
        // starts at 0.
        auto inner = zoom->onSliceChanged;
        zoom->onSliceChanged = [this, inner](const ZoomSlice& s) {
            ++sliceChanges;
            if (inner) inner(s);
        };
    }
    double w() const { return zoom->width(); }
    std::size_t strokes() { return v.model.ink[0].size(); }
    // Needs at least one point, since it reads front() and back(). The last point is sent both as
    // a move and as the release.
    void mouseStroke(std::vector<QPoint> at) {
        QTest::mousePress(zoom, Qt::LeftButton, {}, at.front());
        for (std::size_t i = 1; i < at.size(); ++i) QTest::mouseMove(zoom, at[i]);
        QTest::mouseRelease(zoom, Qt::LeftButton, {}, at.back());
    }
    void pen(QEvent::Type type, QPointF at) {
        // One stylus for all calls, so the events of a stroke come from the same device.
        static QPointingDevice stylus(QStringLiteral("zoom-test stylus"), 78, QInputDevice::DeviceType::Stylus,
                                      QPointingDevice::PointerType::Pen,
                                      QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
        // Follows Qt's convention: a move names no button as its cause, though one is held, and a
        // release has none held any more.
        const Qt::MouseButtons held = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent e(type, &stylus, at, zoom->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0, {}, button, held);
        QApplication::sendEvent(zoom, &e);
        // Moves the fake clock on after each event, so a stroke takes time as a real one does.
        v.clock.clock.advance(8);
    }
};

TEST(ZoomWindow, TheAdvanceComesFromWhatTheStrokeEarnedAndReached) {
    // Two inputs decide: whether the stroke went past the middle, and the furthest fraction of the
    // width it reached. Without the first even 0.95 does nothing, and 0.85 itself already counts
    // as "now".
    EXPECT_EQ(ZoomWindow::advanceFor(false, 0.95), ZoomAdvanceWhen::never);
    EXPECT_EQ(ZoomWindow::advanceFor(true, 0.6), ZoomAdvanceWhen::afterPause);
    EXPECT_EQ(ZoomWindow::advanceFor(true, 0.849), ZoomAdvanceWhen::afterPause);
    EXPECT_EQ(ZoomWindow::advanceFor(true, 0.85), ZoomAdvanceWhen::now);

    // A stroke that went past the middle and lifts left of it (a loop coming back, the cross of a
    // t): the strip still moves on, after the pause, to the place the pen lifted at.
    ZoomView z;
    const int y = 70;
    // Reaches 70 % and lifts at 45 %. Judged by where it lifted the strip would stay, but the
    // furthest point is what counts.
    z.mouseStroke({QPoint(int(z.w() * 0.3), y), QPoint(int(z.w() * 0.7), y + 10), QPoint(int(z.w() * 0.45), y)});
    EXPECT_TRUE(z.zoom->advanceWaiting()) << "it went past the middle and reached 70 %";
    z.v.clock.clock.advance(ZoomWindow::kPauseMs);
    EXPECT_GT(z.zoom->slice().x, 58);

    // Reaching 85 % moves on at once, wherever the pen lifts.
    z.zoom->setSlice(ZoomSlice{58, 624, 2});
    z.mouseStroke({QPoint(40, y), QPoint(int(z.w() * 0.9), y), QPoint(int(z.w() * 0.3), y + 5)});
    EXPECT_FALSE(z.zoom->advanceWaiting());
    EXPECT_GT(z.zoom->slice().x, 58) << "moved on at once";
    EXPECT_TRUE(z.zoom->gliding()) << "and glides there";
    // A little over the glide's length, so it has surely ended.
    z.v.clock.clock.advance(ZoomWindow::kGlideMs + 20);
    EXPECT_FALSE(z.zoom->gliding());

    // A stroke that stays left of the middle never moves the strip.
    z.zoom->setSlice(ZoomSlice{58, 624, 2});
    z.mouseStroke({QPoint(20, y), QPoint(int(z.w() * 0.45), y)});
    EXPECT_FALSE(z.zoom->advanceWaiting());
    // Far longer than the pause, so an advance that had been started by mistake would show up
    // here.
    z.v.clock.clock.advance(1000);
    EXPECT_EQ(z.zoom->slice(), (ZoomSlice{58, 624, 2}));
}

TEST(ZoomWindow, SamplesThatLeaveThePanelAreLeftOut) {
    ZoomView z;
    const std::size_t before = z.strokes();
    // Two of the six points have a negative y, above the panel. The stroke goes on when the
    // pointer returns, so one stroke with four points is left.
    z.mouseStroke({QPoint(20, 60), QPoint(40, 90), QPoint(60, -40), QPoint(80, -60), QPoint(100, 80), QPoint(120, 70)});
    ASSERT_EQ(z.strokes(), before + 1);
    const auto& pts = z.v.model.ink[0].back()->points();
    EXPECT_EQ(pts.size(), 4u) << "the two samples above the panel are not in the stroke";
    for (const SP& p : pts) {
        EXPECT_GE(p.y, 624);
        EXPECT_LE(p.y, 676);
    }
}

TEST(ZoomWindow, TwoFingersPanTheStripAndTheSecondDropsTheFirstsStroke) {
    ZoomView z;
    const std::size_t before = z.strokes();
    // QTest sends a touch event when the temporary object ends, so each statement is one event,
    // and chained calls put both fingers into the same one.
    QTest::touchEvent(z.zoom, z.screen).press(0, QPoint(60, 60));
    QTest::touchEvent(z.zoom, z.screen).move(0, QPoint(90, 64));
    QTest::touchEvent(z.zoom, z.screen).move(0, QPoint(120, 66)).press(1, QPoint(200, 80));
    const double s = ZoomSlice::scaleFor(QSizeF(z.zoom->size()));
    // Both fingers go 100 px to the left in five steps, so the strip moves 100 / s units to the
    // right. The 60 px the first finger covered alone do not count, because it was writing then.
    for (int i = 1; i <= 5; ++i)
        QTest::touchEvent(z.zoom, z.screen).move(0, QPoint(120 - i * 20, 66)).move(1, QPoint(200 - i * 20, 80));
    QTest::touchEvent(z.zoom, z.screen).release(0, QPoint(20, 66)).release(1, QPoint(100, 80));
    EXPECT_EQ(z.strokes(), before) << "the first finger's stroke was dropped";
    EXPECT_NEAR(z.zoom->slice().x, 58 + 100 / s, 0.5) << "the strip followed the fingers";
    EXPECT_EQ(z.zoom->slice().y, 624);
    EXPECT_GT(z.sliceChanges, 0) << "the canvas was told";

    // One finger writes.
    QTest::touchEvent(z.zoom, z.screen).press(3, QPoint(60, 60));
    QTest::touchEvent(z.zoom, z.screen).move(3, QPoint(80, 70));
    QTest::touchEvent(z.zoom, z.screen).release(3, QPoint(100, 60));
    EXPECT_EQ(z.strokes(), before + 1);
}

TEST(ZoomWindow, APenWritesWhileAHandRestsOnThePanel) {
    ZoomView z;
    const std::size_t before = z.strokes();
    z.pen(QEvent::TabletPress, QPointF(30, 60));
    z.pen(QEvent::TabletMove, QPointF(50, 66));
    // The hand comes down in the middle of the pen's stroke, and its second finger follows below.
    // Without a pen at work those two would drop the stroke and pan the strip, as in the test
    // above.
    QTest::touchEvent(z.zoom, z.screen).press(0, QPoint(200, 120));
    z.pen(QEvent::TabletMove, QPointF(70, 60));
    QTest::touchEvent(z.zoom, z.screen).move(0, QPoint(210, 110)).press(1, QPoint(260, 130));
    z.pen(QEvent::TabletMove, QPointF(90, 70));
    QTest::touchEvent(z.zoom, z.screen).move(0, QPoint(240, 100)).move(1, QPoint(280, 125));
    z.pen(QEvent::TabletRelease, QPointF(110, 64));
    QTest::touchEvent(z.zoom, z.screen).release(0, QPoint(240, 100)).release(1, QPoint(280, 125));
    ASSERT_EQ(z.strokes(), before + 1) << "the pen's stroke alone";
    const auto& pts = z.v.model.ink[0].back()->points();
    const double s = ZoomSlice::scaleFor(QSizeF(z.zoom->size()));
    // First and last points match the pen's 30 and 110 px, so the stroke was neither cut short nor
    // restarted when the hand came down.
    EXPECT_NEAR(pts.front().x, 58 + 30 / s, 0.01);
    EXPECT_NEAR(pts.back().x, 58 + 110 / s, 0.01);
    EXPECT_EQ(z.zoom->slice(), (ZoomSlice{58, 624, 2})) << "the hand did not pan";
}

TEST(ZoomWindow, APenDownStopsAGlideWhereItIs) {
    ZoomView z;
    z.mouseStroke({QPoint(40, 60), QPoint(int(z.w() * 0.95), 60)});
    ASSERT_TRUE(z.zoom->gliding());
    // slice() already gives the destination while the strip is gliding; shown() gives the place
    // drawn at the moment.
    const ZoomSlice target = z.zoom->slice();
    z.v.clock.clock.advance(60);
    const ZoomSlice midway = z.zoom->shown();
    EXPECT_GT(midway.x, 58);
    EXPECT_LT(midway.x, target.x);
    const int changes = z.sliceChanges;
    QTest::mousePress(z.zoom, Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_FALSE(z.zoom->gliding());
    // Pressing makes the drawn place the real one. If the slice stayed at the target, the ink
    // would land further right than where the pen touched.
    EXPECT_NEAR(z.zoom->slice().x, midway.x, 1e-9) << "the strip stays where the student saw it";
    // The stop is reported once, so the canvas can follow to the place where the strip came to
    // rest.
    EXPECT_EQ(z.sliceChanges, changes + 1);
    QTest::mouseRelease(z.zoom, Qt::LeftButton, {}, QPoint(60, 60));
}

TEST(ZoomWindow, NextLineWrapsAndTheChipsAreNamed) {
    ZoomView z;
    // Starts away from the margin, so the click must change both values: x back to 58 and y one
    // rule on, 624 + 26 = 650.
    z.zoom->setSlice(ZoomSlice{300, 624, 2});
    EXPECT_EQ(z.zoom->nextLineButton()->accessibleName(), QStringLiteral("Next line"));
    EXPECT_EQ(z.zoom->closeButton()->accessibleName(), QStringLiteral("Close the zoom window"));
    z.zoom->nextLineButton()->click();
    EXPECT_EQ(z.zoom->slice().x, 58);
    EXPECT_EQ(z.zoom->slice().y, 650);
    // Lets the glide finish, so the picture shows the strip at rest.
    z.v.clock.clock.advance(ZoomWindow::kGlideMs + 20);
    test::snapshotWidget(z.v.page, QStringLiteral("canvas_zoom_window_next_line"));
    // At the foot of the page it turns to the next.
    z.zoom->setSlice(ZoomSlice{58, 972, 2});
    z.zoom->nextLineButton()->click();
    EXPECT_EQ(z.zoom->drawingPage(), 1);
}

TEST(ZoomWindow, ATapOnThePageThatWritesNothingPlacesTheStrip) {
    ZoomView z;
    // With pan chosen a tap leaves no ink, so it is free to place the strip.
    z.v.model.brushConfig.tool = BrushTool::pan;
    z.v.tools->refresh();
    const QPoint at = z.v.at(0, 300, 200);
    QTest::mouseClick(z.v.column(), Qt::LeftButton, {}, at);
    const ZoomSlice want = ZoomSlice::focusedOn(QPointF(300, 200), QSizeF(z.zoom->size()));
    EXPECT_NEAR(z.zoom->slice().x, want.x, 0.5) << "the tapped point a quarter in from the strip's left";
    EXPECT_EQ(z.zoom->slice().y, want.y);
    // With the pen, a tap is a dot and the strip stays.
    z.v.model.brushConfig.tool = BrushTool::pen;
    z.v.tools->refresh();
    const ZoomSlice placed = z.zoom->slice();
    QTest::mouseClick(z.v.column(), Qt::LeftButton, {}, z.v.at(0, 200, 400));
    // The pen's tap is a dot of ink, and moving the strip for it would pull the writing place away
    // from the student.
    EXPECT_EQ(z.zoom->slice(), placed);
}

TEST(ZoomWindow, AShapeSnappedInThePanelOffersItsUndoOnThePage) {
    ZoomView z;
    // Set before the stroke, so it is waiting when the stroke is finished. The model gives it out
    // once.
    z.v.model.hint = SnapHint{QPointF(200, 640), 0};
    z.mouseStroke({QPoint(20, 60), QPoint(60, 70)});
    EXPECT_TRUE(z.v.page.column().snapHintButton()->isVisibleTo(&z.v.page)) << "the hint beside the shape on the page";
}

} // namespace
} // namespace quirn

// --- page flags: the dialog's words, links that cannot open, the book notice ---------------------

#include "canvas/flag_targets.h"

namespace quirn {
namespace {

TEST(CanvasRails, TheAddFlagDialogIsNamedLinkThisPageWithItsFourKinds) {
    AddFlagDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Link this page"));
    const std::pair<FlagKind, const char*> kinds[] = {{FlagKind::link, "External link"},
                                                      {FlagKind::chat, "Brio chat"},
                                                      {FlagKind::page, "Notebook page"},
                                                      {FlagKind::book, "Book page"}};
    for (const auto& [kind, label] : kinds) {
        EXPECT_EQ(d.chip(kind)->accessibleName(), QString::fromLatin1(label));
        // Compares just the end of the text, so a chip may carry something before its label, while
        // the accessible name must match in full.
        EXPECT_TRUE(d.chip(kind)->text().endsWith(QString::fromLatin1(label))) << label;
    }
}

// A file, mail or script address cannot open from a link: the dialog says so instead of adding a
// link that would do nothing.
TEST(CanvasRails, ALinkThatCannotOpenIsNotAdded) {
    AddFlagDialog d;
    d.show();
    d.labelField()->setText(QStringLiteral("Notes"));
    // Three have the wrong scheme. The last has the right one but names no host, so checking the
    // scheme alone would not be enough.
    for (const char* target : {"file:///home/asha/notes.pdf", "javascript:alert(1)", "mailto:a@b.c", "http://"}) {
        d.targetField()->setText(QString::fromLatin1(target));
        d.addButton()->click();
        EXPECT_FALSE(d.result()) << target;
        EXPECT_TRUE(d.isVisible()) << target;
        EXPECT_TRUE(d.targetProblem()->isVisibleTo(&d)) << target;
        EXPECT_EQ(d.targetProblem()->text(),
                  QStringLiteral("Only a web address (http or https) can open from a link."));
    }
    test::snapshotWidget(d, QStringLiteral("canvas_add_flag_dialog_refused"));
    d.targetField()->setText(QStringLiteral("example.org/cells"));
    EXPECT_FALSE(d.targetProblem()->isVisibleTo(&d)) << "the line goes once the address changes";
    d.addButton()->click();
    ASSERT_TRUE(d.result());
    // The address is kept as typed; https is put in front when the flag is opened, not when it is
    // stored.
    EXPECT_EQ(d.result()->target, std::optional<std::string>("example.org/cells"));
    // A page flag's target is not a web address and a chat flag has none to check.
    AddFlagDialog page;
    page.chip(FlagKind::page)->click();
    page.labelField()->setText(QStringLiteral("Back"));
    page.targetField()->setText(QStringLiteral("3"));
    page.addButton()->click();
    EXPECT_TRUE(page.result());
}

TEST(CanvasTools, ABookFlagShowsItsNoticeForFourSeconds) {
    View v;
    // Calls the rails' callback as the tools wired it, without needing a book flag in the list.
    v.tools->rails().openFlag(FlagOpen{FlagOpen::Kind::bookNotice, {}, 0});
    EXPECT_EQ(v.page.column().flashText(), QString::fromUtf8(kBookFlagNotice));
    // 3990 ms is well past the 900 ms of a tool flash, and 10 more make exactly 4000, so both the
    // longer time and its end are checked.
    v.clock.clock.advance(3990);
    EXPECT_EQ(v.page.column().flashText(), QString::fromUtf8(kBookFlagNotice)) << "still there after 900 ms";
    v.clock.clock.advance(10);
    EXPECT_TRUE(v.page.column().flashText().isEmpty());
}

} // namespace
} // namespace quirn

// --- chrome over the page: nothing of the ink shows through, no letter is cut -----------------------

#include "canvas/canvas_toolkit.h"

namespace quirn {
namespace {

// A stand-in page behind the chrome: plain paper, or paper covered in dark ink.
class InkBehind final : public QWidget {
public:
    bool inked = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xF1, 0xEB, 0xDD));
        if (!inked) return;
        p.setPen(QPen(QColor(0x0D, 0x0D, 0x0D), 3));
        // Diagonals 7 px apart and 3 px wide. Starting at minus the height brings lines into the
        // lower left corner too, so no part of the page is left blank.
        for (int x = -height(); x < width(); x += 7) p.drawLine(x, 0, x + height(), height());
    }
};

// Pixels of `inner` (host coordinates) that differ between the two pictures.
int differingIn(const QImage& a, const QImage& b, QRect inner) {
    int n = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The side rails' tabs and panel and the toolkit, light and dark: ink on the page under them
// never shows through, so their words read the same over a full page as over a blank one.
TEST(CanvasChrome, TheRailsAndTheToolkitHideTheInkBehindThem) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
        EditModel model;
        InkBehind host;
        new QuirnTheme(&host, resolvePalette(b, ThemeAccent::marigold));
        auto* rails = new CanvasSideRails(model, &host);
        auto* kit = new CanvasToolkit(&host);
        kit->setExpanded(true);
        kit->setState({});
        host.resize(700, 520);
        host.show();
        rails->move(8, 8);
        rails->tab(CanvasSideRails::Rail::pages)->click();
        kit->resize(kit->sizeHint());
        kit->move(700 - kit->width() - 10, 520 - kit->height() - 10);
        QApplication::processEvents();
        // Repaints the same layout with or without ink, so any differing pixel comes from what is
        // behind the chrome. Both shots use one format, so their pixel values can be compared
        // directly.
        auto shot = [&](bool inked) {
            host.inked = inked;
            host.update();
            return host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage blank = shot(false), inked = shot(true);
        test::saveArtifact(inked, b == Brightness::dark ? QStringLiteral("canvas_chrome_over_ink_dark")
                                                        : QStringLiteral("canvas_chrome_over_ink_light"));
        for (QWidget* tab : {static_cast<QWidget*>(rails->tab(CanvasSideRails::Rail::pages)),
                             static_cast<QWidget*>(rails->tab(CanvasSideRails::Rail::links))}) {
            // Leaves out the outer 5 px, so what is tested is the tab's face, where the label is.
            // The toolkit below gets a wider border of 24 px for the same purpose.
            const QRect inner = QRect(tab->mapTo(&host, QPoint(0, 0)), tab->size()).adjusted(5, 5, -5, -5);
            EXPECT_EQ(differingIn(blank, inked, inner), 0) << "ink shows through a tab";
        }
        const QRect kitInner = kit->geometry().adjusted(24, 24, -24, -24);
        EXPECT_EQ(differingIn(blank, inked, kitInner), 0) << "ink shows through the toolkit";
    }
}

// The tab's label "Pages" keeps the tail of its g.
TEST(CanvasChrome, TheRailTabsLabelsAreWhole) {
    EditModel model;
    QWidget host;
    new QuirnTheme(&host, resolvePalette(Brightness::light, ThemeAccent::marigold));
    auto* rails = new CanvasSideRails(model, &host);
    host.resize(200, 300);
    host.show();
    QApplication::processEvents();
    QToolButton* tab = rails->tab(CanvasSideRails::Rail::pages);
    // The lowest row of the label's letters, in the tab as laid out and in one given room to spare.
    auto lowestInk = [](QWidget* w) {
        const QImage img = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        int lowest = -1;
        for (int y = 3; y < img.height() - 3; ++y)
            for (int x = 4; x < img.width() - 4; ++x)
                if (qGray(img.pixel(x, y)) < 120) lowest = y;
        return lowest;
    };
    const int laidOut = lowestInk(tab);
    const QSize size = tab->size();
    // The same label with 30 px more height has room for its whole g, which makes it the measure
    // for the tab as laid out. A cut tail would end higher there, and the two rows would not be 15
    // apart.
    tab->setFixedHeight(size.height() + 30);
    QApplication::processEvents();
    const int roomy = lowestInk(tab);
    // The label is centred: with 30 more it moves down by 15.
    EXPECT_EQ(laidOut + 15, roomy) << "the label's lowest row is cut in the tab";
    tab->setFixedHeight(size.height());
}

} // namespace
} // namespace quirn
