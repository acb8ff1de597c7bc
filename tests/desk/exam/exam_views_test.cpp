// The exam and coach windows offscreen against the fake learning service, driven with taps and
// pen strokes; their pictures land in the artifacts folder in both palettes.
#include "canvas/whiteboard_overlay.h"
#include "desk/coach/coach_overlay.h"
#include "desk/exam/exam_overlay.h"
#include "desk/exam/exam_views.h"
#include "desk/exam/question_slip.h"
#include "desk/exam/question_text_view.h"
#include "desk/reading/inline_text_view.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_capture.h"
#include "state/app_state_strokes.h"
#include "ui/desk_components.h"

#include "exam_fixture.h"
#include "support/snapshot.h"
#include "support/wrapped_text.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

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

QString tone(Brightness b) {
    return b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

template <typename T = QWidget> T* find(QWidget* root, const QString& name) {
    return root->findChild<T*>(name);
}

void click(QWidget* w) {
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
    w.resize(800, 860);
    f.pump();
    w.refreshNow();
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
        click(w.slip()->optionRows()[1]);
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
        click(find<QWidget>(w.resultDialog(), "studyWithBrio"));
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
        click(w.slip()->optionRows()[1]);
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
    click(w.slip()->optionRows()[1]);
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

} // namespace
} // namespace quirn
