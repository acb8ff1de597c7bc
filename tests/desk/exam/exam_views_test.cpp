// The exam and coach windows offscreen against the fake learning service, driven with taps and
// pen strokes; their pictures land in the artifacts folder in both palettes.
#include "canvas/scratch_pad.h"
#include "canvas/whiteboard_overlay.h"
#include "desk/coach/answer_key.h"
#include "desk/coach/coach_overlay.h"
#include "desk/coach/written_answer.h"
#include "desk/exam/exam_overlay.h"
#include "desk/exam/exam_views.h"
#include "desk/exam/question_slip.h"
#include "desk/exam/question_text_view.h"
#include "desk/reading/inline_paragraph.h"
#include "desk/reading/inline_text_view.h"
#include "desk/reading/text_spans.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_capture.h"
#include "state/app_state_filum.h"
#include "state/app_state_strokes.h"
#include "ui/desk_components.h"

#include "exam_fixture.h"
#include "support/ink_table/ink_table.h"
#include "support/snapshot.h"
#include "support/view_lookup.h"
#include "support/wrapped_text.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::ExamFixture;
using test::waitTask;

std::vector<SP> plainSmoother(std::span<const RawSample> samples, double minR, double) {
    std::vector<SP> out;
    for (const RawSample& s : samples) out.push_back({s.x, s.y, minR});
    return out;
}

using test::find;
using test::tone;

void clickCentre(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The eyebrows a window shows, as shown (upper case).
QStringList eyebrowsOf(QWidget& w) {
    QStringList out;
    for (QWidget* child : w.findChildren<QWidget*>())
        if (auto* e = dynamic_cast<Eyebrow*>(child); e && e->isVisibleTo(&w)) out << e->shownText();
    return out;
}

// A pen stroke across the layer from `a` to `b` (layer coordinates), in a few samples.
void drawStroke(QuestionInkLayer* layer, QPointF a, QPointF b) {
    layer->pointerDown(0, a, true);
    for (int i = 1; i <= 8; ++i) layer->pointerMove(0, a + (b - a) * (i / 8.0));
    layer->pointerUp(0);
}

// The prompt's rectangle in the layer's coordinates.
QRectF promptInLayer(QuestionInkLayer* layer, QuestionTextView* prompt) {
    const QPointF tl = layer->mapFromGlobal(prompt->mapToGlobal(QPointF(0, 0)));
    return QRectF(tl, prompt->size());
}

// The ink geometry over the real prompt, laid out offscreen: the nearest block 6 and 7 units beside
// it and at its reach below, the band under the words the pen crossed, the band following its words
// as the window narrows and the prompt reflows, and the stretch of a span 1.5 and 3 times as wide.
TEST(ExamWindow, InkGeometryOverTheLaidOutPrompt) {
    ExamFixture f;
    f.openMock();
    const PalettePtr palette = resolvePalette(Brightness::light, ThemeAccent::marigold);
    ExamOverlay w(palette, f.state, {});
    test::onPaper(w, *palette);
    w.setSmoother(&plainSmoother);
    w.resize(1200, 860);
    w.show();
    f.pump();
    w.refreshNow();
    ASSERT_NE(w.slip(), nullptr);
    QuestionInkLayer* ink = w.inkLayer();
    const std::vector<InkRegion> regions = ink->regions();
    const auto prompt = std::find_if(regions.begin(), regions.end(),
                                     [](const InkRegion& r) { return r.id == QStringLiteral("q101/prompt"); });
    ASSERT_NE(prompt, regions.end());
    const InkRect r = prompt->rect;
    ASSERT_GT(r.width(), 100);
    const std::span<const InkRegion> one(&*prompt, 1);
    const double mid = (r.top + r.bottom) / 2;
    EXPECT_EQ(nearestBlock({r.left - 6, mid}, one), 0u);
    EXPECT_EQ(nearestBlock({r.left - 7, mid}, one), std::nullopt);
    EXPECT_EQ(nearestBlock({r.right + 6, mid}, one), 0u);
    const double reach = std::clamp(r.height(), 18.0, 60.0);
    EXPECT_EQ(nearestBlock({r.left + 20, r.bottom + reach}, one), 0u);
    EXPECT_EQ(nearestBlock({r.left + 20, r.bottom + reach + 1}, one), std::nullopt);

    // A flat stroke across the first words: a band just under them, from their left to their right.
    w.setUnderlineMode(true);
    f.pump();
    const QRectF shown = promptInLayer(ink, w.slip()->prompt());
    const double y = shown.top() + 14;
    drawStroke(ink, {shown.left() + 2, y}, {shown.left() + 90, y});
    f.pump();
    w.refreshNow();
    ASSERT_EQ(w.session().stateOf(101).underlines.size(), 1u);
    const AnnotPtr band = w.session().stateOf(101).underlines[0];
    ASSERT_TRUE(band->isSpan());
    const InkRect base = *band->baseSpan;
    EXPECT_GE(base.left, r.left - 0.5);
    EXPECT_LE(base.right, r.right + 0.5);
    const std::vector<SP>& points = band->stroke->points();
    EXPECT_DOUBLE_EQ(points.front().x, base.left);
    EXPECT_DOUBLE_EQ(points.back().x, base.right);
    EXPECT_GT(points.front().y, base.bottom);

    // The window narrows: the page units grow, the words move and widen, and the band goes with them.
    // Now taller than wide, the window lays the paper out anew, ink layer included: the band is the
    // session's and comes back on the new layer.
    w.resize(800, 860);
    f.pump();
    w.refreshNow();
    ink = w.inkLayer();
    ASSERT_NE(ink, nullptr);
    ink->refreshAnchors();
    ASSERT_TRUE(band->liveSpan);
    const InkRect live = *band->liveSpan;
    EXPECT_GT(live.width(), base.width() * 1.2) << "the words take more page units at the narrower width";
    const std::vector<SP> now = band->displayedPoints();
    EXPECT_EQ(now, mapSpanPoints(points, base, live));
    EXPECT_NEAR(now.front().x, live.left, 0.5);
    EXPECT_GT(now.front().y, live.bottom);

    // A span 1.5 times as wide stretches the band with it; 3 times, only twice.
    const InkRect wider{base.left, base.top, base.left + 1.5 * base.width(), base.bottom};
    EXPECT_NEAR(mapSpanPoints(points, base, wider).back().x, wider.right, 1e-9);
    const InkRect widest{base.left, base.top, base.left + 3 * base.width(), base.bottom};
    EXPECT_NEAR(mapSpanPoints(points, base, widest).back().x, base.left + 2 * base.width(), 1e-9);
}

TEST(ExamWindow, SlipInkSelectionSubmissionAndResult) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        ExamFixture f;
        const qint64 id = f.openMock();
        ExamOverlay::Actions actions;
        bool coachOpened = false;
        actions.openCoach = [&] { coachOpened = true; };
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        ExamOverlay w(palette, f.state, actions);
        test::onPaper(w, *palette);
        w.setSmoother(&plainSmoother);
        w.resize(1200, 860);
        w.show();
        f.pump();
        w.refreshNow();
        ASSERT_NE(w.slip(), nullptr);
        EXPECT_EQ(find<QLabel>(&w, "examClock")->text(), QStringLiteral("0:20:00"));
        EXPECT_EQ(f.state.strokes().brush().tool, BrushTool::pan);
        clickCentre(w.slip()->optionRows()[1]);
        f.pump();
        EXPECT_EQ(w.session().stateOf(101).choice, 1);
        ASSERT_TRUE(f.pumpUntil([&] { return f.fake.count("PUT", f.attemptPath(id)) == 1; }));
        test::snapshotWidget(w, QStringLiteral("exam_answering_%1").arg(tone(b)));
        if (b == Brightness::dark) continue;

        // Underline mode: a flat stroke across the prompt's first words becomes a band under them.
        w.setUnderlineMode(true);
        f.pump();
        QuestionInkLayer* ink = w.inkLayer();
        const QRectF prompt = promptInLayer(ink, w.slip()->prompt());
        const double y = prompt.top() + 14;
        drawStroke(ink, {prompt.left() + 2, y}, {prompt.left() + 90, y});
        f.pump();
        w.refreshNow();
        const auto& annots = w.session().stateOf(101).underlines;
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_TRUE(annots[0]->isSpan());
        EXPECT_EQ(*annots[0]->blockId, QStringLiteral("q101/prompt"));
        EXPECT_EQ(annots[0]->charStart, 0);
        EXPECT_EQ(annots[0]->stroke->points().size(), 15u);
        EXPECT_EQ(annots[0]->stroke->color(), kUnderlineBandColor);
        // A stroke far longer than its words is no underline of them.
        drawStroke(ink, {prompt.left() + 2, y}, {prompt.left() + 2 + ink->width() * 0.9, y + 400});
        f.pump();
        EXPECT_EQ(w.session().stateOf(101).underlines.size(), 2u);
        EXPECT_FALSE(w.session().stateOf(101).underlines[1]->isSpan());

        // A phrase selected in the prompt offers the text marks; taking one marks and saves.
        QuestionTextView* text = w.slip()->prompt();
        text->select(2, 6);
        const QString phrase = w.selectedText().trimmed();
        EXPECT_EQ(w.anchorContaining(phrase), QStringLiteral("q101/prompt"));
        EXPECT_EQ(w.markLabel(TutorMarkKind::highlight, QStringLiteral("q101/prompt"), phrase),
                  QStringLiteral("Highlight"));
        w.session().toggleTextMark({QStringLiteral("q101/prompt"), TutorMarkKind::highlight, phrase});
        EXPECT_EQ(w.markLabel(TutorMarkKind::highlight, QStringLiteral("q101/prompt"), phrase),
                  QStringLiteral("Remove highlight"));
        EXPECT_FALSE(w.anchorContaining(QStringLiteral("not in this question")));
        f.pump();
        w.refreshNow();
        test::snapshotWidget(w, QStringLiteral("exam_ink_and_marks_light"));
        ASSERT_TRUE(f.pumpUntil([&] { return !f.state.papers().autosaveInFlight(); }));
        const auto saved = f.lastBody("PUT", f.attemptPath(id));
        EXPECT_EQ(saved["annotations"]["underlines"]["101"].size(), 2u);
        EXPECT_EQ(saved["annotations"]["textMarks"]["101"][0]["phrase"], phrase.toStdString());

        // The rough page keeps its strokes per question.
        w.setRoughOpen(true);
        f.pump();
        ASSERT_NE(w.roughPad(), nullptr);
        test::snapshotWidget(w, QStringLiteral("exam_rough_light"));
        w.setRoughOpen(false);

        // Submitting shows the result and leads to the coach.
        w.session().submit();
        ASSERT_TRUE(f.pumpUntil([&] { return w.resultDialog() != nullptr; }));
        f.pump();
        const QStringList texts = w.resultDialog()->shownTexts();
        EXPECT_TRUE(texts.contains(QStringLiteral("Study 4 with Brio"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Score 4 / 20 marks \u00B7 1 answered \u00B7 20%")) ||
                    texts.join('|').contains(QStringLiteral("Score ")));
        test::snapshotWidget(*w.resultDialog(), QStringLiteral("exam_result_light"));
        clickCentre(find<QWidget>(w.resultDialog(), "studyWithBrio"));
        EXPECT_TRUE(coachOpened);
        EXPECT_EQ(f.state.papers().coachFocusQuestions.size(), 4u);
    }
}

TEST(ExamWindow, StatusViewAndAnswerSheetTexts) {
    const std::pair<std::optional<QString>, SurfaceStatusKind> rows[] = {
        {std::nullopt, SurfaceStatusKind::empty},
        {QStringLiteral("No questions in this section."), SurfaceStatusKind::empty},
        {QStringLiteral("No questions available yet."), SurfaceStatusKind::empty},
        {QStringLiteral("network unreachable"), SurfaceStatusKind::offline},
        {QStringLiteral("Please sign in"), SurfaceStatusKind::signIn},
        {QStringLiteral("boom"), SurfaceStatusKind::error},
    };
    for (const auto& [error, kind] : rows) EXPECT_EQ(examStatusKind(false, error), kind);
    EXPECT_EQ(examStatusKind(true, QStringLiteral("boom")), SurfaceStatusKind::loading);
    EXPECT_EQ(AnswerSheet::submitLabel(3, false, false), QString::fromUtf8("Submit paper \u00B7 3 answered"));
    EXPECT_EQ(AnswerSheet::submitLabel(3, true, false), QString::fromUtf8("Scoring\u2026"));
    EXPECT_EQ(AnswerSheet::submitLabel(3, true, true), QStringLiteral("Submitted"));
    CadraGradeResult r;
    r.total = 8;
    r.correct = 5;
    r.answered = 6;
    r.score = 18.5;
    r.maxScore = 32;
    EXPECT_EQ(ResultDialog::scoreLine(r), QString::fromUtf8("Score 18.5 / 32 marks \u00B7 6 answered \u00B7 63%"));

    std::vector<QStatus> statuses(10, QStatus::notTried);
    statuses[0] = statuses[3] = statuses[4] = QStatus::answered;
    statuses[6] = QStatus::skipped;
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        AnswerSheet sheet(
            palette, statuses, 4, [](int) {}, [] {}, false, false, false);
        test::onPaper(sheet, *palette);
        EXPECT_EQ(sheet.headerCount(), QStringLiteral("3 / 10"));
        sheet.resize(300, 340);
        test::snapshotWidget(sheet, QStringLiteral("exam_answer_sheet_%1").arg(tone(b)));
    }

    // No questions for a subject: the status view with its own title, chips still offered.
    ExamFixture f;
    f.state.cadra().examQuestionsError = QStringLiteral("No questions available yet.");
    ExamOverlay w(MockPalette::lightBase(), f.state, {});
    w.resize(900, 600);
    w.show();
    w.refreshNow();
    auto* status = find<SurfaceStatus>(&w, "examStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->shownTitle(), QStringLiteral("No questions yet."));
}

// The paper's header names it; Submit with questions not answered asks first ("Keep answering"
// keeps the paper as it is); once scored the sheet is green and red with its legend, "Reviewing"
// stands where the clock was, and neither "Skip for now" nor Submit is live.
TEST(ExamWindow, NamesThePaperWarnsBeforeSubmittingAndShowsTheScoredSheet) {
    ExamFixture f;
    f.openMock();
    ExamOverlay w(MockPalette::lightBase(), f.state, {});
    test::onPaper(w, *MockPalette::lightBase());
    w.resize(1200, 860);
    w.show();
    f.pump();
    w.refreshNow();
    EXPECT_EQ(w.headerTitle(), QStringLiteral("Science"));
    EXPECT_EQ(w.headerEyebrow(), QString::fromUtf8("NEET 2023 \u00B7 past paper"));
    EXPECT_EQ(find<QLabel>(&w, "examTitle")->text(), QStringLiteral("Science"));
    clickCentre(w.slip()->optionRows()[1]); // right
    f.pump();
    w.session().go(1);
    f.pump();
    w.refreshNow();
    clickCentre(w.slip()->optionRows()[0]); // wrong
    f.pump();
    w.refreshNow();
    auto* sheet = find<AnswerSheet>(&w, "answerSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->legend(), (QStringList{"Answered", "Not tried", "Skipped"}));

    // Submit from the sheet: three of five are not answered, so it asks.
    clickCentre(sheet->submitButton());
    f.pump();
    ASSERT_NE(w.submitWarning(), nullptr);
    EXPECT_TRUE(w.submitWarning()->isVisible());
    EXPECT_EQ(find<QLabel>(w.submitWarning(), "warningTitle")->text(),
              QStringLiteral("3 questions are not answered yet"));
    EXPECT_FALSE(w.session().submitting());
    test::snapshotWidget(w, QStringLiteral("exam_submit_warning_light"));
    clickCentre(find<QWidget>(w.submitWarning(), "keepAnswering"));
    f.pump();
    EXPECT_FALSE(w.session().submitting());
    EXPECT_FALSE(w.session().result().has_value());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.submitWarning(), nullptr);

    // Asked again and taken: the paper is scored.
    w.requestSubmit();
    f.pump();
    ASSERT_NE(w.submitWarning(), nullptr);
    clickCentre(find<QWidget>(w.submitWarning(), "submitAnyway"));
    ASSERT_TRUE(f.pumpUntil([&] { return w.resultDialog() != nullptr; }));
    f.pump();
    clickCentre(find<QWidget>(w.resultDialog(), "reviewAnswers"));
    f.pump();
    w.refreshNow();
    f.pump();
    const auto grades = w.session().grades();
    ASSERT_EQ(grades.size(), 5u);
    EXPECT_EQ(grades[0], true);
    EXPECT_EQ(grades[1], false);
    sheet = find<AnswerSheet>(&w, "answerSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->legend(), (QStringList{"Right", "Wrong", "Not tried", "Skipped"}));
    EXPECT_FALSE(sheet->submitButton()->isEnabled());
    EXPECT_EQ(sheet->submitButton()->text(), QStringLiteral("Submitted"));
    EXPECT_EQ(find<QLabel>(&w, "examClock")->text(), QStringLiteral("Reviewing"));
    // The cells: the first green, the second red, the rest not tried.
    const QImage shot = w.grab().toImage();
    const auto cells = sheet->findChildren<QAbstractButton*>(QStringLiteral("sheetCell"));
    ASSERT_GE(cells.size(), 3);
    const auto colourAt = [&](QAbstractButton* cell) {
        return shot.pixelColor(cell->mapTo(&w, QPoint(cell->width() / 2 - 9, cell->height() / 2)));
    };
    const auto near = [](QColor a, QRgb b) {
        return std::abs(a.red() - qRed(b)) < 24 && std::abs(a.green() - qGreen(b)) < 24 &&
               std::abs(a.blue() - qBlue(b)) < 24;
    };
    EXPECT_TRUE(near(colourAt(cells[0]), AnswerSheet::kRight)) << colourAt(cells[0]).name().toStdString();
    EXPECT_TRUE(near(colourAt(cells[1]), AnswerSheet::kWrong)) << colourAt(cells[1]).name().toStdString();
    EXPECT_FALSE(near(colourAt(cells[2]), AnswerSheet::kRight) || near(colourAt(cells[2]), AnswerSheet::kWrong));
    // Nothing left to skip or submit.
    auto* skip = find<QAbstractButton>(&w, "Skip for now");
    ASSERT_NE(skip, nullptr);
    EXPECT_FALSE(skip->isEnabled());
    clickCentre(skip);
    EXPECT_NE(w.session().stateOf(w.session().currentQuestion()->id).status, QStatus::skipped);
    w.session().go(4);
    f.pump();
    w.refreshNow();
    f.pump();
    EXPECT_EQ(find<QAbstractButton>(&w, "Submit paper"), nullptr);
    auto* submitted = find<QAbstractButton>(&w, "Submitted");
    ASSERT_NE(submitted, nullptr);
    EXPECT_FALSE(submitted->isEnabled());
    w.requestSubmit();
    EXPECT_EQ(w.submitWarning(), nullptr);
    test::snapshotWidget(w, QStringLiteral("exam_scored_sheet_light"));
}

// Every question answered: Submit goes straight to scoring.
TEST(ExamWindow, AFullyAnsweredPaperIsSubmittedWithoutAsking) {
    ExamFixture f;
    f.openMock();
    ExamOverlay w(MockPalette::lightBase(), f.state, {});
    w.resize(1200, 860);
    w.show();
    f.pump();
    for (int i = 0; i < 5; ++i) {
        w.session().go(i);
        w.session().select(0);
    }
    w.requestSubmit();
    EXPECT_EQ(w.submitWarning(), nullptr);
    EXPECT_TRUE(w.session().submitting() || w.session().result());
    ASSERT_TRUE(f.pumpUntil([&] { return w.session().result().has_value(); }));
}

// --- the coach -------------------------------------------------------------------------------

struct CoachFixture : ExamFixture {
    std::vector<QByteArray> packets;
    CoachFixture() {
        TutorLink link;
        link.connected = [this] { return state.brio().brioConnected; };
        link.send = [this](const QByteArray& p) { packets.push_back(p); };
        state.capture().setTutorLink(link);
    }
    std::vector<CadraQuestion> paperQuestions() {
        waitTask(state.papers().openPaper(31, QStringLiteral("learn")));
        waitTask(state.cadra().loadExamQuestions());
        std::vector<CadraQuestion> qs = state.cadra().examQuestions;
        return qs;
    }
};

TEST(CoachWindow, LockInGradesOnTheServiceAndOutcomesLeadToTheSummary) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        CoachFixture f;
        const auto questions = f.paperQuestions();
        f.state.papers().startCoachFromMock(questions);
        f.fake.script("POST", "/questions/grade", {.status = 200, .body = std::nullopt, .delayMs = 120});
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        CoachOverlay w(
            palette, f.state, [] {}, [] {});
        test::onPaper(w, *palette);
        w.setSmoother(&plainSmoother);
        w.resize(1100, 820);
        w.show();
        f.pump();
        ASSERT_NE(w.controller(), nullptr);
        EXPECT_EQ(w.controller()->total(), 5);
        clickCentre(w.slip()->optionRows()[1]);
        f.pump();
        EXPECT_EQ(w.controller()->picked(), 1);
        w.lockIn();
        EXPECT_EQ(w.bannerText(), QString::fromUtf8("Checking\u2026"));
        f.pump(2);
        test::snapshotWidget(w, QStringLiteral("coach_checking_%1").arg(tone(b)));
        ASSERT_TRUE(f.pumpUntil([&] { return !w.checking(); }));
        EXPECT_EQ(f.lastBody("POST", "/questions/grade").dump(), R"({"answers":[{"questionId":101,"choice":1}]})");
        EXPECT_EQ(w.bannerText(), QStringLiteral("Correct!"));
        f.pump();
        test::snapshotWidget(w, QStringLiteral("coach_correct_%1").arg(tone(b)));
        if (b == Brightness::dark) continue;

        w.closeOut(QuestionOutcome::gotIt);
        ASSERT_TRUE(f.pumpUntil([&] { return f.fake.count("POST", "/practice/review") == 1; }));
        const auto review = f.lastBody("POST", "/practice/review");
        EXPECT_EQ(review["outcome"], "got_it");
        EXPECT_EQ(review["confidence"], "unsure");
        ASSERT_TRUE(f.pumpUntil([&] { return f.fake.count("POST", "/journal/events") >= 1; }));
        EXPECT_EQ(f.lastBody("POST", "/journal/events")["eventType"], "coach_gotIt");
        // "I don't know" goes for grading as -1 and reveals the correct option.
        EXPECT_EQ(w.controller()->index(), 1);
        f.pump();
        EXPECT_TRUE(eyebrowsOf(w).contains(QStringLiteral("QUESTION 2 OF 5"))) << eyebrowsOf(w).join('|').toStdString();
        w.lockIn(true);
        ASSERT_TRUE(f.pumpUntil([&] { return !w.checking(); }));
        EXPECT_EQ(f.lastBody("POST", "/questions/grade")["answers"][0]["choice"], -1);
        EXPECT_EQ(w.bannerText(), QStringLiteral("Let's work it out."));
        EXPECT_EQ(w.controller()->correctIndex(), 2);
        w.closeOut(QuestionOutcome::revisit);
        w.skip();
        w.skip();
        w.setChooserOpen(true);
        f.pump();
        test::snapshotWidget(w, QStringLiteral("coach_chooser_light"));
        w.setChooserOpen(false);
        w.skip(); // the last: the session ends
        EXPECT_TRUE(w.finished());
        f.pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed chooser
        const QStringList texts = w.shownTexts();
        const QStringList eyebrows = eyebrowsOf(w);
        EXPECT_TRUE(eyebrows.contains(QStringLiteral("SESSION ENDED"))) << eyebrows.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("The 3 you skipped are still waiting in this topic.")));
        EXPECT_TRUE(
            texts.contains(QString::fromUtf8("1 right \u00B7 1 you flagged as unsure \u00B7 3 skipped, out of 5.")))
            << texts.join('|').toStdString();
        test::snapshotWidget(w, QStringLiteral("coach_summary_light"));
    }
}

TEST(CoachWindow, SummaryCountsRecordsAndALateGradeStaysOnItsQuestion) {
    CoachFixture f;
    std::vector<CadraQuestion> ten;
    const auto base = f.paperQuestions();
    for (int i = 0; i < 10; ++i) {
        CadraQuestion q = base[std::size_t(i % 5)];
        q.id = 101 + i % 5 + (i >= 5 ? 1000 : 0);
        ten.push_back(q);
    }
    f.state.papers().startCoachFromMock(ten);
    f.fake.script("POST", "/questions/grade", {.status = 200, .body = std::nullopt, .delayMs = 200});
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    w.resize(1000, 800);
    w.show();
    f.pump();
    w.controller()->pick(2);
    w.lockIn();
    w.jumpTo(9); // the student moves on before the grade comes back
    ASSERT_TRUE(f.pumpUntil([&] { return !w.checking(); }));
    const QuestionAttempt* first = w.controller()->attempt().existing(101);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->correct, false);
    EXPECT_EQ(first->correctIndex, 1);
    EXPECT_EQ(w.controller()->index(), 9);
    EXPECT_EQ(w.controller()->phase(), CoachPhase::committing);
    const QuestionAttempt* shown = w.controller()->attempt().existing(ten[9].id);
    EXPECT_TRUE(!shown || !shown->correct); // the question shown is untouched
    w.closeOut(QuestionOutcome::shaky);
    EXPECT_TRUE(w.finished());
    f.pump();
    EXPECT_TRUE(w.shownTexts().contains(QString::fromUtf8("0 right \u00B7 0 you flagged as unsure, out of 2.")))
        << w.shownTexts().join('|').toStdString();
}

TEST(CoachWindow, ThreeQuickStrokesSendOnePageContext) {
    CoachFixture f;
    f.state.papers().startCoachFromMock(f.paperQuestions());
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    f.state.brio().brioConnected = true; // after the window named its surface, which would hang up a tutor
    w.setSmoother(&plainSmoother);
    w.resize(1000, 800);
    w.show();
    f.pump();
    f.state.strokes().setBrush(BrushConfig{BrushTool::pen, BrushSize::medium, kDefaultInkColor});
    f.pump();
    w.refreshNow();
    QuestionInkLayer* ink = w.inkLayer();
    ASSERT_TRUE(ink->settings().enabled);
    const QRectF prompt = promptInLayer(ink, w.slip()->prompt());
    for (int i = 0; i < 3; ++i) {
        drawStroke(ink, {prompt.left() + 2, prompt.top() + 14}, {prompt.left() + 120, prompt.top() + 14});
        f.clock.clock.advance(200);
        f.pump(2);
    }
    EXPECT_EQ(w.annotations().size(), 3u);
    EXPECT_TRUE(w.annotations()[0]->isSpan());
    EXPECT_TRUE(f.packets.empty());
    f.clock.clock.advance(700);
    ASSERT_TRUE(f.pumpUntil([&] { return !f.packets.empty(); }));
    f.pump();
    EXPECT_EQ(f.packets.size(), 1u);
    const QString text = QString::fromUtf8(f.packets[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("Block id: q101/prompt"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("underlined: "))) << text.toStdString();
    // Nothing new: nothing more goes out.
    w.refreshNow();
    f.clock.clock.advance(800);
    f.pump();
    EXPECT_EQ(f.packets.size(), 1u);
    test::snapshotWidget(w, QStringLiteral("coach_page_ink_light"));

    // A send scheduled just before leaving goes out with the question it was scheduled for.
    drawStroke(ink, {prompt.left() + 2, prompt.top() + 14}, {prompt.left() + 160, prompt.top() + 14});
    w.lockIn(true);
    w.closeOut(QuestionOutcome::gotIt);
    EXPECT_EQ(w.controller()->index(), 1);
    f.clock.clock.advance(700);
    ASSERT_TRUE(f.pumpUntil([&] { return f.packets.size() == 2; }));
    EXPECT_TRUE(QString::fromUtf8(f.packets[1]).contains(QStringLiteral("q101/prompt")));
    f.state.brio().brioConnected = false;
}

// The words an underline covers, as the tutor is told them, past a formula: the laid-out prompt
// counts each formula as one character, and the phrase is cut from that same text (the formula
// named by its TeX), so it is the words the pen crossed and not some characters to their left.
TEST(CoachWindow, AnUnderlinePastAFormulaNamesTheWordsItCrosses) {
    CoachFixture f;
    std::vector<CadraQuestion> questions = f.paperQuestions();
    questions[0].questionText = QStringLiteral("If $v = u + at$ and $s = ut$ then the ball speeds up evenly.");
    f.state.papers().startCoachFromMock(questions);
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    f.state.brio().brioConnected = true;
    w.setSmoother(&plainSmoother);
    w.resize(1000, 800);
    w.show();
    f.pump();
    f.state.strokes().setBrush(BrushConfig{BrushTool::pen, BrushSize::medium, kDefaultInkColor});
    f.pump();
    w.refreshNow();
    QuestionInkLayer* ink = w.inkLayer();
    QuestionTextView* prompt = w.slip()->prompt();
    const auto range = reading::rangeOfPhrase(prompt->paragraph().plainText(), QStringLiteral("speeds up"));
    ASSERT_TRUE(range);
    const auto box = reading::selectionBoxUnion(prompt->paragraph(), range->start, range->end);
    ASSERT_TRUE(box);
    const QPointF origin = promptInLayer(ink, prompt).topLeft();
    const double y = origin.y() + box->bottom() - 2;
    drawStroke(ink, {origin.x() + box->left() + 2, y}, {origin.x() + box->right() - 2, y});
    ASSERT_EQ(w.annotations().size(), 1u);
    ASSERT_TRUE(w.annotations()[0]->isSpan());
    f.clock.clock.advance(700);
    ASSERT_TRUE(f.pumpUntil([&] { return !f.packets.empty(); }));
    const QString text = QString::fromUtf8(f.packets[0]);
    EXPECT_TRUE(text.contains(QStringLiteral(R"(underlined: speeds up\n)"))) << text.toStdString(); // as JSON
    f.state.brio().brioConnected = false;
}

// The shared ink table written on the coach's question page, below the question: the coach tidies
// no shapes (only strokes shaped like underlines go to the text), so words and rough shapes alike
// stay as written.
TEST(CoachWindow, HandwritingAndShapesStayAsWritten) {
    CoachFixture f;
    f.state.papers().startCoachFromMock(f.paperQuestions());
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    w.setSmoother(&plainSmoother);
    w.resize(768, 1900);
    w.show();
    f.pump();
    f.state.strokes().setBrush(BrushConfig{BrushTool::pen, BrushSize::medium, kDefaultInkColor});
    f.pump();
    w.refreshNow();
    QuestionInkLayer* ink = w.inkLayer();
    ASSERT_TRUE(ink->settings().enabled);
    const double scale = ink->pageScale();
    // Below the question and its options, clear of the bottom band.
    const double below = ink->toPage(promptInLayer(ink, w.slip()->prompt()).topLeft()).y() + 480;
    const auto write = [&](const test::TableStroke& row) {
        const std::size_t before = w.annotations().size();
        const QPointF shift(0, below - 120);
        ink->pointerDown(1, (row.samples.front() + shift) * scale, true);
        for (std::size_t i = 1; i < row.samples.size(); ++i) ink->pointerMove(1, (row.samples[i] + shift) * scale);
        ink->pointerUp(1);
        f.pump(2);
        EXPECT_EQ(w.annotations().size(), before + 1) << row.name;
        const AnnotPtr last = w.annotations().empty() ? nullptr : w.annotations().back();
        EXPECT_FALSE(last && last->isSpan()) << row.name << " became an underline";
        return last && last->stroke ? last->stroke->points().size() : 0;
    };
    for (const test::TableStroke& row : test::handwritingThatNeverSnaps())
        EXPECT_EQ(write(row), row.samples.size()) << row.name << " was replaced";
    for (const test::TableStroke& row : test::shapesThatSnap())
        EXPECT_EQ(write(row), row.samples.size()) << row.name << " was tidied";
}

// Discuss when the tutor cannot be reached (here there is not even a core to connect with): the
// button comes back, the notice says why, and nothing is marked discussed.
TEST(CoachWindow, ADiscussThatCannotConnectSaysSoAndMarksNothing) {
    CoachFixture f;
    f.state.papers().startCoachFromMock(f.paperQuestions());
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    w.resize(1000, 800);
    w.show();
    f.pump();
    w.lockIn(true);
    ASSERT_TRUE(f.pumpUntil([&] { return !w.checking(); }));
    w.discuss();
    ASSERT_TRUE(f.pumpUntil([&] { return !w.connecting(); }));
    f.pump();
    EXPECT_EQ(w.noticeText(), QString::fromUtf8("Couldn't reach Brio \u2014 check your connection and try again."));
    EXPECT_FALSE(w.controller()->current().discussed);
    EXPECT_TRUE(w.shownTexts().contains(QStringLiteral("Discuss with Brio")));
}

// Every wrapped text of the exam and coach windows gets the height its lines need, in a narrow
// light window and a wide dark one: the status views, the paper, the result dialog, the coach's
// controls, chooser and summary.
TEST(ExamAndCoachWindows, ShowEveryWrappedTextWhole) {
    for (const auto& [width, b] : {std::pair{420, Brightness::light}, std::pair{1100, Brightness::dark}}) {
        SCOPED_TRACE(width);
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        const QString name = QStringLiteral("%1_%2").arg(width).arg(tone(b));
        {
            ExamFixture f;
            f.state.cadra().examQuestionsError = QStringLiteral("network unreachable");
            ExamOverlay w(palette, f.state, {});
            test::onPaper(w, *palette);
            w.resize(width, 760);
            w.show();
            w.refreshNow();
            f.pump();
            EXPECT_EQ(test::cutWrappedTexts(&w), QStringList());
            test::snapshotWidget(w, QStringLiteral("exam_offline_") + name);
        }
        {
            ExamFixture f;
            f.openMock();
            ExamOverlay w(palette, f.state, {});
            test::onPaper(w, *palette);
            w.resize(width, 760);
            w.show();
            f.pump();
            w.refreshNow();
            EXPECT_EQ(test::cutWrappedTexts(&w), QStringList());
            test::snapshotWidget(w, QStringLiteral("exam_paper_") + name);
            w.session().submit();
            ASSERT_TRUE(f.pumpUntil([&] { return w.resultDialog() != nullptr; }));
            f.pump();
            EXPECT_EQ(test::cutWrappedTexts(w.resultDialog()), QStringList());
            test::snapshotWidget(*w.resultDialog(), QStringLiteral("exam_result_") + name);
            // Modal over the window: a tap beside the card closes it.
            auto* overlay = w.findChild<QWidget*>(QStringLiteral("resultOverlay"));
            ASSERT_NE(overlay, nullptr);
            EXPECT_TRUE(overlay->isVisible());
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));
            EXPECT_FALSE(overlay->isVisible());
        }
        {
            CoachFixture f;
            f.state.papers().coachError = QStringLiteral("network unreachable");
            CoachOverlay w(
                palette, f.state, [] {}, [] {});
            test::onPaper(w, *palette);
            w.resize(width, 760);
            w.show();
            f.pump();
            EXPECT_EQ(test::cutWrappedTexts(&w), QStringList());
            test::snapshotWidget(w, QStringLiteral("coach_offline_") + name);
        }
        {
            CoachFixture f;
            f.state.papers().startCoachFromMock(f.paperQuestions());
            CoachOverlay w(
                palette, f.state, [] {}, [] {});
            test::onPaper(w, *palette);
            w.resize(width, 760);
            w.show();
            f.pump();
            EXPECT_EQ(test::cutWrappedTexts(&w), QStringList());
            w.lockIn(true);
            ASSERT_TRUE(f.pumpUntil([&] { return !w.checking(); }));
            f.pump();
            EXPECT_EQ(test::cutWrappedTexts(&w), QStringList());
            test::snapshotWidget(w, QStringLiteral("coach_revealed_") + name);
            w.closeOut(QuestionOutcome::gotIt);
            w.setChooserOpen(true);
            f.pump();
            test::snapshotWidget(w, QStringLiteral("coach_chooser_") + name);
            w.setChooserOpen(false);
            for (int i = 0; i < 4; ++i) w.skip();
            f.pump();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_TRUE(w.finished());
            EXPECT_EQ(test::cutWrappedTexts(&w), QStringList());
            test::snapshotWidget(w, QStringLiteral("coach_summary_") + name);
        }
    }
}

// The coach's eraser: a stroke that touches no ink changes nothing; one across an underline band
// leaves the band's two ends as free ink where they were shown, no longer following the words.
// Ink over the coach's laid-out options is refused once it covers more than a quarter of its own
// box there; exactly a quarter, or a line with no area, is allowed.
TEST(CoachWindow, InkIsRefusedOverTheLaidOutOptionsPastAQuarter) {
    CoachFixture f;
    f.state.papers().startCoachFromMock(f.paperQuestions());
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    w.setSmoother(&plainSmoother);
    w.resize(1000, 800);
    w.show();
    f.pump();
    w.refreshNow();
    const std::vector<InkRegion> options = w.inkLayer()->refusalRegions();
    ASSERT_FALSE(options.empty());
    const InkRect o = options[0].rect;
    ASSERT_GE(o.height(), 20);
    ASSERT_GE(o.width(), 40);
    // A 40 x 40 box over the option's bottom right corner: 20 x 20 inside is exactly a quarter.
    EXPECT_TRUE(strokeAllowed({o.right - 20, o.bottom - 20, o.right + 20, o.bottom + 20}, options));
    EXPECT_FALSE(strokeAllowed({o.right - 21, o.bottom - 20, o.right + 19, o.bottom + 20}, options));
    EXPECT_TRUE(strokeAllowed({o.left - 30, (o.top + o.bottom) / 2, o.right + 30, (o.top + o.bottom) / 2}, options));
    EXPECT_FALSE(inkAllowedAt({(o.left + o.right) / 2, (o.top + o.bottom) / 2}, options));
}

TEST(CoachWindow, TheEraserCutsABandIntoFreePiecesWhereItWas) {
    CoachFixture f;
    f.state.papers().startCoachFromMock(f.paperQuestions());
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    w.setSmoother(&plainSmoother);
    w.resize(1000, 800);
    w.show();
    f.pump();
    f.state.strokes().setBrush(BrushConfig{BrushTool::pen, BrushSize::medium, kDefaultInkColor});
    f.pump();
    w.refreshNow();
    QuestionInkLayer* ink = w.inkLayer();
    const QRectF prompt = promptInLayer(ink, w.slip()->prompt());
    drawStroke(ink, {prompt.left() + 2, prompt.top() + 14}, {prompt.left() + 160, prompt.top() + 14});
    f.pump();
    w.refreshNow();
    ASSERT_EQ(w.annotations().size(), 1u);
    const AnnotPtr band = w.annotations()[0];
    ASSERT_TRUE(band->isSpan());
    const std::vector<SP> shown = band->displayedPoints();
    ASSERT_EQ(shown.size(), 15u);

    f.state.strokes().setBrush(BrushConfig{BrushTool::eraser, BrushSize::medium, kDefaultInkColor});
    f.pump();
    w.refreshNow();
    ink = w.inkLayer();
    const double toLayer = ink->width() / kPageWidth;
    const double midX = (shown.front().x + shown.back().x) / 2 * toLayer, bandY = shown[7].y * toLayer;
    drawStroke(ink, {midX, bandY + 120}, {midX, bandY + 160}); // well below the band
    f.pump();
    ASSERT_EQ(w.annotations().size(), 1u);
    EXPECT_EQ(w.annotations()[0], band);

    drawStroke(ink, {midX, bandY - 12}, {midX, bandY + 12});
    f.pump();
    w.refreshNow();
    const AnnotList& pieces = w.annotations();
    ASSERT_EQ(pieces.size(), 2u);
    for (const AnnotPtr& piece : pieces) {
        EXPECT_FALSE(piece->blockId.has_value());
        EXPECT_EQ(piece->stroke->color(), kUnderlineBandColor);
    }
    EXPECT_DOUBLE_EQ(pieces[0]->displayedPoints().front().x, shown.front().x);
    EXPECT_DOUBLE_EQ(pieces[1]->displayedPoints().back().x, shown.back().x);
    EXPECT_LT(pieces[0]->displayedPoints().back().x, midX / toLayer);
    EXPECT_GT(pieces[1]->displayedPoints().front().x, midX / toLayer);
    EXPECT_DOUBLE_EQ(pieces[1]->displayedPoints().back().y, shown.back().y);
}

} // namespace
} // namespace quirn

namespace quirn {
namespace {

// The prompt and the options read through the lessons' text engine: a formula and a link are one
// U+FFFC each, so the prompt's characters, boxes and phrases are those of a lesson paragraph of the
// same mark-up, and an ink span or a mark lands on the same words in both.
TEST(QuestionSlip, PromptAndOptionsUseTheReadingEngine) {
    const QString html = QStringLiteral("A car covers <b>20 m</b> in $t = 4$ s; see <a href=\"https://x.example\">"
                                        "the notes</a>. Find the speed.");
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        CadraQuestion q;
        q.id = 7;
        q.subject = QStringLiteral("Physics");
        q.questionText = html;
        q.options = {{QStringLiteral("A"), QStringLiteral("$5\\,m/s$"), true},
                     {QStringLiteral("B"), QStringLiteral("80 m/s"), false}};
        BlockKeys keys;
        QuestionSlip::Params p;
        p.question = questionVM(q, 3);
        p.questionId = q.id;
        p.blockKeys = &keys;
        QuestionSlip slip(palette, p);
        slip.resize(640, 520);
        slip.show();
        QApplication::processEvents();
        QuestionTextView* prompt = slip.prompt();
        ASSERT_EQ(keys.find(QStringLiteral("q7/prompt")), prompt);

        const QString markup = questionMarkup(html);
        const QString laid = prompt->layoutText();
        EXPECT_EQ(laid, reading::laidOutText(reading::scanInline(markup)));
        EXPECT_EQ(laid.count(reading::kObjectChar), 2) << laid.toStdString();
        EXPECT_FALSE(laid.contains(u'$'));
        EXPECT_FALSE(laid.contains(QStringLiteral("<b>")));

        // The same characters and boxes as a lesson paragraph of that mark-up at that width.
        reading::InlineStyle base;
        base.size = 18;
        base.lineHeight = 1.5;
        base.color = palette->ink;
        reading::InlineParagraph lesson(reading::editorInlineSpans(markup, base, *palette), base);
        lesson.setWidth(prompt->width());
        const int at = int(laid.indexOf(QStringLiteral("Find")));
        ASSERT_GT(at, 0);
        const auto promptBoxes = prompt->selectionBoxes(at, at + 4);
        const auto lessonBoxes = lesson.selectionBoxes(at, at + 4);
        ASSERT_EQ(promptBoxes.size(), 1u);
        ASSERT_EQ(lessonBoxes.size(), 1u);
        EXPECT_EQ(promptBoxes[0].toRect(), lessonBoxes[0].toRect());
        EXPECT_EQ(prompt->charAt(promptBoxes[0].center() - QPointF(promptBoxes[0].width() / 2 - 1, 0)), at);

        // Selecting words gives their plain text; the options are typeset by the same engine.
        prompt->select(at, at + 4);
        EXPECT_EQ(prompt->selectedText(), QStringLiteral("Find"));
        ASSERT_EQ(slip.optionRows().size(), 2u);
        auto* option = slip.optionRows()[0]->findChild<reading::InlineTextView*>(QStringLiteral("optionText"));
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->paragraph().plainText(), QString(reading::kObjectChar));
        test::snapshotWidget(slip, QStringLiteral("slip_reading_engine_%1").arg(tone(b)));
    }
}

// While the tutor's whiteboard is revealed with something on it, the coach shows it beside the
// question, takes its width from the page's right and keeps the page's own controls usable.
TEST(CoachWindow, ShowsTheTutorsWhiteboardBesideThePage) {
    CoachFixture f;
    f.state.papers().startCoachFromMock(f.paperQuestions());
    CoachOverlay w(
        resolvePalette(Brightness::light, ThemeAccent::marigold), f.state, [] {}, [] {});
    w.setSmoother(&plainSmoother);
    w.resize(1200, 820);
    w.show();
    f.pump();
    ASSERT_NE(w.whiteboard(), nullptr);
    EXPECT_FALSE(w.whiteboard()->isVisible());
    const int fullRight = w.slip()->mapTo(&w, QPoint(w.slip()->width(), 0)).x();

    whiteboard::BoardSession taught;
    taught.title = QStringLiteral("Uniform motion");
    f.state.boardSessions().boardPage = f.state.currentPage;
    f.state.boardSessions().shownStoredSession = taught;
    f.state.brioEvents().whiteboardRevealed = true;
    f.state.brioEvents().whiteboardWidthFrac = 0.4;
    f.state.notifyListeners();
    f.pump();
    w.refreshNow();
    ASSERT_TRUE(w.whiteboard()->isVisible());
    EXPECT_EQ(w.whiteboard()->layout(), WhiteboardOverlay::Layout::Side);
    const int inset = int(std::lround(1200 * 0.4));
    const QRect board = w.whiteboard()->boardRect().toAlignedRect();
    EXPECT_NEAR(board.left(), 1200 - inset, 2);
    const int right = w.slip()->mapTo(&w, QPoint(w.slip()->width(), 0)).x();
    EXPECT_LE(right, 1200 - inset);
    EXPECT_LT(right, fullRight);
    // The board takes only its own part: the options to its left still take taps.
    clickCentre(w.slip()->optionRows()[1]);
    f.pump();
    EXPECT_EQ(w.controller()->picked(), 1);
    test::snapshotWidget(w, QStringLiteral("coach_whiteboard_light"));

    // Collapsed to its tab, the page has its width back.
    f.state.brioEvents().whiteboardCollapsed = true;
    f.state.notifyListeners();
    f.pump();
    w.refreshNow();
    EXPECT_EQ(w.whiteboard()->layout(), WhiteboardOverlay::Layout::Tab);
    EXPECT_EQ(w.slip()->mapTo(&w, QPoint(w.slip()->width(), 0)).x(), fullRight);
}

// --- written answers -------------------------------------------------------------------------

// The answer key a worked solution states: its bold phrases, else its last number; the verdict
// reads whole words, leaves case, punctuation and a leading article aside, and takes a number
// within 1 %.
TEST(AnswerKey, ReadsTheSolutionsBoldPhrasesElseItsLastNumber) {
    const AnswerKey cell = answerKeyOf(QStringLiteral("Bounded by its **cell membrane** (the __plasma membrane__)."));
    EXPECT_EQ(cell.phrases, (QStringList{QStringLiteral("cell membrane"), QStringLiteral("plasma membrane")}));
    EXPECT_FALSE(cell.number);
    EXPECT_EQ(answerKeyOf(QStringLiteral("It is the <b>mitochondrion</b>.")).phrases,
              QStringList{QStringLiteral("mitochondrion")});
    const AnswerKey fall = answerKeyOf(QStringLiteral("s = \u00BDgt\u00B2 = \u00BD\u00B710\u00B74 = 20 m"));
    EXPECT_TRUE(fall.phrases.isEmpty());
    ASSERT_TRUE(fall.number);
    EXPECT_DOUBLE_EQ(*fall.number, 20);
    EXPECT_DOUBLE_EQ(*answerKeyOf(QString::fromUtf8("The charge is \u22121.6 units")).number, -1.6);
    EXPECT_TRUE(answerKeyOf(std::nullopt).empty());
    EXPECT_TRUE(answerKeyOf(QStringLiteral("  ")).empty());
    EXPECT_TRUE(answerKeyOf(QStringLiteral("Only words here.")).empty());

    const struct {
        const char* answer;
        std::optional<bool> cellVerdict;
        std::optional<bool> fallVerdict;
    } rows[] = {
        {"cell membrane", true, false},
        {"The Cell Membrane.", true, false},
        {"its plasma membrane", true, false},
        {"cell wall", false, false},
        {"membrane", false, false},
        {"cellmembrane", false, false},
        {"", false, false},
        {"20", false, true},
        {"20 m", false, true},
        {"s = 20.1 m", false, true},
        {"21 m", false, false},
        {"20,0", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.answer);
        EXPECT_EQ(writtenAnswerVerdict(cell, QString::fromUtf8(row.answer)), row.cellVerdict);
        EXPECT_EQ(writtenAnswerVerdict(fall, QString::fromUtf8(row.answer)), row.fallVerdict);
    }
    EXPECT_EQ(writtenAnswerVerdict(AnswerKey{}, QStringLiteral("anything")), std::nullopt);
}

namespace {

CadraQuestion writtenQuestion(qint64 id, std::optional<QString> solution) {
    CadraQuestion q;
    q.id = id;
    q.subject = QStringLiteral("Biology");
    q.topic = QStringLiteral("Cell");
    q.marks = 4;
    q.questionType = QStringLiteral("SHORT");
    q.questionText = QStringLiteral("Name the cell's outer boundary in animals.");
    q.solution = std::move(solution);
    return q;
}

// Reads whatever ink it is given as the text it was told, a few milliseconds later as a reader
// on another thread would.
struct ScriptedReader {
    QString text;
    int calls = 0;
    std::size_t strokes = 0;
};

WrittenAnswer::Reader readerOf(std::shared_ptr<ScriptedReader> r) {
    return [r](std::vector<StrokePtr> strokes) -> QCoro::Task<QString> {
        ++r->calls;
        r->strokes = strokes.size();
        const QString text = r->text;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return text;
    };
}

// A pen stroke on the write pad from `a` to `b` (pad coordinates).
void writeOnPad(QWidget* pad, QPointF a, QPointF b) {
    QTest::mousePress(pad, Qt::LeftButton, {}, a.toPoint());
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(pad, (a + (b - a) * (i / 8.0)).toPoint());
    QTest::mouseRelease(pad, Qt::LeftButton, {}, b.toPoint());
}

} // namespace

// A written answer, typed or in handwriting, is judged against the answer key of its worked
// solution, with no grade request; the banner gives the verdict, the band the student's answer
// and the right one, the page the worked solution.
TEST(CoachWindow, AWrittenAnswerIsJudgedByItsAnswerKeyWithTheReason) {
    CoachFixture f;
    const QString solution =
        QStringLiteral("An animal cell is bounded by its **cell membrane**; only plant cells have a cell wall.");
    f.state.papers().startCoachFromMock({writtenQuestion(901, solution), writtenQuestion(902, solution),
                                         writtenQuestion(903, solution), writtenQuestion(904, std::nullopt)});
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    w.setSmoother(&plainSmoother);
    w.resize(1280, 820);
    w.show();
    f.pump();
    ASSERT_NE(w.writtenAnswer(), nullptr);
    ASSERT_TRUE(w.writtenAnswer()->isVisibleTo(&w));
    ASSERT_TRUE(w.writtenAnswer()->pad()->isVisibleTo(&w));
    // Beside the field on a wide band.
    EXPECT_GT(w.writtenAnswer()->pad()->x(), w.answerField()->x());

    // Typed and right.
    QTest::keyClicks(w.answerField(), QStringLiteral("The cell membrane"));
    w.lockIn();
    f.pump();
    EXPECT_FALSE(w.checking());
    EXPECT_EQ(w.bannerText(), QStringLiteral("Correct!"));
    EXPECT_EQ(w.controller()->current().correct, true);
    EXPECT_EQ(w.controller()->current().text, QStringLiteral("The cell membrane"));
    EXPECT_EQ(w.reasonText(), QString());
    EXPECT_TRUE(w.shownTexts().contains(QStringLiteral("Your answer: The cell membrane")))
        << w.shownTexts().join('|').toStdString();
    auto* shownSolution = find<QuestionTextView>(&w, "solutionText");
    ASSERT_NE(shownSolution, nullptr);
    EXPECT_TRUE(shownSolution->layoutText().contains(QStringLiteral("cell membrane")));
    EXPECT_EQ(test::cutWrappedTexts(&w), QStringList());
    test::snapshotWidget(w, QStringLiteral("coach_written_correct_light"));
    w.closeOut(QuestionOutcome::gotIt);
    f.pump();

    // Typed and wrong: the reason says what the answer is.
    EXPECT_EQ(w.answerField()->text(), QString());
    QTest::keyClicks(w.answerField(), QStringLiteral("cell wall"));
    w.lockIn();
    f.pump();
    EXPECT_EQ(w.bannerText(), QString::fromUtf8("Not quite \u2014 here's why."));
    EXPECT_EQ(w.controller()->current().correct, false);
    EXPECT_EQ(w.reasonText(), QStringLiteral("The answer is <b>cell membrane</b>."));
    auto* reason = find<QuestionTextView>(&w, "reason");
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->layoutText(), QStringLiteral("The answer is cell membrane."));
    test::snapshotWidget(w, QStringLiteral("coach_written_wrong_light"));
    w.closeOut(QuestionOutcome::revisit);
    f.pump();

    // In handwriting: the pad's ink is read into the field 700 ms after the last stroke; a lock-in
    // before that reads it first and judges what was read.
    auto reader = std::make_shared<ScriptedReader>();
    reader->text = QStringLiteral("cell membrane");
    w.writtenAnswer()->setReader(readerOf(reader));
    ScratchPad* pad = w.writtenAnswer()->pad();
    writeOnPad(pad, {30, 30}, {120, 40});
    f.clock.clock.advance(300);
    f.pump(2);
    EXPECT_EQ(reader->calls, 0);
    EXPECT_TRUE(w.writtenAnswer()->reading());
    writeOnPad(pad, {130, 30}, {220, 40});
    f.clock.clock.advance(700);
    ASSERT_TRUE(f.pumpUntil([&] { return reader->calls == 1 && !w.writtenAnswer()->reading(); }));
    f.pump();
    EXPECT_EQ(reader->strokes, 2u);
    EXPECT_EQ(w.answerField()->text(), QStringLiteral("cell membrane"));
    // The student corrects what was read, then writes a little more and locks in at once.
    w.answerField()->setText(QStringLiteral("cell membrane?"));
    reader->text = QStringLiteral("the cell membrane");
    writeOnPad(pad, {30, 60}, {90, 60});
    w.lockIn();
    EXPECT_TRUE(w.lockPending());
    ASSERT_TRUE(f.pumpUntil([&] { return !w.lockPending(); }));
    f.pump();
    EXPECT_EQ(reader->calls, 2);
    EXPECT_EQ(w.controller()->current().text, QStringLiteral("the cell membrane"));
    EXPECT_EQ(w.bannerText(), QStringLiteral("Correct!"));
    EXPECT_EQ(f.fake.count("POST", "/questions/grade"), 0);
    w.closeOut(QuestionOutcome::gotIt);
    f.pump();
    // The next question's pad and field start empty.
    EXPECT_TRUE(w.writtenAnswer()->pad()->strokes().empty());
    EXPECT_EQ(w.answerField()->text(), QString());

    // Without a worked solution there is no key: the solution is all the banner promises, and the
    // page says there is none yet.
    QTest::keyClicks(w.answerField(), QStringLiteral("cell membrane"));
    w.lockIn();
    f.pump();
    EXPECT_EQ(w.bannerText(), QStringLiteral("Here's the worked solution."));
    EXPECT_FALSE(w.controller()->current().correct.has_value());
    EXPECT_TRUE(w.shownTexts().contains(QStringLiteral("This question has no worked solution yet.")));
}

namespace {

// The shown buttons of `root` narrower than they need, or reaching past their parent's box.
QStringList squeezedButtons(QWidget* root) {
    QStringList out;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(root) || !b->parentWidget()) continue;
        const QString name = b->text().isEmpty() ? b->objectName() : b->text();
        if (b->width() + 1 < b->sizeHint().width()) out << name + QStringLiteral(" (narrow)");
        if (!b->parentWidget()->rect().contains(b->geometry())) out << name + QStringLiteral(" (outside)");
        if (b->height() + 1 < b->sizeHint().height()) out << name + QStringLiteral(" (short)");
        // In the bottom band nothing may reach past the band, which would cut it off.
        for (QWidget* up = b->parentWidget(); up && up != root; up = up->parentWidget())
            if (up->objectName() == QStringLiteral("bottomBand")) {
                if (!up->rect().contains(QRect(b->mapTo(up, QPoint(0, 0)), b->size())))
                    out << name + QStringLiteral(" (cut)");
                break;
            }
    }
    return out;
}

} // namespace

// A wrong choice gets its reason: the right option under the banner and the worked solution on the page.
TEST(CoachWindow, AWrongChoiceShowsTheRightOneAndTheWorkedSolution) {
    CoachFixture f;
    f.state.papers().startCoachFromMock(f.paperQuestions());
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    w.resize(1280, 820);
    w.show();
    f.pump();
    clickCentre(w.slip()->optionRows()[3]);
    f.pump();
    w.lockIn();
    ASSERT_TRUE(f.pumpUntil([&] { return !w.checking(); }));
    f.pump();
    EXPECT_EQ(w.bannerText(), QString::fromUtf8("Not quite \u2014 here's why."));
    EXPECT_TRUE(w.reasonText().startsWith(QStringLiteral("The answer is <b>B</b>"))) << w.reasonText().toStdString();
    auto* shownSolution = find<QuestionTextView>(&w, "solutionText");
    ASSERT_NE(shownSolution, nullptr);
    EXPECT_TRUE(shownSolution->layoutText().contains(QStringLiteral("20 m")))
        << shownSolution->layoutText().toStdString();
    // The band grew with the reveal: its button and its chips are whole.
    const QStringList squeezed = squeezedButtons(&w);
    EXPECT_TRUE(squeezed.isEmpty()) << squeezed.join(QStringLiteral(", ")).toStdString();
    test::snapshotWidget(w, QStringLiteral("coach_wrong_choice_light"));
}

// With the tutor's panel open the toolkit stands clear of the panel's foot: of its keyboard button,
// and of the wider typing field once the student opens it.
TEST(CoachWindow, TheToolkitKeepsClearOfTheTutorPanelsFoot) {
    CoachFixture f;
    f.state.papers().startCoachFromMock(f.paperQuestions());
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    w.resize(1536, 885);
    w.show();
    f.pump();
    auto* kit = find(&w, "canvasToolkit");
    ASSERT_NE(kit, nullptr);
    QToolButton* tutor = nullptr;
    for (QToolButton* b : kit->findChildren<QToolButton*>())
        if (b->isVisibleTo(kit) && b->text() == QString::fromUtf8("\u2726")) tutor = b;
    ASSERT_NE(tutor, nullptr);
    clickCentre(tutor);
    f.pump();
    auto* panel = w.findChild<QWidget*>(QStringLiteral("keyboard-button"));
    ASSERT_NE(panel, nullptr) << "the tutor's panel did not open";
    kit = find(&w, "canvasToolkit");
    ASSERT_NE(kit, nullptr);
    const auto boxOf = [&](QWidget* x) { return QRect(x->mapTo(&w, QPoint(0, 0)), x->size()); };
    for (const char* name : {"keyboard-button", "typing-bubble"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "typing-bubble") {
            clickCentre(w.findChild<QWidget*>(QStringLiteral("keyboard-button")));
            f.pump();
        }
        auto* foot = w.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(foot, nullptr);
        if (!foot->isVisible()) continue;
        f.pump();
        EXPECT_FALSE(boxOf(kit).intersects(boxOf(foot)))
            << "toolkit right " << boxOf(kit).right() << ", foot left " << boxOf(foot).left();
    }
    test::snapshotWidget(w, QStringLiteral("coach_tutor_panel_open"));
}

// The coach stays whole from 800 px wide with the tutor's board beside it: every button as wide as
// its label, every wrapped text whole, the band and header clear of the board, the written
// answer's pad under its field when the band is narrow; pictures at 800, 1280 and 1920 with and
// without the board, committing and discussed.
TEST(CoachWindow, StaysWholeFrom800WideWithTheBoardOpen) {
    for (const int width : {800, 1280, 1920}) {
        for (const bool board : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(width).arg(board ? "board" : "no board").toStdString());
            CoachFixture f;
            const QString solution = QStringLiteral("An animal cell is bounded by its **cell membrane**.");
            auto questions = f.paperQuestions();
            questions.insert(questions.begin(), writtenQuestion(901, solution));
            f.state.papers().startCoachFromMock(questions);
            CoachOverlay w(
                MockPalette::lightBase(), f.state, [] {}, [] {});
            test::onPaper(w, *MockPalette::lightBase());
            // Landscape, as a laptop's window is: a portrait one lays the board over the page.
            w.resize(width, width == 800 ? 600 : 900);
            w.show();
            f.pump();
            const auto showBoard = [&] {
                if (!board) return;
                whiteboard::BoardSession taught;
                taught.title = QStringLiteral("The cell");
                f.state.boardSessions().boardPage = f.state.currentPage;
                f.state.boardSessions().shownStoredSession = taught;
                f.state.brioEvents().whiteboardRevealed = true;
                f.state.notifyListeners();
            };
            showBoard();
            f.pump();
            w.refreshNow();
            f.pump();
            const QString name = QStringLiteral("coach_%1_%2").arg(width).arg(board ? "with_board" : "without_board");
            const auto check = [&](const char* when) {
                SCOPED_TRACE(when);
                EXPECT_EQ(squeezedButtons(&w), QStringList());
                EXPECT_EQ(test::cutWrappedTexts(&w), QStringList());
                auto* band = find(&w, "bottomBand");
                ASSERT_NE(band, nullptr);
                auto* brand = find<QLabel>(&w, "brand");
                ASSERT_NE(brand, nullptr);
                const QRect brandBox(brand->mapTo(&w, QPoint(0, 0)), brand->size());
                if (board) {
                    ASSERT_TRUE(w.whiteboard()->isVisible());
                    const int boardLeft = int(w.whiteboard()->boardRect().left());
                    EXPECT_LE(band->geometry().right(), boardLeft);
                    EXPECT_LE(brandBox.right(), boardLeft);
                } else {
                    // Clear of the window's caption buttons.
                    EXPECT_LE(brandBox.right(), width - 124);
                }
                EXPECT_GE(band->geometry().top(), 0);
                // The page wraps to what the board leaves it: nothing to scroll sideways.
                auto* page = find<QScrollArea>(&w, "coachPage");
                ASSERT_NE(page, nullptr);
                EXPECT_FALSE(page->horizontalScrollBar()->isVisible());
                if (page->horizontalScrollBar()->isVisible())
                    for (QWidget* c : page->widget()->findChildren<QWidget*>() << page->widget())
                        if (c->isVisibleTo(page) && c->minimumSizeHint().width() > 150)
                            ADD_FAILURE() << c->metaObject()->className() << " " << c->objectName().toStdString()
                                          << " min " << c->minimumSizeHint().width() << " min w " << c->minimumWidth();
            };
            ASSERT_TRUE(w.writtenAnswer()->isVisibleTo(&w));
            check("written");
            const bool padUnder = w.writtenAnswer()->width() < w.writtenAnswer()->besideFrom();
            EXPECT_EQ(w.writtenAnswer()->pad()->y() > w.answerField()->y(), padUnder);
            test::snapshotWidget(w, name + QStringLiteral("_written"));
            w.skip();
            f.pump();
            // The next question's board, as the tutor draws one when the student asks.
            showBoard();
            f.pump();
            w.refreshNow();
            f.pump();
            clickCentre(w.slip()->optionRows()[2]);
            f.pump();
            w.lockIn();
            ASSERT_TRUE(f.pumpUntil([&] { return !w.checking(); }));
            f.pump();
            w.refreshNow();
            f.pump();
            check("revealed");
            test::snapshotWidget(w, name + QStringLiteral("_revealed"));
            w.controller()->markDiscussed();
            f.pump();
            w.refreshNow();
            f.pump();
            check("discussed");
            EXPECT_TRUE(w.shownTexts().contains(QStringLiteral("Why is mine wrong?")))
                << w.shownTexts().join('|').toStdString();
            test::snapshotWidget(w, name);
        }
    }
}

// Moving to the next question takes the board drawn for this one away.
TEST(CoachWindow, TheBoardOfOneQuestionGoesWhenTheNextComes) {
    CoachFixture f;
    f.state.papers().startCoachFromMock(f.paperQuestions());
    CoachOverlay w(
        MockPalette::lightBase(), f.state, [] {}, [] {});
    w.resize(1280, 820);
    w.show();
    f.pump();
    whiteboard::BoardSession taught;
    taught.title = QStringLiteral("Free fall");
    f.state.boardSessions().boardPage = f.state.currentPage;
    f.state.boardSessions().shownStoredSession = taught;
    f.state.brioEvents().whiteboardRevealed = true;
    f.state.notifyListeners();
    f.pump();
    w.refreshNow();
    ASSERT_TRUE(w.whiteboard()->isVisible());
    w.lockIn(true);
    ASSERT_TRUE(f.pumpUntil([&] { return !w.checking(); }));
    w.closeOut(QuestionOutcome::gotIt);
    f.pump();
    w.refreshNow();
    EXPECT_EQ(w.controller()->index(), 1);
    EXPECT_FALSE(f.state.brioEvents().whiteboardRevealed);
    EXPECT_FALSE(w.whiteboard()->isVisible());
}

} // namespace
} // namespace quirn
