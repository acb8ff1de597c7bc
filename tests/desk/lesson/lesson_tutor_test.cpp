// The lesson surface with the simulated tutor: a beat check that asks, hears a matching reply and
// resumes at the beat the tutor names; a tutor that never answers; the passage near the pen sent
// once per key 600 ms after it; and a question about a passage that the tutor marks.
#include "canvas/canvas_toolkit.h"
#include "desk/lesson/lesson_canvas.h"
#include "desk/reading/editor_js_view.h"
#include "desk/reading/inline_text_view.h"
#include "desk/reading/text_spans.h"
#include "lesson_beats.h"
#include "state/app_state_cadra.h"
#include "state/app_state_strokes.h"
#include "support/snapshot.h"
#include "tutor/tutor_fixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace quirn::lesson {
namespace {

using nlohmann::json;
using quirn::test::SimTutor;
using quirn::test::Started;

class LessonTutor : public quirn::test::TutorFixture {
protected:
    void open(SimTutor::Options options = {}, const char* lesson = test::kCellsLesson,
              LessonExperiments experiments = {}) {
        start(options);
        if (IsSkipped()) return;
        AppStateCadra& cadra = state->cadra();
        cadra.print = [](const QString&) {};
        cadra.lessonItemId = 7;
        cadra.lessonContent = CadraJson::parse(lesson);
        cadra.lessonMarkdown = QStringLiteral("# Cells");
        LessonCanvasOptions o;
        o.smooth = test::plainSmooth;
        o.experiments = std::move(experiments);
        canvas = std::make_unique<LessonCanvas>(
            *state, "# Cells", QString("Cells"), [] {}, [] {}, o);
        canvas->resize(900, 800);
        canvas->show();
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    void TearDown() override {
        canvas.reset();
        TutorFixture::TearDown();
    }
    // Moves fake time in steps while the tutor's traffic is drained, until `done`.
    template <class F> bool advanceUntil(F done, qint64 limitMs = 30'000, qint64 stepMs = 50) {
        for (qint64 t = 0; t < limitMs && !done(); t += stepMs) {
            fake.clock.advance(stepMs);
            until([] { return false; }, 3);
        }
        return until(done, 2000);
    }
    // Controls the app sent the tutor, by their "type".
    std::vector<json> controls(const std::string& type) const {
        std::vector<json> out;
        for (const json& m : tutor->received("control")) {
            json inner = json::parse(m.value("message", std::string()), nullptr, false);
            if (inner.is_object() && inner.value("type", std::string()) == type) out.push_back(inner);
        }
        return out;
    }
    // The passage context packets the tutor got (other context, such as the settings sent on
    // connecting, left out), or those of another kind of selection.
    std::vector<std::string> contextTexts(const std::string& kind = "text") const {
        std::vector<std::string> out;
        for (const json& m : tutor->received("context")) {
            const json inner = json::parse(m.value("json", std::string()), nullptr, false);
            const std::string text = inner.is_object() ? inner.value("text", std::string()) : std::string();
            if (text.rfind("[The student has selected " + kind, 0) == 0) out.push_back(text);
        }
        return out;
    }
    void drawOn(const QString& block, const QString& phrase) {
        auto* p = canvas->paragraphOf(block);
        const auto range = reading::rangeOfPhrase(p->laidOut().plainText(), phrase);
        const QRectF box = reading::selectionBoxUnion(p->laidOut(), range->start, range->end)
                               ->translated(p->mapTo(canvas->content(), QPoint(0, 0)));
        canvas->penDown(QPointF(box.left() + 2, box.bottom()));
        for (int i = 1; i <= 10; ++i)
            canvas->penMove(QPointF(box.left() + 2 + (box.width() - 4) * i / 10, box.bottom()));
        canvas->penUp();
    }

    // The tool panel is clear of the tutor panel's foot (its keyboard button or typing field).
    bool clearOfThePanel() const {
        const QRect tools = canvas->toolkit()->geometry();
        for (const char* name : {"keyboard-button", "typing-bubble"}) {
            const QWidget* foot = canvas->tutorPanel()->findChild<QWidget*>(QString::fromLatin1(name));
            if (foot && foot->isVisible() &&
                QRect(foot->mapTo(canvas.get(), QPoint(0, 0)), foot->size()).intersects(tools))
                return false;
        }
        return tools.right() <= canvas->width() - 24 - 190;
    }

    std::unique_ptr<LessonCanvas> canvas;
};

CadraLesson checkedTrack(QString resume) {
    using namespace test;
    CadraBeat asked = beat("b2", "The nucleus holds the instructions.", 0, {cue("highlight", QString("p2"))});
    CadraBeatCheck check;
    check.ask = QStringLiteral("Which part holds the instructions?");
    check.accept = {QStringLiteral("nucleus")};
    check.resume = std::move(resume);
    asked.check = check;
    return lessonOf({beat("b1", "one two three", 0, {cue("highlight", QString("p1"))}), asked,
                     beat("b3", "Mitochondria release energy.", 0, {cue("highlight", QString("p3"))}),
                     beat("b4", "That is all for today.", 0, {cue("highlight", QString("p1"))})});
}

TEST_F(LessonTutor, ABeatCheckAsksHearsAMatchingReplyAndResumesAtItsBeat) {
    open();
    if (IsSkipped()) return;
    state->cadra().lessonTrack = checkedTrack(QStringLiteral("b2"));
    canvas->playButton()->click();
    LessonPlayer* player = canvas->player();
    ASSERT_NE(player, nullptr);
    // b1 lasts 1200 ms and b2 (five words) 1665 ms: leaving b2 starts its check.
    fake.clock.advance(2900);
    ASSERT_TRUE(canvas->checking());
    EXPECT_FALSE(player->playing());
    EXPECT_TRUE(canvas->tutorPanelOpen());
    EXPECT_FALSE(canvas->playButton()->isVisible());
    ASSERT_NE(canvas->tutorPanel(), nullptr);
    EXPECT_TRUE(clearOfThePanel()) << "the tool panel steps aside for the tutor's";
    const int toolkitRight = canvas->toolkit()->geometry().right();
    EXPECT_EQ(canvas->askedBeats(), (std::set<QString>{"b2"}));

    // The tutor connects, gets the check and asks it; once it has spoken, the microphone opens.
    ASSERT_TRUE(until([&] { return !controls("beat_check").empty(); }));
    const json sent = controls("beat_check").front();
    EXPECT_EQ(sent["ask"], "Which part holds the instructions?");
    EXPECT_EQ(sent["accept"], json::array({"nucleus"}));
    EXPECT_EQ(sent["resume"], "b2");
    ASSERT_TRUE(advanceUntil([&] { return brio().micOpen; }));
    settle();
    // The tutor's panel grew with the question it asked, above its foot: the tool panel stays where
    // it was, clear of the panel's keyboard button.
    EXPECT_TRUE(clearOfThePanel());
    EXPECT_EQ(canvas->toolkit()->geometry().right(), toolkitRight);
    EXPECT_LE(canvas->tutorPanel()->geometry().right(), canvas->width());
    quirn::test::snapshotWidget(*canvas, "lesson_surface_beat_check");

    // The student answers; the tutor says so, and when it has finished speaking the check ends:
    // microphone closed, panel closed, narration playing again from the start of b2.
    brio().brioSendText(QStringLiteral("I think it is the nucleus"));
    ASSERT_TRUE(until([&] { return brio().lastCheckResult.has_value() || !canvas->checking(); }));
    ASSERT_TRUE(advanceUntil([&] { return !canvas->checking(); }, 9000));
    EXPECT_TRUE(player->playing());
    EXPECT_FALSE(canvas->tutorPanelOpen());
    EXPECT_FALSE(brio().lastCheckResult.has_value());
    EXPECT_EQ(player->state().beatId, QString("b2"));
    EXPECT_LT(player->positionMs(), 1200 + 1665);
    ASSERT_TRUE(until([&] { return !brio().micOpen; }));

    // Its check ran: leaving b2 again goes straight on.
    fake.clock.advance(2000);
    EXPECT_FALSE(canvas->checking());
    EXPECT_EQ(player->state().beatId, QString("b3"));
}

TEST_F(LessonTutor, ATutorThatNeverAnswersEndsTheCheckAfterTwelveSeconds) {
    SimTutor::Options silent;
    silent.welcome = false;
    open(silent);
    if (IsSkipped()) return;
    state->cadra().lessonTrack = checkedTrack(QStringLiteral("b4"));
    canvas->playButton()->click();
    fake.clock.advance(2900);
    ASSERT_TRUE(canvas->checking());
    ASSERT_TRUE(until([&] { return tutor->received("hello").size() == 1; }));
    fake.clock.advance(11'900);
    EXPECT_TRUE(canvas->checking());
    ASSERT_TRUE(advanceUntil([&] { return !canvas->checking(); }, 1000));
    // Resumed at the check's own resume beat, with nothing sent.
    EXPECT_EQ(canvas->player()->state().beatId, QString("b4"));
    EXPECT_TRUE(canvas->player()->playing());
    EXPECT_TRUE(controls("beat_check").empty());
}

TEST_F(LessonTutor, ThePassageNearThePenGoesOncePerKeySixHundredMillisecondsLater) {
    open();
    if (IsSkipped()) return;
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    state->strokes().setBrush(state->strokes().brush().copyWith(BrushTool::pen));
    drawOn("p2", "nucleus holds");
    fake.clock.advance(599);
    settle();
    EXPECT_TRUE(controls("anchors").empty());
    fake.clock.advance(1);
    ASSERT_TRUE(until([&] { return !contextTexts().empty(); }));
    const auto anchors = controls("anchors");
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0]["blocks"], json({{"p2", "The nucleus holds the cell's instructions, written in DNA."}}));
    const std::string passage = contextTexts().front();
    EXPECT_NE(passage.find("nucleus holds"), std::string::npos) << passage;

    // The same key again sends nothing; a second stroke on the block changes it.
    canvas->setSelectedText(QString());
    fake.clock.advance(600);
    settle();
    EXPECT_EQ(controls("anchors").size(), 1u);
    drawOn("p2", "written in DNA");
    fake.clock.advance(600);
    ASSERT_TRUE(until([&] { return contextTexts().size() == 2; }));
    EXPECT_EQ(controls("anchors").size(), 2u);

    // A selection goes with the block that holds it, and only once.
    canvas->setSelectedText(QStringLiteral("Mitochondria release"));
    fake.clock.advance(600);
    canvas->setSelectedText(QStringLiteral("Mitochondria release"));
    fake.clock.advance(600);
    ASSERT_TRUE(until([&] { return contextTexts().size() == 3; }));
    settle();
    EXPECT_EQ(contextTexts().size(), 3u);
    EXPECT_EQ(controls("anchors").back()["blocks"], json({{"p3", "Mitochondria release energy from food."}}));
}

// Two experiments whose views stand in for the real ones: each a label whose "kg" property is
// what the student set.
TEST_F(LessonTutor, APickedExperimentGoesToTheTutorAtOnceAndItsChangesSixHundredMillisecondsLater) {
    std::vector<QPointer<QLabel>> views;
    std::vector<std::function<void()>> changed;
    LessonExperiments experiments;
    experiments.view = [&](const PalettePtr&, const QByteArray&, const QString& title,
                           std::function<void()> onChange) -> QWidget* {
        auto* view = new QLabel(title);
        view->setProperty("kg", 1);
        view->setMinimumHeight(80);
        views.emplace_back(view);
        changed.push_back(std::move(onChange));
        return view;
    };
    experiments.snapshot = [](QWidget* w) -> std::optional<ExperimentSnapshot> {
        auto* view = qobject_cast<QLabel*>(w);
        if (!view) return std::nullopt;
        return ExperimentSnapshot{
            view->text(),
            {{QStringLiteral("Mass"), QString::number(view->property("kg").toInt()) + " kg", QStringLiteral("0-10")}}};
    };
    open({}, R"({"blocks": [
      {"id": "p1", "type": "paragraph", "data": {"text": "Swing the pendulum."}},
      {"id": "e1", "type": "experiment", "data": {"title": "Pendulum", "bytecode": "V0JDAA=="}},
      {"id": "e2", "type": "experiment", "data": {"title": "Spring", "bytecode": "V0JDAQ=="}}]})",
         std::move(experiments));
    if (IsSkipped()) return;
    ASSERT_EQ(views.size(), 2u);
    Started connecting(brio().brioConnectAwait());
    ASSERT_TRUE(until([&] { return connecting.done(); }));
    const auto tap = [&](int i) {
        QTest::mouseClick(views[i]->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
        settle();
    };

    // A tap on the card picks it, and what is set in it goes at once.
    tap(0);
    EXPECT_EQ(canvas->selectedBlock(), QString("e1"));
    ASSERT_TRUE(until([&] { return contextTexts("an experiment").size() == 1; }));
    EXPECT_EQ(contextTexts("an experiment")[0],
              "[The student has selected an experiment in what they are reading]\n"
              "Block id: e1\nTitle: Pendulum\n\n"
              "[Its controls, as the student has them now]\nMass: 1 kg (range 0-10)\n");
    ASSERT_EQ(views.size(), 2u) << "picking rebuilt the page but kept the experiments";

    // Two changes 300 ms apart go once, 600 ms after the last, with the last setting.
    views[0]->setProperty("kg", 2);
    changed[0]();
    fake.clock.advance(300);
    views[0]->setProperty("kg", 3);
    changed[0]();
    fake.clock.advance(599);
    settle();
    EXPECT_EQ(contextTexts("an experiment").size(), 1u);
    fake.clock.advance(1);
    ASSERT_TRUE(until([&] { return contextTexts("an experiment").size() == 2; }));
    EXPECT_NE(contextTexts("an experiment")[1].find("Mass: 3 kg"), std::string::npos);

    // The other experiment's changes send nothing; tapping the picked one again lets it go.
    changed[1]();
    fake.clock.advance(600);
    tap(0);
    EXPECT_EQ(canvas->selectedBlock(), std::nullopt);
    changed[0]();
    fake.clock.advance(600);
    settle();
    EXPECT_EQ(contextTexts("an experiment").size(), 2u);
}

TEST_F(LessonTutor, AskingAboutAPassageGetsItsWordsMarkedOnThePage) {
    open();
    if (IsSkipped()) return;
    std::unique_ptr<QMenu> menu(canvas->selectionMenu(QStringLiteral("small units of life")));
    QAction* ask = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Ask about this") ask = a;
    ASSERT_NE(ask, nullptr);
    ask->trigger();
    EXPECT_TRUE(canvas->tutorPanelOpen());
    ASSERT_TRUE(until([&] { return !tutor->received("text").empty(); }));
    // Anchors, the passage flag, then the question naming the block.
    EXPECT_EQ(controls("anchors").back()["blocks"].begin().key(), "p1");
    EXPECT_EQ(controls("passage_ask").size(), 1u);
    const std::string question = tutor->received("text").back()["text"];
    EXPECT_NE(question.find("Its block id is \"p1\""), std::string::npos) << question;
    EXPECT_NE(question.find("\n\nsmall units of life"), std::string::npos) << question;

    // The tutor marks the block's first words; the page paints them in the tutor's highlight.
    ASSERT_TRUE(until([&] { return !events().tutorMarks.empty(); }));
    EXPECT_EQ(events().tutorMarks[0].anchor, "p1");
    EXPECT_EQ(events().tutorMarks[0].phrase, "Cells are the");
    int tutorInk = 0;
    for (const auto& s : canvas->paintedStrokes()) tutorInk += s->color() == kTutorHighlightColor;
    EXPECT_GT(tutorInk, 0);
    quirn::test::snapshotWidget(*canvas, "lesson_surface_tutor_mark");
}

} // namespace
} // namespace quirn::lesson
