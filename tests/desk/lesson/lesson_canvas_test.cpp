// The lesson surface offscreen over a small lesson: the highlighter band, span ink after a
// resize, block ink after reopening wider, undo and redo keys, the stored keys, the mark menu,
// and the lesson window's panels and sample.
#include "canvas/canvas_toolkit.h"
#include "canvas/page_painter.h"
#include "canvas/whiteboard_overlay.h"
#include "desk/lesson/lesson_board.h"
#include "desk/lesson/lesson_canvas.h"
#include "desk/lesson/lesson_overlay.h"
#include "desk/reading/block_widgets.h"
#include "desk/reading/editor_js_view.h"
#include "desk/reading/inline_text_view.h"
#include "desk/reading/lesson_markdown_view.h"
#include "desk/reading/text_spans.h"
#include "lesson_beats.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_cadra.h"
#include "state/app_state_lesson_marks.h"
#include "state/app_state_strokes.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/ink_table/ink_table.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "support/wrapped_text.h"
#include "tutor/brio_audio.h"
#include "tutor/views/turn_closing_overlay.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace quirn::lesson {
namespace {

using test::kCellsLesson;
using test::plainSmooth;

struct CanvasFixture {
    quirn::test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    quirn::test::FakeSecureStorage secure;
    quirn::test::FakeClock clock;
    AppState state{secure};
    std::unique_ptr<LessonCanvas> canvas;

    CanvasFixture() {
        // The state keeps its settings and ink in the native store.
        if (!quirn::test::openRealCore()) ADD_FAILURE() << "the native core was not built";
        state.setPreferenceSource([this] { return &prefs; });
        quirn::test::waitTask(state.init(temp.file("data")));
        state.cadra().lessonItemId = 7;
        state.cadra().lessonContent = CadraJson::parse(kCellsLesson);
        state.cadra().lessonMarkdown = QStringLiteral("# Cells");
        state.cadra().print = [](const QString&) {};
    }
    LessonCanvas& open(int width, int height = 800) {
        canvas.reset();
        LessonCanvasOptions o;
        o.smooth = plainSmooth;
        o.clock = &clock;
        canvas = std::make_unique<LessonCanvas>(
            state, "# Cells", QString("Cells"), [] {}, [] {}, o);
        canvas->resize(width, height);
        canvas->show();
        settle();
        return *canvas;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    void setTool(BrushTool tool) { state.strokes().setBrush(state.strokes().brush().copyWith(tool)); }
    // The content-pixel box of a phrase of a block's paragraph.
    QRectF phraseBox(const QString& block, const QString& phrase) {
        auto* p = canvas->paragraphOf(block);
        const auto range = reading::rangeOfPhrase(p->laidOut().plainText(), phrase);
        const QRectF box = *reading::selectionBoxUnion(p->laidOut(), range->start, range->end);
        return box.translated(p->mapTo(canvas->content(), QPoint(0, 0)));
    }
    void drawLine(QPointF from, QPointF to, int steps = 12) {
        canvas->penDown(from);
        for (int i = 1; i <= steps; ++i) {
            clock.advance(8);
            canvas->penMove(from + (to - from) * (double(i) / steps));
        }
        canvas->penUp();
    }
    std::optional<QString> stored() const { return prefs.getString("lesson_ann_7"); }
};

QRectF pageBoxOf(const StrokePtr& stroke) {
    return reading::strokeBounds(stroke->points());
}

TEST(LessonCanvas, AHighlighterStrokeOnWordsBecomesABandAndFollowsThemWhenNarrowed) {
    CanvasFixture f;
    LessonCanvas& c = f.open(1000);
    f.setTool(BrushTool::highlighter);
    const QRectF word = f.phraseBox("p2", "nucleus holds");
    f.drawLine(QPointF(word.left() + 2, word.center().y() + 3), QPointF(word.right() - 2, word.center().y() - 2));
    ASSERT_EQ(c.strokes().size(), 1u);
    const AnchoredStroke& s = c.strokes()[0];
    EXPECT_EQ(s.blockId, QString("p2"));
    ASSERT_TRUE(s.anchorSpan);
    EXPECT_EQ(s.stroke->points().size(), 21u);
    for (const SP& p : s.stroke->points()) EXPECT_DOUBLE_EQ(p.y, s.anchorSpan->center().y());
    EXPECT_NEAR(s.stroke->points()[0].r, std::clamp(0.7 * s.anchorSpan->height(), 4.0, 64.0), 1e-9);
    const auto laid = c.paragraphOf("p2")->laidOut().plainText();
    EXPECT_EQ(laid.mid(s.charStart, s.charEnd - s.charStart).trimmed(), "nucleus holds");
    ASSERT_TRUE(f.stored());
    EXPECT_TRUE(f.stored()->contains("\"b\":\"p2\""));
    QImage shot = quirn::test::snapshotWidget(c, "lesson_surface_highlight");
    EXPECT_FALSE(shot.isNull());

    // Narrow the window: the band moves with its words.
    c.resize(520, 800);
    f.settle();
    c.refreshAnchors();
    const QRectF now = pageBoxOf(displayStroke(c.strokes()[0], c.inkPlaces()));
    const QRectF wordNow = f.phraseBox("p2", "nucleus holds");
    const QPointF centre = c.toPage(wordNow.center());
    EXPECT_NEAR(now.center().y(), centre.y(), 2.0);
    EXPECT_NEAR(now.center().x(), centre.x(), 0.35 * c.toPage(wordNow.bottomRight()).x());
    quirn::test::snapshotWidget(c, "lesson_surface_highlight_narrow");
}

// Expanded, the tool panel grows up and to the left from where its pill stood: its bottom right
// corner stays put and the whole ribbon stays inside the page.
TEST(LessonCanvas, TheToolPanelExpandsInsideThePage) {
    CanvasFixture f;
    LessonCanvas& c = f.open(1000);
    auto* kit = c.findChild<CanvasToolkit*>();
    ASSERT_NE(kit, nullptr);
    const QPoint corner = kit->geometry().bottomRight();
    kit->setExpanded(true);
    f.settle();
    EXPECT_GT(kit->height(), 100);
    EXPECT_EQ(kit->geometry().bottomRight(), corner);
    EXPECT_TRUE(c.rect().contains(kit->geometry())) << kit->geometry().x() << "," << kit->geometry().y();
    quirn::test::snapshotWidget(c, "lesson_toolkit_expanded");
    kit->setExpanded(false);
    f.settle();
    EXPECT_EQ(kit->geometry().bottomRight(), corner);
}

TEST(LessonCanvas, AStrokeInTheMarginIsBlockInkAndStaysBesideItsBlockWhenReopenedWider) {
    CanvasFixture f;
    LessonCanvas& c = f.open(900);
    f.setTool(BrushTool::pen);
    const QRectF para = f.phraseBox("p3", "Mitochondria");
    // A tick in the left margin, level with the third paragraph.
    f.drawLine(QPointF(8, para.center().y() - 4), QPointF(24, para.center().y() + 6));
    ASSERT_EQ(c.strokes().size(), 1u);
    ASSERT_EQ(c.strokes()[0].blockId, QString("p3"));
    EXPECT_FALSE(c.strokes()[0].anchorSpan);
    // Where it stands from the block's corner, in pixels on screen.
    const QRectF block = *c.blockPageRect("p3");
    const QRectF drawn = pageBoxOf(c.strokes()[0].stroke);
    const QPointF offsetBefore = c.fromPage(drawn.topLeft() - block.topLeft());
    const double widthBefore = c.fromPage(drawn.bottomRight() - drawn.topLeft()).x();
    EXPECT_TRUE(f.stored()->contains("\"bt\""));

    // Reopened in a wider window the paragraphs wrap less, the block moves up and the text stands
    // further right: the tick stays as far left of its paragraph, as far down and as large.
    LessonCanvas& wide = f.open(1400);
    ASSERT_EQ(wide.strokes().size(), 1u);
    EXPECT_EQ(wide.strokes()[0].blockId, QString("p3"));
    const QRectF shown = pageBoxOf(displayStroke(wide.strokes()[0], wide.inkPlaces()));
    const QPointF offsetAfter = wide.fromPage(shown.topLeft() - wide.blockPageRect("p3")->topLeft());
    EXPECT_NEAR(offsetAfter.x(), offsetBefore.x(), 1.0);
    EXPECT_NEAR(offsetAfter.y(), offsetBefore.y(), 1.0);
    EXPECT_NEAR(wide.fromPage(shown.bottomRight() - shown.topLeft()).x(), widthBefore, 1.0);
}

// The shared ink table written over the lesson: words stay as written wherever they go (over the
// text or beside it), rough shapes become clean shapes, as on the notebook page.
TEST(LessonCanvas, HandwritingStaysAsWrittenAndShapesBecomeClean) {
    CanvasFixture f;
    LessonCanvas& c = f.open(900, 1200);
    f.setTool(BrushTool::pen);
    const double unitsPerPixel = c.toPage(QPointF(100, 0)).x() / 100;
    ASSERT_GT(unitsPerPixel, 0);
    auto write = [&](const quirn::test::TableStroke& row) {
        const std::size_t before = c.strokes().size();
        c.penDown(row.samples.front() / unitsPerPixel);
        for (std::size_t i = 1; i < row.samples.size(); ++i) c.penMove(row.samples[i] / unitsPerPixel);
        c.penUp();
        EXPECT_EQ(c.strokes().size(), before + 1) << row.name;
        return c.strokes().back().stroke->points().size();
    };
    for (const auto& row : quirn::test::handwritingThatNeverSnaps())
        EXPECT_EQ(write(row), row.samples.size()) << row.name << " was replaced";
    for (const auto& row : quirn::test::shapesThatSnap()) {
        const std::string shape = quirn::test::expectedShape(row);
        EXPECT_EQ(write(row), shape == "line" ? 17u : shape == "circle" ? 49u : 33u) << row.name;
    }
}

// A pen sample repaints a few pixels of the page, and those pieces must show what painting the
// whole page shows there: the text with its link and formula, the committed ink crossing it and
// the stroke being drawn.
TEST(LessonCanvas, RepaintingSmallAreasShowsWhatAWholePaintShows) {
    CanvasFixture f;
    f.state.cadra().lessonContent = CadraJson::parse(R"({"blocks": [
      {"id": "p1", "type": "paragraph", "data": {"text": "Heat is added: $\\Delta U = Q - W$, and <a href=\"https://e.org\">the table</a> shows <i>internal energy</i> rising while $x^2 + 1$ grows."}},
      {"id": "p2", "type": "paragraph", "data": {"text": "Work is done by the gas, so $W > 0$ and <a href=\"https://e.org/w\">work</a> leaves it."}}
    ]})");
    LessonCanvas& c = f.open(700, 600);
    f.setTool(BrushTool::pen);
    const QRectF first = f.phraseBox("p1", "table"), second = f.phraseBox("p2", "done");
    for (int i = 0; i < 6; ++i)
        f.drawLine(QPointF(20 + i * 100, first.top() - 10), QPointF(90 + i * 95, second.bottom() + 10), 20);
    c.penDown(QPointF(30, first.center().y()));
    for (int i = 1; i <= 40; ++i) {
        f.clock.advance(8);
        c.penMove(QPointF(30 + i * 15, first.center().y() + 12 * std::sin(i / 3.0)));
    }
    QWidget* page = c.content();
    const auto render = [&](const QRegion& region) {
        QImage image(page->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        page->render(&image, region.boundingRect().topLeft(), region);
        return image;
    };
    const QImage whole = render(QRegion(page->rect()));
    quirn::test::saveArtifact(whole, QStringLiteral("lesson_surface_pieces_whole"));
    int compared = 0;
    for (int y = int(first.top()) - 30; y < int(second.bottom()) + 30; y += 13)
        for (int x = 0; x < page->width(); x += 37) {
            const QRect piece(x, y, 24, 16);
            const QImage part = render(QRegion(piece));
            for (int py = piece.top(); py <= piece.bottom(); ++py)
                for (int px = piece.left(); px <= piece.right(); ++px)
                    if (page->rect().contains(px, py)) {
                        ASSERT_EQ(part.pixel(px, py), whole.pixel(px, py)) << "at " << px << "," << py;
                        ++compared;
                    }
        }
    EXPECT_GT(compared, 20000);
}

TEST(LessonCanvas, UndoAndRedoKeysStepThroughTheInkAndStoreIt) {
    CanvasFixture f;
    LessonCanvas& c = f.open(900);
    f.setTool(BrushTool::pen);
    QTest::keyClick(&c, Qt::Key_Z, Qt::ControlModifier); // nothing to undo
    f.drawLine(QPointF(100, 300), QPointF(200, 340));
    f.drawLine(QPointF(100, 400), QPointF(200, 380));
    ASSERT_EQ(c.strokes().size(), 2u);
    QTest::keyClick(&c, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(c.strokes().size(), 1u);
    EXPECT_EQ(anchoredInkListFromJson(f.stored()->toStdString()).size(), 1u);
    QTest::keyClick(&c, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(c.strokes().size(), 2u);
    QTest::keyClick(&c, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&c, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(c.strokes().size(), 2u);
    QTest::keyClick(&c, Qt::Key_Y, Qt::ControlModifier); // nothing left to redo
    EXPECT_EQ(c.strokes().size(), 2u);
    // A new stroke empties the redo list.
    QTest::keyClick(&c, Qt::Key_Z, Qt::ControlModifier);
    f.drawLine(QPointF(100, 500), QPointF(200, 520));
    EXPECT_FALSE(c.canRedo());
    // The eraser is one step of its own: undo puts the erased ink back.
    f.setTool(BrushTool::eraser);
    f.drawLine(QPointF(150, 280), QPointF(150, 560), 40);
    EXPECT_TRUE(c.canUndo());
    const size_t afterErase = c.strokes().size();
    QTest::keyClick(&c, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(c.strokes().size(), 2u);
    EXPECT_NE(afterErase, 0u);
    EXPECT_EQ(anchoredInkListFromJson(f.stored()->toStdString()).size(), 2u);
}

TEST(LessonCanvas, TheMarkMenuTogglesAStudentMarkPaintedOverItsWords) {
    CanvasFixture f;
    LessonCanvas& c = f.open(900);
    std::unique_ptr<QMenu> menu(c.selectionMenu("small units"));
    QStringList labels;
    for (QAction* a : menu->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"Copy", "Ask about this", "Highlight", "Underline"}));
    menu->actions()[2]->trigger();
    const reading::StudentMark mark{"p1", TutorMarkKind::highlight, "small units"};
    EXPECT_EQ(f.state.lessonMarks().lessonMarks(), std::vector<reading::StudentMark>{mark});
    EXPECT_TRUE(f.prefs.getString("lesson_marks_7").has_value());
    int highlighted = 0;
    for (const auto& s : c.paintedStrokes()) highlighted += s->color() == 0x663FC4F6u;
    EXPECT_GT(highlighted, 0);
    std::unique_ptr<QMenu> again(c.selectionMenu("small units"));
    EXPECT_EQ(again->actions()[2]->text(), "Remove highlight");
    // A phrase in two blocks, or none, offers only asking.
    std::unique_ptr<QMenu> twice(c.selectionMenu("cell"));
    EXPECT_EQ(twice->actions().size(), 2);
    quirn::test::snapshotWidget(c, "lesson_surface_marks");
}

// The marks' strokes are kept between paints: they must still be found on their words after the
// page narrows (the phrase wraps), after narration rebuilds the block, and be gone once removed.
TEST(LessonCanvas, AStudentMarkFollowsItsWordsThroughReflowAndRebuilds) {
    CanvasFixture f;
    LessonCanvas& c = f.open(900);
    const reading::StudentMark mark{"p1", TutorMarkKind::highlight, "small units"};
    f.state.lessonMarks().toggleLessonMark(mark);
    f.settle();
    const auto expectOnItsWords = [&](const char* when) {
        const reading::InlineTextView* p = c.paragraphOf("p1");
        ASSERT_NE(p, nullptr) << when;
        const auto range = reading::rangeOfPhrase(p->laidOut().plainText(), "small units");
        ASSERT_TRUE(range) << when;
        const QPointF offset = p->mapTo(c.content(), QPoint(0, 0));
        std::vector<QRectF> lines;
        for (const QRectF& r : reading::selectionLineBoxes(p->laidOut(), range->start, range->end))
            lines.emplace_back(c.toPage(r.topLeft() + offset), c.toPage(r.bottomRight() + offset));
        std::vector<StrokePtr> bands;
        for (const auto& s : c.paintedStrokes())
            if (s->color() == 0x663FC4F6u) bands.push_back(s);
        ASSERT_EQ(bands.size(), lines.size()) << when;
        for (size_t i = 0; i < lines.size(); ++i) {
            const QRectF box = reading::strokeBounds(bands[i]->points());
            EXPECT_NEAR(box.left(), lines[i].left(), 0.01) << when;
            EXPECT_NEAR(box.right(), lines[i].right(), 0.01) << when;
            EXPECT_NEAR(box.center().y(), lines[i].center().y(), 0.01) << when;
        }
    };
    expectOnItsWords("opened");
    c.resize(380, 800);
    f.settle();
    expectOnItsWords("narrowed");
    reading::EditorJsInputs in = c.documentView()->inputs();
    in.highlighted = {"p1"};
    c.documentView()->rebuild(std::move(in));
    f.settle();
    expectOnItsWords("rebuilt");
    c.resize(900, 800);
    f.settle();
    expectOnItsWords("widened");
    f.state.lessonMarks().toggleLessonMark(mark);
    f.settle();
    for (const auto& s : c.paintedStrokes()) EXPECT_NE(s->color(), 0x663FC4F6u) << "removed";
}

TEST(LessonCanvas, SelectionSettlesSixHundredMillisecondsAfterThePen) {
    CanvasFixture f;
    LessonCanvas& c = f.open(900);
    f.setTool(BrushTool::pen);
    int settled = 0;
    QObject::connect(&c, &LessonCanvas::selectionSettled, [&] { ++settled; });
    f.drawLine(QPointF(100, 300), QPointF(200, 340));
    f.clock.advance(599);
    EXPECT_EQ(settled, 0);
    f.clock.advance(1);
    EXPECT_EQ(settled, 1);
}

TEST(LessonCanvas, PlayMovesTheHighlightAndTheInkFollowsTheRebuiltText) {
    CanvasFixture f;
    f.state.cadra().lessonTrack =
        test::lessonOf({test::beat("b1", "one two three", 0, {test::cue("highlight", QString("p1"))}),
                        test::beat("b2", "four five six", 0, {test::cue("highlight", QString("p3"))}, QString("p3"))});
    LessonCanvas& c = f.open(900);
    f.setTool(BrushTool::highlighter);
    const QRectF word = f.phraseBox("p3", "release energy");
    f.drawLine(QPointF(word.left() + 2, word.center().y()), QPointF(word.right() - 2, word.center().y()));
    ASSERT_TRUE(c.strokes().at(0).anchorSpan);
    ASSERT_NE(c.playButton(), nullptr);
    c.playButton()->click();
    ASSERT_NE(c.player(), nullptr);
    EXPECT_TRUE(c.player()->playing());
    f.clock.advance(100);
    EXPECT_EQ(c.documentView()->inputs().highlighted, (std::set<QString>{"p1"}));
    const auto* frame = static_cast<reading::BoxWidget*>(c.documentView()->blockWidget("p1"));
    EXPECT_EQ(frame->look().leftBorder, MockPalette::lightBase()->accentDeep);
    f.clock.advance(1300);
    EXPECT_EQ(c.documentView()->inputs().highlighted, (std::set<QString>{"p3"}));
    f.settle();
    // The band is still on its words in the rebuilt paragraph.
    const QRectF shown = reading::strokeBounds(displayStroke(c.strokes()[0], c.inkPlaces())->points());
    EXPECT_NEAR(shown.center().y(), c.toPage(f.phraseBox("p3", "release energy").center()).y(), 2.0);
    quirn::test::snapshotWidget(c, "lesson_surface_playing");
    c.playButton()->click();
    EXPECT_FALSE(c.player()->playing());
}

// Presses the text does not take come up to the page, which selects across paragraphs.
TEST(LessonCanvas, DraggingAcrossParagraphsSelectsTheirTextForTheMarkMenu) {
    CanvasFixture f;
    LessonCanvas& c = f.open(900);
    ASSERT_EQ(f.state.strokes().brush().tool, BrushTool::pan);
    auto* p1 = c.paragraphOf("p1");
    auto* p2 = c.paragraphOf("p2");
    const QRectF from = f.phraseBox("p1", "animal");
    const QRectF to = f.phraseBox("p2", "nucleus");
    // Content points to each view's own coordinates.
    const auto at = [&](QWidget* view, QPointF content) {
        return content - QPointF(view->mapTo(c.content(), QPoint(0, 0)));
    };
    QMouseEvent press(QEvent::MouseButtonPress, at(p1, from.topLeft() + QPointF(0, 4)), QPointF(), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p1, &press);
    QMouseEvent move(QEvent::MouseMove, at(p1, to.bottomRight() - QPointF(0, 4)), QPointF(), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p1, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, at(p1, to.bottomRight() - QPointF(0, 4)), QPointF(), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(p1, &release);
    EXPECT_TRUE(c.selectedText().startsWith("animal is made of cells")) << c.selectedText().toStdString();
    EXPECT_TRUE(c.selectedText().endsWith("\nThe nucleus")) << c.selectedText().toStdString();
    EXPECT_TRUE(p1->selection().has_value());
    EXPECT_TRUE(p2->selection().has_value());
    EXPECT_FALSE(c.paragraphOf("p3")->selection().has_value());
    quirn::test::snapshotWidget(c, "lesson_surface_selection");
    // Across two blocks it is in neither: the menu offers copying and asking only.
    std::unique_ptr<QMenu> menu(c.selectionMenu(c.selectedText()));
    EXPECT_EQ(menu->actions().size(), 2);
    // An ink tool writes instead of selecting.
    f.setTool(BrushTool::pen);
    QApplication::sendEvent(p1, &press);
    EXPECT_TRUE(c.selectedText().startsWith("animal"));
}

TEST(LessonCanvas, NarrationScrollsEasedToTheFocusedBlock) {
    CanvasFixture f;
    f.state.cadra().lessonTrack = test::lessonOf({test::beat("b1", "one two three", 0, {}, QString("p1")),
                                                  test::beat("b2", "four five six", 0, {}, QString("p3"))});
    LessonCanvas& c = f.open(400, 360); // narrow and short: the last paragraph is out of sight
    c.playButton()->click();
    f.clock.advance(1300);
    QAbstractAnimation* scroll = c.scrollAnimation();
    ASSERT_NE(scroll, nullptr);
    auto* eased = qobject_cast<QVariantAnimation*>(scroll);
    ASSERT_NE(eased, nullptr);
    EXPECT_EQ(eased->duration(), 400);
    EXPECT_EQ(eased->easingCurve().type(), QEasingCurve::OutCubic);
    const int top = c.documentView()->blockWidget("p3")->mapTo(c.content(), QPoint(0, 0)).y();
    QScrollBar* bar = c.page()->verticalScrollBar();
    EXPECT_EQ(eased->endValue().toInt(),
              std::clamp(top - int(0.2 * c.page()->viewport()->height()), bar->minimum(), bar->maximum()));
    EXPECT_GT(eased->endValue().toInt(), 0);
    eased->setCurrentTime(200); // eased out: more than half of the way at half the time
    EXPECT_GT(bar->value(), eased->endValue().toInt() / 2);
    eased->setCurrentTime(400);
    EXPECT_EQ(bar->value(), eased->endValue().toInt());
}

TEST(LessonCanvas, TheNarrationVoiceFitsTheStudentsLanguage) {
    const QStringList voices = {"ravi", "ta_meena", "Hindi_Asha"};
    struct Row {
        QStringList voices;
        const char* language;
        std::optional<QString> voice;
    } rows[] = {
        {voices, "ta", QString("ta_meena")},
        {voices, "hi", QString("Hindi_Asha")},
        {voices, "en", QString("ravi")},
        {{"ta_a", "hi_b"}, "en", QString("ta_a")},
        {{"tamil voice"}, "ta", QString("tamil voice")},
        {{}, "en", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(voiceForLanguage(r.voices, r.language), r.voice) << r.language;
}

// A Tamil lesson for a student who reads English: the first play asks once whether to open the
// English edition; continuing plays the Tamil track, and an edition that cannot be had says so.
TEST(LessonCanvas, ALessonInAnotherLanguageOffersTheStudentsEditionOnce) {
    for (const bool view : {false, true}) {
        SCOPED_TRACE(view ? "view English" : "continue in Tamil");
        CanvasFixture f;
        CadraLesson track = test::lessonOf({test::beat("b1", "one two three"), test::beat("b2", "four five six")});
        track.lang = QStringLiteral("ta");
        track.voices = {"ta_meena", "ravi"};
        f.state.cadra().lessonTrack = track;
        LessonCanvas& c = f.open(900);
        c.playButton()->click();
        QWidget* question = c.editionQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(c.player(), nullptr);
        EXPECT_EQ(question->findChild<QLabel*>("editionTitle")->text(), "View in English?");
        EXPECT_EQ(question->findChild<QLabel*>("editionText")->text(),
                  QString::fromUtf8("This textbook is in Tamil, so the lesson — including the narration — plays in "
                                    "Tamil. You've set your language to English. Open the English edition of this "
                                    "book instead?"));
        f.settle();
        EXPECT_EQ(quirn::test::cutWrappedTexts(question), QStringList());
        quirn::test::snapshotWidget(c, view ? "lesson_surface_edition_question" : "lesson_surface_edition_continue");
        question->findChild<QPushButton*>(view ? "editionView" : "editionContinue")->click();
        if (view) {
            // No learning service here: the edition cannot be had, and the lesson plays in Tamil.
            QElapsedTimer waited;
            waited.start();
            while (!c.player() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            EXPECT_EQ(c.findChild<QLabel*>("lessonNotice")->text(),
                      QString::fromUtf8("No English edition available — continuing in Tamil."));
            EXPECT_TRUE(c.findChild<QLabel*>("lessonNotice")->isVisible());
            f.clock.advance(3000);
            EXPECT_FALSE(c.findChild<QLabel*>("lessonNotice")->isVisible());
        }
        ASSERT_NE(c.player(), nullptr);
        EXPECT_EQ(f.state.cadra().lessonVoice, QString("ravi")) << "the first voice that is neither Tamil nor Hindi";
        c.playButton()->click();
        c.playButton()->click();
        EXPECT_EQ(c.editionQuestion(), nullptr) << "asked once per surface";
    }
}

TEST(LessonCanvas, NarrationClipsNamedByPathPlayFromTheServiceOnTheMediaGiven) {
    CanvasFixture f;
    f.state.cadra().lessonTrack = test::lessonOf(
        {test::withTiming(test::beat("b1", "one two three", 0, {}, QString("p1")), 2.0, {}, QString("/media/b1.wav")),
         test::withTiming(test::beat("b2", "four five six"), 2.0, {}, QString("https://cdn.example/b2.wav"))});
    test::FakeMedia::Log log;
    LessonCanvasOptions o;
    o.smooth = plainSmooth;
    o.clock = &f.clock;
    o.assetBase = QStringLiteral("http://127.0.0.1:9/");
    o.media = [&log] { return std::make_unique<test::FakeMedia>(log); };
    LessonCanvas c(
        f.state, "# Cells", QString("Cells"), [] {}, [] {}, o);
    c.resize(900, 700);
    c.show();
    f.settle();
    c.playButton()->click();
    EXPECT_EQ(log.playlist, (QStringList{"http://127.0.0.1:9/media/b1.wav", "https://cdn.example/b2.wav"}));
    EXPECT_TRUE(c.player()->onAudio());
}

struct OverlayFixture : CanvasFixture {
    std::unique_ptr<LessonOverlay> overlay;
    int backs = 0, signIns = 0;
    LessonOverlay& openOverlay() {
        LessonOverlay::Actions a;
        a.onBack = [this] { ++backs; };
        a.onSignIn = [this](std::function<void()>) { ++signIns; };
        LessonCanvasOptions o;
        o.smooth = plainSmooth;
        o.clock = &clock;
        overlay = std::make_unique<LessonOverlay>(MockPalette::lightBase(), state, a, o);
        overlay->resize(900, 700);
        return *overlay;
    }
};

TEST(LessonOverlay, PanelsFollowTheLoadAndTheSampleKeepsAwayFromTheLesson) {
    OverlayFixture f;
    f.state.cadra().lessonMarkdown.reset();
    f.state.cadra().lessonContent.reset();
    f.state.cadra().lessonTargetItemId = 7;
    LessonOverlay& o = f.openOverlay();
    EXPECT_EQ(o.showing(), LessonOverlay::Showing::skeleton);
    quirn::test::snapshotWidget(o, "lesson_window_skeleton");

    struct Row {
        const char* error;
        const char* title;
        const char* first;
    } rows[] = {
        {"Sign in with Google to open lessons.", "Sign in to open lessons", "Sign in with Google"},
        {"Topic unlocks later", "This lesson is locked.", "Back"},
        {"Finish an earlier topic", "This lesson is locked.", "Back"},
        {"[404] Not found", "[404] Not found", "Try again"},
    };
    int i = 0;
    for (const auto& row : rows) {
        f.state.cadra().lessonError = QString(row.error);
        f.state.notifyListeners();
        ASSERT_EQ(o.showing(), LessonOverlay::Showing::status) << row.error;
        EXPECT_EQ(o.current()->findChild<QLabel*>("statusTitle")->text(), row.title);
        EXPECT_EQ(o.current()->findChild<QPushButton*>("statusPrimary")->text(), row.first);
        o.show(); // the window's own load finds the error standing for its item and stays put
        QApplication::processEvents();
        EXPECT_EQ(quirn::test::cutWrappedTexts(o.current()), QStringList()) << row.error;
        quirn::test::snapshotWidget(o, QString("lesson_window_status_%1").arg(i++));
    }
    EXPECT_EQ(classifyLessonError("Locked"), LessonErrorCase::locked);

    // The failed load left the earlier lesson's document and id on the state: the sample uses
    // neither, stores no ink and has no mark-done.
    f.state.cadra().lessonItemId = 7;
    f.state.cadra().lessonContent = CadraJson::parse(kCellsLesson);
    o.current()->findChild<QPushButton*>("statusSample")->click();
    ASSERT_EQ(o.showing(), LessonOverlay::Showing::sample);
    LessonCanvas* sample = o.canvas();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->documentView(), nullptr);
    EXPECT_NE(sample->markdownView(), nullptr);
    EXPECT_EQ(sample->markDoneButton(), nullptr);
    // No sample video is set here: its line is still a video card.
    EXPECT_EQ(sample->markdownView()->findChildren<reading::VideoCard*>().size(), 1);
    f.setTool(BrushTool::pen);
    sample->penDown(QPointF(100, 200));
    sample->penMove(QPointF(160, 230));
    sample->penUp();
    EXPECT_EQ(sample->strokes().size(), 1u);
    EXPECT_FALSE(f.stored().has_value());
    quirn::test::snapshotWidget(o, "lesson_window_sample");

    // The loaded lesson replaces nothing while the sample stays open.
    f.state.cadra().lessonMarkdown = QStringLiteral("# Cells");
    f.state.notifyListeners();
    EXPECT_EQ(o.showing(), LessonOverlay::Showing::sample);
}

TEST(LessonOverlay, ALoadedLessonShowsTheSurfaceAndANewItemANewOne) {
    OverlayFixture f;
    f.setTool(BrushTool::pen);
    LessonOverlay& o = f.openOverlay();
    EXPECT_EQ(f.state.strokes().brush().tool, BrushTool::pan) << "the page opens scrollable";
    ASSERT_EQ(o.showing(), LessonOverlay::Showing::lesson);
    LessonCanvas* first = o.canvas();
    EXPECT_NE(first->documentView(), nullptr);
    EXPECT_EQ(first->markDoneButton()->text(), QString::fromUtf8("✓ Mark as done"));
    f.state.cadra().lessonCompleted = true;
    f.state.notifyListeners();
    EXPECT_EQ(o.canvas(), first);
    EXPECT_TRUE(first->markDoneButton()->text().endsWith("Completed"));
    f.state.cadra().lessonItemId = 8;
    f.state.notifyListeners();
    EXPECT_NE(o.canvas(), first);
    EXPECT_EQ(f.state.strokes().brush().tool, BrushTool::pan);
    // However many surfaces came and went, closing gives the student's pen back.
    f.overlay.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.state.strokes().brush().tool, BrushTool::pen);
}

// A signed-in state against the in-process learning-service fake, pointed at lesson 501, for
// closing the window while its loads are still out.
struct LoadFixture {
    quirn::test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    quirn::test::FakeCadra fake;
    quirn::test::FakeSecureStorage secure;
    std::unique_ptr<AppState> state = std::make_unique<AppState>(secure);
    static constexpr const char* kItemPath = "/courses/11/items/501";

    LoadFixture() {
        if (!quirn::test::openRealCore()) ADD_FAILURE() << "the native core was not built";
        state->setPreferenceSource([this] { return &prefs; });
        quirn::test::waitTask(state->init(temp.file("data")));
        AppStateCadra& cadra = state->cadra();
        cadra.baseUrl = QString::fromStdString(fake.endpoint());
        cadra.print = [](const QString&) {};
        cadra.cadraCourseId = 11;
        cadra.native.freshIdToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("idt-good"); };
        cadra.native.saveToken = [](const QString&) {};
        cadra.native.clearToken = [] {};
        fake.acceptedIdTokens.insert("idt-good");
        state->setUser(native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Asha"), QStringLiteral("google")});
        state->setCadraToken(QString::fromStdString(fake.mintToken(4'000'000'000)));
        cadra.setLessonTarget(501);
    }
    template <typename Done> bool pumpUntil(Done done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    void pump(int turns = 20) {
        for (int i = 0; i < turns; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::unique_ptr<LessonOverlay> openOverlay(LessonOverlay::Actions a = {}) {
        LessonCanvasOptions o;
        o.smooth = plainSmooth;
        o.assetBase = QString::fromStdString(fake.endpoint());
        auto overlay = std::make_unique<LessonOverlay>(MockPalette::lightBase(), *state, a, o);
        overlay->resize(900, 700);
        overlay->show();
        return overlay;
    }
    // Drains every deferred deletion, so a dangling callback fires now rather than later.
    void drain() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        pump();
    }
};

quirn::test::FakeCadra::Script held() {
    quirn::test::FakeCadra::Script s;
    s.hang = true;
    return s;
}

TEST(LessonLoads, TheLessonLoadsFromTheServiceWithItsPictures) {
    LoadFixture f;
    auto overlay = f.openOverlay();
    ASSERT_TRUE(f.pumpUntil([&] { return overlay->showing() == LessonOverlay::Showing::lesson; }));
    ASSERT_NE(overlay->canvas()->documentView(), nullptr);
    ASSERT_TRUE(f.pumpUntil([&] {
        const auto pictures = overlay->canvas()->findChildren<reading::NetworkPicture*>();
        if (pictures.isEmpty()) return false;
        for (auto* p : pictures)
            if (p->state() == reading::NetworkPicture::State::loading) return false;
        return true;
    }));
    for (auto* p : overlay->canvas()->findChildren<reading::NetworkPicture*>())
        EXPECT_EQ(p->state(), reading::NetworkPicture::State::shown);
    quirn::test::snapshotWidget(*overlay, "lesson_window_lesson_501");
}

// The goals did not come in (refused before the student signed in, or failed), so the learner's
// course is not known and the load says there is none. Loading again, after signing in from the
// panel or with "Try again", asks for the goals first, and the lesson shows.
TEST(LessonLoads, LoadingAgainAsksForGoalsThatAreNotInThenShowsTheLesson) {
    for (const bool signIn : {true, false}) {
        SCOPED_TRACE(signIn ? "signed in from the panel" : "tried again");
        LoadFixture f;
        AppStateCadra& cadra = f.state->cadra();
        cadra.cadraCourseId.reset();
        cadra.goalsError = QStringLiteral("sign in to manage goals");
        LessonOverlay::Actions a;
        a.onSignIn = [](std::function<void()> followUp) { followUp(); }; // a sign-in that succeeded
        auto overlay = f.openOverlay(a);
        ASSERT_TRUE(f.pumpUntil([&] { return overlay->showing() == LessonOverlay::Showing::status; }));
        EXPECT_EQ(cadra.lessonError, QStringLiteral("Exception: no course available"));
        if (signIn) {
            cadra.lessonError = QStringLiteral("Exception: Sign in with Google to open lessons.");
            f.state->notifyListeners();
        }
        auto* primary = overlay->current()->findChild<QPushButton*>("statusPrimary");
        EXPECT_EQ(primary->text(), signIn ? "Sign in with Google" : "Try again");
        primary->click();
        ASSERT_TRUE(f.pumpUntil([&] { return overlay->showing() == LessonOverlay::Showing::lesson; }))
            << cadra.lessonError.value_or(QString()).toStdString();
        EXPECT_EQ(f.fake.count("GET", "/goals"), 1);
        EXPECT_EQ(cadra.lessonItemId, 501);
        overlay.reset();
        f.drain();
    }
}

// Play loads the lesson's board from the service; once it draws, it stands after the block the
// narration focused, and the window can close while it plays.
TEST(LessonLoads, PlayShowsTheBoardAfterTheFocusedBlock) {
    LoadFixture f;
    auto overlay = f.openOverlay();
    ASSERT_TRUE(f.pumpUntil([&] { return overlay->showing() == LessonOverlay::Showing::lesson; }));
    LessonCanvas* c = overlay->canvas();
    ASSERT_NE(c->playButton(), nullptr);
    c->playButton()->click();
    ASSERT_TRUE(f.pumpUntil([&] { return c->documentView()->inputs().board != nullptr; }));
    ASSERT_NE(c->board(), nullptr);
    EXPECT_TRUE(c->board()->ready());
    EXPECT_FALSE(c->board()->drawList()->empty());
    const auto anchor = c->documentView()->inputs().boardAnchor;
    ASSERT_TRUE(anchor.has_value());
    EXPECT_NE(c->documentView()->blockWidget(*anchor), nullptr);
    EXPECT_EQ(c->boardFrame()->parentWidget(), c->documentView());
    EXPECT_TRUE(c->boardFrame()->isVisible());
    EXPECT_EQ(f.fake.count("GET", "/courses/11/items/501/board"), 1);
    f.pump();
    quirn::test::snapshotWidget(*overlay, "lesson_window_board_501");
    overlay.reset();
    f.drain();
}

// Ink written over the narration's board goes with the board: without the board (the lesson
// opened again and not yet played) it is kept but not laid over the words that then stand there,
// and it comes back at the board's corner when the board shows again.
TEST(LessonLoads, InkOverTheBoardStaysWithTheBoard) {
    LoadFixture f;
    const auto playUntilTheBoard = [&](LessonCanvas* c) {
        c->playButton()->click();
        return f.pumpUntil([&] { return c->documentView()->inputs().board != nullptr; });
    };
    const auto boardBox = [](LessonCanvas* c) {
        QWidget* frame = c->boardFrame();
        return QRectF(frame->mapTo(c->content(), QPoint(0, 0)), QSizeF(frame->size()));
    };
    QRectF drawnAt;
    {
        auto overlay = f.openOverlay();
        ASSERT_TRUE(f.pumpUntil([&] { return overlay->showing() == LessonOverlay::Showing::lesson; }));
        LessonCanvas* c = overlay->canvas();
        ASSERT_TRUE(playUntilTheBoard(c));
        c->playButton()->click(); // paused where the board stands
        f.pump();
        f.state->strokes().setBrush(f.state->strokes().brush().copyWith(BrushTool::pen));
        const QRectF board = boardBox(c);
        ASSERT_GT(board.height(), 60);
        // Along the board's lower edge, where the issue's stroke was.
        const QPointF from(board.left() + 40, board.bottom() - 24), to(board.left() + 240, board.bottom() - 20);
        c->penDown(from);
        for (int i = 1; i <= 12; ++i) c->penMove(from + (to - from) * (i / 12.0));
        c->penUp();
        f.pump();
        ASSERT_EQ(c->strokes().size(), 1u);
        EXPECT_EQ(c->strokes()[0].blockId, kBoardInkId);
        ASSERT_EQ(c->paintedStrokes().size(), 1u);
        drawnAt = pageBoxOf(c->paintedStrokes()[0]).translated(-c->toPage(board.topLeft()));
        overlay.reset();
        f.drain();
    }
    // Opened again: the board is not shown, the ink is kept and not painted over the text.
    auto overlay = f.openOverlay();
    ASSERT_TRUE(f.pumpUntil([&] { return overlay->showing() == LessonOverlay::Showing::lesson; }));
    LessonCanvas* c = overlay->canvas();
    f.pump();
    ASSERT_EQ(c->strokes().size(), 1u);
    EXPECT_EQ(c->strokes()[0].blockId, kBoardInkId);
    EXPECT_TRUE(c->paintedStrokes().empty());
    quirn::test::snapshotWidget(*overlay, "lesson_board_ink_without_the_board");
    // Played to the board again: the ink is back at its corner.
    ASSERT_TRUE(playUntilTheBoard(c));
    c->playButton()->click();
    ASSERT_TRUE(f.pumpUntil([&] { return c->paintedStrokes().size() == 1u; }));
    f.pump(60); // laid out again with the board in it
    ASSERT_EQ(c->paintedStrokes().size(), 1u);
    const QRectF again = pageBoxOf(c->paintedStrokes()[0]).translated(-c->toPage(boardBox(c).topLeft()));
    EXPECT_NEAR(again.left(), drawnAt.left(), 1.0);
    EXPECT_NEAR(again.top(), drawnAt.top(), 1.0);
    quirn::test::snapshotWidget(*overlay, "lesson_board_ink_with_the_board");
    overlay.reset();
    f.drain();
}

// The window goes while each of its loads is held back by the service; the reply then arrives
// for a window that no longer exists, and the state stays usable for the next window.
TEST(LessonLoads, ClosingTheWindowWhileItsLoadsAreOutIsSafe) {
    struct Row {
        const char* name;
        const char* method;
        std::string path;
        bool lessonFirst; // the lesson text is shown before the held load starts
        bool play;        // the held load is the narration track the play button asks for
    } rows[] = {
        {"lesson", "GET", LoadFixture::kItemPath, false, false},
        {"picture", "GET", "/media/ramp.png", true, false},
        {"track", "GET", std::string(LoadFixture::kItemPath) + "/lesson", true, true},
        {"mark done", "POST", std::string(LoadFixture::kItemPath) + "/complete", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadFixture f;
        f.fake.script(row.method, row.path, held());
        auto overlay = f.openOverlay();
        if (row.lessonFirst) {
            ASSERT_TRUE(f.pumpUntil([&] { return overlay->showing() == LessonOverlay::Showing::lesson; }));
            if (row.play) overlay->canvas()->playButton()->click();
            if (std::string(row.method) == "POST") overlay->canvas()->markDoneButton()->click();
        }
        ASSERT_TRUE(f.pumpUntil([&] { return f.fake.count(row.method, row.path) > 0; }));
        overlay.reset();
        f.drain();
        f.fake.releaseHangs();
        f.pump(40);
        EXPECT_TRUE(
            f.pumpUntil([&] { return !f.state->cadra().lessonLoading && !f.state->cadra().lessonTrackLoading; }));
        f.drain();
        // A new window over the same state shows the lesson.
        f.fake.clearScripts();
        auto again = f.openOverlay();
        EXPECT_TRUE(f.pumpUntil([&] { return again->showing() == LessonOverlay::Showing::lesson; }));
    }
}

// The whole program goes (the window, then the state) with the lesson load still out.
TEST(LessonLoads, TheStateCanGoWhileTheLessonLoadIsOut) {
    LoadFixture f;
    f.fake.script("GET", LoadFixture::kItemPath, held());
    auto overlay = f.openOverlay();
    ASSERT_TRUE(f.pumpUntil([&] { return f.fake.count("GET", LoadFixture::kItemPath) > 0; }));
    overlay.reset();
    f.state.reset();
    f.drain();
    f.fake.releaseHangs();
    f.pump(40);
}

// The tutor's board on the lesson, the same overlay the canvas shows: beside the page on a
// landscape window, where the text, the header and the tool panel keep clear of it, and over the
// page on a portrait one. The "Keep talking?" pill shows with or without the tutor's panel.
struct BoardOnTheLesson : CanvasFixture {
    void showBoard(bool shown) {
        whiteboard::BoardSession taught;
        taught.title = QStringLiteral("Cells");
        state.boardSessions().boardPage = state.currentPage;
        state.boardSessions().shownStoredSession =
            shown ? std::optional<whiteboard::BoardSession>(taught) : std::nullopt;
        state.brioEvents().whiteboardRevealed = shown;
        state.brioEvents().whiteboardWidthFrac = 0.4;
        state.notifyListeners();
        settle();
    }
    int rightOf(QWidget* w) const { return w->mapTo(canvas.get(), QPoint(w->width(), 0)).x(); }
};

// The shared ink table written over the lesson while the tutor's board stands beside it: the same
// as without the board.
TEST(LessonBoard, HandwritingBesideTheBoardStaysAsWrittenAndShapesBecomeClean) {
    BoardOnTheLesson f;
    LessonCanvas& c = f.open(1600, 1200);
    f.showBoard(true);
    ASSERT_GT(c.boardInset(), 0);
    f.setTool(BrushTool::pen);
    const double unitsPerPixel = c.toPage(QPointF(100, 0)).x() / 100 - c.toPage(QPointF(0, 0)).x() / 100;
    ASSERT_GT(unitsPerPixel, 0);
    const QPointF origin = c.toPage(QPointF(0, 0));
    auto write = [&](const quirn::test::TableStroke& row) {
        const std::size_t before = c.strokes().size();
        const auto at = [&](QPointF p) { return (p - origin) / unitsPerPixel; };
        c.penDown(at(row.samples.front()));
        for (std::size_t i = 1; i < row.samples.size(); ++i) c.penMove(at(row.samples[i]));
        c.penUp();
        EXPECT_EQ(c.strokes().size(), before + 1) << row.name;
        return c.strokes().back().stroke->points().size();
    };
    for (const auto& row : quirn::test::handwritingThatNeverSnaps())
        EXPECT_EQ(write(row), row.samples.size()) << row.name << " was replaced";
    for (const auto& row : quirn::test::shapesThatSnap()) {
        const std::string shape = quirn::test::expectedShape(row);
        EXPECT_EQ(write(row), shape == "line" ? 17u : shape == "circle" ? 49u : 33u) << row.name;
    }
}

TEST(LessonBoard, TheTutorsBoardStandsBesideTheLessonAndTheTextMakesRoom) {
    for (const int width : {800, 1280, 1920}) {
        BoardOnTheLesson f;
        LessonCanvas& c = f.open(width, 760);
        ASSERT_NE(c.whiteboard(), nullptr);
        EXPECT_FALSE(c.whiteboard()->isVisible());
        const int textRight = f.rightOf(c.documentView());
        quirn::test::snapshotWidget(c, QStringLiteral("lesson_%1_without_board").arg(width));

        f.showBoard(true);
        ASSERT_TRUE(c.whiteboard()->isVisible()) << width;
        EXPECT_EQ(c.whiteboard()->layout(), WhiteboardOverlay::Layout::Side) << width;
        const int inset = int(std::lround(width * 0.4));
        EXPECT_EQ(c.boardInset(), inset);
        EXPECT_NEAR(c.whiteboard()->boardRect().left(), width - inset, 2) << width;
        // Nothing of the page's own stands under the board.
        EXPECT_LE(f.rightOf(c.documentView()), width - inset) << width;
        EXPECT_LE(textRight - f.rightOf(c.documentView()), inset) << width;
        EXPECT_LE(c.toolkit()->geometry().right(), width - inset) << width;
        auto* title = c.findChild<QLabel*>(QStringLiteral("lessonTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_LE(f.rightOf(c.markDoneButton()), width - inset) << width;
        EXPECT_LE(f.rightOf(title), width - inset) << width;
        // The text wraps within what is left, and the board takes only its own part: the page
        // still scrolls and writes to its left.
        EXPECT_GT(c.documentView()->width(), 200) << width;
        EXPECT_TRUE(c.whiteboard()->mask().contains(QPoint(width - 10, 300)));
        EXPECT_FALSE(c.whiteboard()->mask().contains(QPoint(40, 300)));
        quirn::test::snapshotWidget(c, QStringLiteral("lesson_%1_with_board").arg(width));

        // Folded away, the page has its width back.
        f.showBoard(false);
        EXPECT_FALSE(c.whiteboard()->isVisible());
        EXPECT_EQ(c.boardInset(), 0);
        EXPECT_EQ(f.rightOf(c.documentView()), textRight);
    }
}

TEST(LessonBoard, OnAPortraitWindowTheBoardCoversThePageAndTakesNoSide) {
    BoardOnTheLesson f;
    LessonCanvas& c = f.open(700, 1000);
    f.showBoard(true);
    ASSERT_TRUE(c.whiteboard()->isVisible());
    EXPECT_EQ(c.whiteboard()->layout(), WhiteboardOverlay::Layout::Full);
    EXPECT_EQ(c.boardInset(), 0);
    quirn::test::snapshotWidget(c, "lesson_portrait_with_board");
}

TEST(LessonBoard, TheKeepTalkingPillShowsOnTheLessonWithThePanelClosed) {
    BoardOnTheLesson f;
    LessonCanvas& c = f.open(1100);
    ASSERT_NE(c.turnClosing(), nullptr);
    EXPECT_FALSE(c.turnClosing()->isVisible());
    EXPECT_FALSE(c.tutorPanelOpen());
    f.state.brioAudio().applyServerClosing(4000);
    f.state.notifyListeners();
    f.settle();
    ASSERT_TRUE(c.turnClosing()->isVisible());
    EXPECT_EQ(c.turnClosing()->pill()->label(), "Keep talking?");
    EXPECT_EQ(c.turnClosing()->geometry(), c.rect());
    // Over everything the page has.
    EXPECT_EQ(c.children().last(), c.turnClosing());
}

// Ink written while the board stood beside the page (the text narrower, the lines wrapped
// otherwise) comes back at its words and beside its block when the lesson is reopened without
// the board, and the other way round.
TEST(LessonBoard, InkWrittenWithTheBoardBesideComesBackAtItsWordsWithoutIt) {
    for (const bool boardFirst : {true, false}) {
        BoardOnTheLesson f;
        f.showBoard(boardFirst);
        LessonCanvas& c = f.open(1280, 760);
        ASSERT_EQ(c.boardInset() > 0, boardFirst);
        f.setTool(BrushTool::pen);
        // A line under "nucleus holds" and a tick in the margin beside the third paragraph.
        const QRectF words = f.phraseBox("p2", "nucleus holds");
        f.drawLine(QPointF(words.left() + 1, words.bottom() + 1), QPointF(words.right() - 1, words.bottom() + 2));
        const QRectF third = *c.blockPageRect("p3");
        const QPointF tickAt = c.fromPage(third.topLeft()) + QPointF(-30, 6);
        f.drawLine(tickAt, tickAt + QPointF(14, 10), 8);
        ASSERT_EQ(c.strokes().size(), 2u);
        ASSERT_TRUE(c.strokes()[0].anchorSpan) << "the line is on its words";
        ASSERT_EQ(c.strokes()[1].blockId, QString("p3"));
        const QPointF tickFromBlock =
            c.fromPage(pageBoxOf(c.strokes()[1].stroke).topLeft()) - c.fromPage(c.blockPageRect("p3")->topLeft());

        // Reopened in the other layout.
        f.showBoard(!boardFirst);
        LessonCanvas& again = f.open(1280, 760);
        ASSERT_EQ(again.boardInset() > 0, !boardFirst);
        ASSERT_EQ(again.strokes().size(), 2u);
        const QRectF line = pageBoxOf(displayStroke(again.strokes()[0], again.inkPlaces()));
        const QRectF wordsNow = f.phraseBox("p2", "nucleus holds");
        EXPECT_NEAR(again.fromPage(line.center()).x(), wordsNow.center().x(), 0.2 * wordsNow.width()) << boardFirst;
        EXPECT_NEAR(again.fromPage(line.center()).y(), wordsNow.bottom(), 8) << boardFirst;
        const QRectF tick = pageBoxOf(displayStroke(again.strokes()[1], again.inkPlaces()));
        const QPointF tickNow = again.fromPage(tick.topLeft()) - again.fromPage(again.blockPageRect("p3")->topLeft());
        EXPECT_NEAR(tickNow.x(), tickFromBlock.x(), 1.0) << boardFirst;
        EXPECT_NEAR(tickNow.y(), tickFromBlock.y(), 1.0) << boardFirst;
        quirn::test::snapshotWidget(again, boardFirst ? QStringLiteral("lesson_ink_reopened_without_board")
                                                      : QStringLiteral("lesson_ink_reopened_with_board"));
    }
}

// Ink between blocks (over the lesson's own board, say) keeps to the nearest block, so it does
// not land on other words when the blocks move.
TEST(LessonBoard, InkBetweenBlocksKeepsToTheNearestBlock) {
    CanvasFixture f;
    LessonCanvas& c = f.open(1000);
    f.setTool(BrushTool::pen);
    const QRectF p2 = *c.blockPageRect("p2"), p3 = *c.blockPageRect("p3");
    ASSERT_GT(p3.top(), p2.bottom());
    // In the gap, nearer the third paragraph.
    const double y = c.fromPage(QPointF(0, p3.top() - 0.2 * (p3.top() - p2.bottom()))).y();
    const double x = c.fromPage(p3.topLeft()).x() + 200;
    f.drawLine(QPointF(x, y - 1), QPointF(x + 40, y + 1), 6);
    ASSERT_EQ(c.strokes().size(), 1u);
    EXPECT_EQ(c.strokes()[0].blockId, QString("p3"));
    EXPECT_TRUE(c.strokes()[0].origin);
}

} // namespace
} // namespace quirn::lesson
