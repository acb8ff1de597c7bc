// The catalog, the placement check, the pace card with the goal analytics, and the week review,
// offscreen against the learning-service fake: their rules as tables, the requests they send, and
// their pictures in light and dark.
#include "desk/planning/catalog_overlay.h"
#include "desk/planning/diagnostic_overlay.h"
#include "desk/planning/goal_analytics_overlay.h"
#include "desk/planning/pace_card.h"
#include "desk/planning/scroll_hint.h"
#include "desk/planning/week_review_overlay.h"
#include "desk/reading/inline_paragraph.h"
#include "desk/reading/inline_text_view.h"
#include "planning_fixture.h"

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace quirn;
using namespace quirn::test;

namespace {

// --- catalog -----------------------------------------------------------------------------------

CadraPublicCourse course(qint64 id, const char* lang, const char* cls, const char* subject, qint64 topics = 3) {
    CadraPublicCourse c;
    c.id = id;
    c.title = QStringLiteral("Course %1").arg(id);
    c.language = QString::fromUtf8(lang);
    c.classLevel = QString::fromUtf8(cls);
    c.subject = QString::fromUtf8(subject);
    // This is just the number printed on the card. The chapters and topics themselves belong to
    // the course detail, which is loaded separately when a course is opened.
    c.topicCount = topics;
    return c;
}

// The catalog's rules without a window: how the filter options are ordered, how one filter narrows
// the options of the others, and how a card's subtitle is put together.
TEST(CatalogRules, LanguagesAndClassesOrderAndFacetsFollowEachOther) {
    const std::vector<CadraPublicCourse> courses = {
        course(1, "hi", "Class 12", "Physics"),
        course(2, "fr", "Class 9", "Maths"),
        course(3, "en", "Foundation", "physics"),
        course(4, "de", "Class 10", "Physics"),
        course(5, "ta", "Class 9", "Biology"),
        course(6, "ta", "", "Chemistry"),
        course(7, "en", "", ""),
    };
    // English, Tamil and Hindi lead in that fixed order, and other languages follow by code.
    // Languages of several courses appear once.
    EXPECT_EQ(langOptions(courses), (QStringList{"en", "ta", "hi", "de", "fr"}));
    // Classes go by their number and not as text, which would put "Class 10" before "Class 9".
    // Those without a number come last, and an empty class is no option.
    EXPECT_EQ(classOptions(courses, {}), (QStringList{"Class 9", "Class 10", "Class 12", "Foundation"}));
    // Uppercase sorts before lowercase.
    EXPECT_EQ(subjectOptions(courses, {}), (QStringList{"Biology", "Chemistry", "Maths", "Physics", "physics"}));
    CatalogFilters tamil{QStringLiteral("ta"), std::nullopt, std::nullopt};
    // Two courses are in Tamil but one of them has no class, so a single class is offered while
    // filteredCourses still returns both.
    EXPECT_EQ(classOptions(courses, tamil), QStringList{"Class 9"});
    EXPECT_EQ(subjectOptions(courses, tamil), (QStringList{"Biology", "Chemistry"}));
    EXPECT_EQ(filteredCourses(courses, tamil).size(), 2u);
    // Class 12 exists in Hindi alone. Filters have to hold together, so this pair leaves nothing,
    // and that is a valid result rather than an error.
    CatalogFilters none{QStringLiteral("ta"), QStringLiteral("Class 12"), std::nullopt};
    EXPECT_TRUE(filteredCourses(courses, none).empty());

    const std::tuple<const char*, const char*, int> langs[] = {{"en", "ta", -1}, {"ta", "hi", -1}, {"hi", "de", -1},
                                                               {"de", "fr", -1}, {"fr", "de", 1},  {"en", "en", 0}};
    for (const auto& [a, b, sign] : langs) {
        const int c = cmpLang(QString::fromUtf8(a), QString::fromUtf8(b));
        // Reduces the result to -1, 0 or 1, since a comparison may return any number of the right
        // sign.
        EXPECT_EQ((c > 0) - (c < 0), sign) << a << " " << b;
    }
    // Two classes with numbers are compared by number alone, so "Grade 7" and "Class 7" are equal.
    // One without a number comes after one with a number, and two without are compared as text.
    const std::tuple<const char*, const char*, int> classes[] = {{"Class 9", "Class 10", -1},
                                                                 {"Class 10", "Foundation", -1},
                                                                 {"Foundation", "Class 1", 1},
                                                                 {"Grade 7", "Class 7", 0},
                                                                 {"A", "B", -1},
                                                                 {"Year 2 part 10", "Year 3", -1}};
    for (const auto& [a, b, sign] : classes) {
        const int c = cmpClass(QString::fromUtf8(a), QString::fromUtf8(b));
        EXPECT_EQ((c > 0) - (c < 0), sign) << a << " " << b;
    }
    // The number taken is the first in the text, 2 and not 10. That is why "Year 2 part 10" sorts
    // before "Year 3" in the table above.
    EXPECT_EQ(trailingNum(QStringLiteral("Year 2 part 10")), 2);
    EXPECT_FALSE(trailingNum(QStringLiteral("Foundation")));
    EXPECT_EQ(langLabel(QStringLiteral("ta")), QString::fromUtf8("தமிழ்"));
    EXPECT_EQ(langLabel(QStringLiteral("hi")), QString::fromUtf8("हिन्दी"));
    // A language without a name of its own in the table is shown by its code.
    EXPECT_EQ(langLabel(QStringLiteral("fr")), QStringLiteral("fr"));
    EXPECT_EQ(courseSubtitle(course(9, "en", "Class 11", "Physics", 12)),
              QStringLiteral("Physics · Class 11 · 12 topics"));
    // Empty parts are left out together with their separator, and a count of one takes the
    // singular.
    EXPECT_EQ(courseSubtitle(course(9, "en", "", "", 1)), QStringLiteral("1 topic"));
}

TEST(CatalogWindow, ChoosingALanguageClearsClassAndSubjectAndATopicOpens) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        PlanningFixture f;
        // Chosen so that a change of language shows: Tamil has the one Class 10 course and no
        // Physics, while Class 9 with Physics exists in English and Hindi.
        f.cadra.catalog = {course(1, "en", "Class 9", "Physics"), course(2, "ta", "Class 10", "Biology"),
                           course(3, "hi", "Class 9", "Physics"), course(4, "ta", "Class 9", "Chemistry")};
        std::vector<std::pair<qint64, qint64>> opened;
        const PalettePtr palette = resolvePalette(b, ThemeAccent::sky);
        // The callback gets the course id first and the topic's item id second; both are plain
        // numbers, so swapping them would still compile.
        auto* window = new CatalogOverlay(palette, f.state, [&](qint64 c, qint64 i) { opened.emplace_back(c, i); });
        auto h = f.host(window, palette, 760);
        EXPECT_EQ(f.fake.count("GET", "/encyclopedia/courses"), 0) << "a held library is not fetched again";
        ASSERT_NE(named(window, QStringLiteral("Language:ta")), nullptr);
        snapshotWidget(*h, QStringLiteral("planning_catalog_%1").arg(shade(b)));
        if (b == Brightness::dark) continue;
        window->selectClass(QStringLiteral("Class 9"));
        window->selectSubject(QStringLiteral("Physics"));
        f.turn();
        tapWidget(named(window, QStringLiteral("Language:ta")));
        // The old class and subject are dropped because they may not exist in the new language.
        // Class 9 with Physics under Tamil would leave an empty list, though Tamil has two
        // courses.
        EXPECT_EQ(window->filters().language, QStringLiteral("ta"));
        EXPECT_FALSE(window->filters().classLevel);
        EXPECT_FALSE(window->filters().subject);
        f.turn();
        EXPECT_NE(named(window, QStringLiteral("Class:Class 10")), nullptr);
        EXPECT_EQ(named(window, QStringLiteral("Subject:Physics")), nullptr);
        // A subject that no course has, to reach the message for an empty result.
        window->selectSubject(QStringLiteral("Nothing"));
        f.turn();
        EXPECT_TRUE(window->shownTexts().contains(QStringLiteral("No courses match")));
        // Going back to no language clears the impossible subject as well, so the four courses are
        // listed again for the clicks below.
        window->selectLang(std::nullopt);
        f.turn();
        // A click on the second course row opens that course, one in the gap between rows none.
        auto* list = named(window, QStringLiteral("courseList"));
        ASSERT_NE(list, nullptr);
        // Rows are 64 px high with 8 px between them, so the first covers 0 to 64 and the second
        // starts at 72. A click at 68 falls in the gap.
        QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(100, 64 + 4));
        f.turn();
        EXPECT_FALSE(window->chosenCourse()) << "the gap between two rows opens nothing";
        // 72 + 30 = 102 is well inside the second row, and the unfiltered list keeps the catalog's
        // order, so course 2 opens.
        QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(100, 72 + 30));
        EXPECT_EQ(window->chosenCourse(), 2);
        window->back();
        f.turn();
        // The detail comes from the service; its title replaces the card's.
        f.cadra.catalog = {};
        auto loading = f.cadra.loadCatalog(true);
        // Waits for the filled list as well as the flag, because the flag alone could also be down
        // before the load has begun.
        ASSERT_TRUE(f.settle([&] { return !f.cadra.catalogLoading && !f.cadra.catalog.empty(); }));
        // A copy, so it stays valid if the catalog list is replaced while the detail loads.
        const CadraPublicCourse first = f.cadra.catalog.front();
        window->openCourse(first);
        ASSERT_TRUE(f.settle([&] { return f.cadra.catalogCourses.count(first.id) == 1; }));
        f.turn();
        const CadraPublicCourseDetail& d = f.cadra.catalogCourses.at(first.id);
        // Both lists must have an entry before front() is called on them; on an empty vector that
        // is undefined behaviour.
        ASSERT_FALSE(d.chapters.empty());
        ASSERT_FALSE(d.chapters.front().topics.empty());
        const qint64 item = d.chapters.front().topics.front().itemId;
        tapWidget(named(window, QStringLiteral("topic:%1").arg(item)));
        ASSERT_EQ(opened.size(), 1u);
        // A tap on a topic reports the detail's course id together with the topic's item id, and
        // does so once.
        EXPECT_EQ(opened[0], std::make_pair(d.id, item));
        tapWidget(named(window, QStringLiteral("back")));
        // Back from a course returns to the list by clearing the chosen course.
        EXPECT_FALSE(window->chosenCourse());
    }
}

// --- placement check ----------------------------------------------------------------------------

TEST(PlacementRules, QuestionTextAndDates) {
    // The check reads a question's text as the exam's and the coach's slips do: text and formulas
    // between dollars (two formulas written back to back keep a dollar between them there).
    using Pieces = std::vector<std::pair<QString, bool>>;
    // Runs the two steps in the order needed for display, HTML to markdown and then the scan for
    // inline runs, and keeps each run's text with a flag that says whether it is a formula.
    const auto pieces = [](const QString& text) {
        Pieces out;
        for (const reading::InlineRun& run : reading::scanInline(reading::htmlToMd(text)))
            out.emplace_back(run.text, run.kind == reading::InlineKind::formula);
        return out;
    };
    // The dollars mark the formulas and are not part of any piece, while blanks beside them stay
    // with the text: "Solve " keeps its last one, and the blank between two formulas is a piece of
    // its own.
    EXPECT_EQ(pieces(QStringLiteral("Solve $x^2=4$ for $x$.")),
              (Pieces{{"Solve ", false}, {"x^2=4", true}, {" for ", false}, {"x", true}, {".", false}}));
    EXPECT_EQ(pieces(QStringLiteral("$a$ $b$")), (Pieces{{"a", true}, {" ", false}, {"b", true}}));
    EXPECT_EQ(pieces(QStringLiteral("no math")), (Pieces{{"no math", false}}));
    EXPECT_TRUE(pieces(QString()).empty());
    // A stamp that cannot be read gives an empty text instead of a wrong date.
    EXPECT_EQ(takenOnText(QStringLiteral("nope")), QString());
    EXPECT_FALSE(takenOnText(QStringLiteral("2026-03-05T12:00:00Z")).contains(QStringLiteral("2026")));
    const QStringList subjects = {"A", "B", "C", "D", "E", "F"};
    // Colours are given by position and repeat: the sixth subject gets the same one as the first.
    // A subject missing from the list also falls back to the first colour.
    EXPECT_EQ(checkSubjectColour("F", subjects), checkSubjectColour("A", subjects));
    EXPECT_EQ(checkSubjectColour("missing", subjects), checkSubjectColour("A", subjects));
}

// Follows one check from loading to submission. Answers gathered by tapping options have to
// survive moving back and forth and a failed request, and then reach the service in the shape it
// expects.
TEST(PlacementWindow, SendsOnlyShownQuestionsWithNotSureAsMinusOne) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        PlanningFixture f;
        // A check of four short questions set by hand, in place of the one the service composes.
        f.fake.setState("assessment", FakeCadra::Json::array({103, 104, 106, 108}));
        ASSERT_TRUE(f.goalsLoaded()); // the check is the primary goal's course
        int closes = 0;
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        auto* window = new DiagnosticOverlay(
            palette, [&] { ++closes; }, f.state, [] {});
        auto h = f.host(window, palette, 760, 1000);
        // The questions must have arrived before the next step, because back() on an empty list is
        // undefined behaviour.
        ASSERT_TRUE(f.settle([&] { return !f.cadra.diagnosticLoading && !f.cadra.diagnosticQuestions.empty(); }));
        // One question of the check has no options: it is neither shown nor sent.
        f.cadra.diagnosticQuestions.back().options.clear();
        // The question was changed behind the window's back, so it has to be told before it drops
        // that question.
        f.state.notifyListeners();
        f.turn();
        ASSERT_EQ(window->view(), DiagnosticOverlay::View::questions);
        // Applies the same filter as the window, so the test's indexes match the positions on
        // screen. Of the four questions three remain.
        const std::vector<CadraQuestion> shown = shownQuestions(f.cadra.diagnosticQuestions);
        ASSERT_EQ(shown.size(), f.cadra.diagnosticQuestions.size() - 1);
        // Options are numbered from zero, so this is the second one, and the same 1 is later sent
        // as the choice.
        tapWidget(named(window, QStringLiteral("option:1")));
        EXPECT_TRUE(named(window, QStringLiteral("option:1"))->property("chosen").toBool());
        // A question that fits the card's width stands on one line, not wrapped at its label's hint.
        auto* prompt = window->findChild<reading::InlineTextView*>(QStringLiteral("questionText"));
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->paragraph().readableText(), shown[0].questionText);
        // Asks for the selection boxes of the whole text, from 0 to its length. One box comes back
        // for each line, so their number is the number of lines.
        const int questionLines =
            int(reading::selectionLineBoxes(prompt->laidOut(), 0, int(prompt->paragraph().plainText().size())).size());
        EXPECT_EQ(questionLines, 1) << shown[0].questionText.toStdString();
        // Options read as text, blanks and all ("5 N", not a formula "5N"), as the slips show them.
        for (std::size_t i = 0; i < shown[0].options.size(); ++i) {
            auto* option = named(window, QStringLiteral("option:%1").arg(i))
                               ->findChild<reading::InlineTextView*>(QStringLiteral("optionText"));
            ASSERT_NE(option, nullptr);
            EXPECT_EQ(option->paragraph().readableText(), shown[0].options[i].text);
        }
        snapshotWidget(*h, QStringLiteral("planning_placement_question_%1").arg(shade(b)));
        if (b == Brightness::dark) continue;
        tapWidget(named(window, QStringLiteral("checkNext")));
        tapWidget(named(window, QStringLiteral("notSure")));
        // An option and "not sure" both leave the window on the same question; moving on takes a
        // press of the next button.
        EXPECT_EQ(window->current(), 1) << "not sure only marks the question";
        tapWidget(named(window, QStringLiteral("checkBack")));
        EXPECT_TRUE(named(window, QStringLiteral("option:1"))->property("chosen").toBool())
            << "the earlier choice stays";
        while (window->current() < int(shown.size()) - 1) tapWidget(named(window, QStringLiteral("checkNext")));
        // A failed submission keeps the answers and offers another try.
        f.fake.script("POST", "/courses/11/preliminary-assessment",
                      {.status = 503, .body = std::nullopt, .delayMs = 0, .hang = false, .drop = false, .times = 1});
        // On the last question the next button submits instead of moving on.
        tapWidget(named(window, QStringLiteral("checkNext")));
        ASSERT_TRUE(f.settle([&] { return window->submitFailed(); }));
        EXPECT_EQ(closes, 0);
        // Three questions were shown but two have an entry: the chosen option and the "not sure".
        // The third was passed without a tap and stays out of the answers.
        EXPECT_EQ(window->answers().size(), 2u);
        f.turn();
        EXPECT_TRUE(window->shownTexts().contains(QStringLiteral("Try again")));
        // The same button serves as the retry. The scripted failure was for one request, so this
        // one reaches the fake's normal reply, and the window closes after that success.
        tapWidget(named(window, QStringLiteral("checkNext")));
        ASSERT_TRUE(f.settle([&] { return closes == 1; }));
        const auto sent = f.fake.received("POST", "/courses/11/preliminary-assessment");
        // The failed request counts too, so the list holds two and the last is the retry.
        ASSERT_EQ(sent.size(), 2u);
        // The whole body is compared as text, so order and spacing matter. "Not sure" travels as
        // -1, which no option can have, and the question left untouched is missing rather than
        // sent with a default.
        EXPECT_EQ(sent.back().body,
                  QStringLiteral(R"({"answers":[{"questionId":%1,"choice":1},{"questionId":%2,"choice":-1}]})")
                      .arg(shown[0].id)
                      .arg(shown[1].id)
                      .toStdString());
    }
}

// In a short window the question view scrolls: the round button shows while more than 16 px lie
// below, a tap moves 320 px (never past the end), and at the end it hides and lets clicks through.
// Opened at start, before anything loaded the goals: the check is still the primary goal's.
TEST(PlacementWindow, OpenedBeforeTheGoalsLoadedItAsksThePrimaryGoalsCourse) {
    // Unlike the other placement tests, goalsLoaded() is not called first, so the window has to
    // find the goal, and through it the course, by itself.
    PlanningFixture f;
    const PalettePtr palette = resolvePalette(Brightness::light, ThemeAccent::marigold);
    auto* window = new DiagnosticOverlay(
        palette, [] {}, f.state, [] {});
    auto h = f.host(window, palette, 760, 1000);
    // An error ends the wait as well, so that a failed load is reported below with its own message
    // instead of as a timeout.
    ASSERT_TRUE(f.settle([&] {
        return !f.cadra.diagnosticLoading && (f.cadra.diagnosticError || !f.cadra.diagnosticQuestions.empty());
    }));
    // The message is built only when the check fails, and then the error has a value. Reading
    // through the empty optional in the good case would be undefined behaviour.
    EXPECT_FALSE(f.cadra.diagnosticError) << f.cadra.diagnosticError->toStdString();
    EXPECT_EQ(window->view(), DiagnosticOverlay::View::questions);
    // Course 11 belongs to the primary goal. A single request shows that the window waited for the
    // goals and did not ask twice.
    EXPECT_EQ(f.fake.count("GET", "/courses/11/preliminary-assessment"), 1);
}

// The round button follows the scroll bar: it appears while enough of the view lies below, moves
// the view by a step when tapped, and fades out at the end. The test goes through that cycle once
// and then removes the need to scroll.
TEST(PlacementWindow, TheScrollHintShowsWhileMoreLiesBelow) {
    PlanningFixture f;
    ASSERT_TRUE(f.goalsLoaded());
    const PalettePtr palette = resolvePalette(Brightness::light, ThemeAccent::marigold);
    auto* window = new DiagnosticOverlay(
        palette, [] {}, f.state, [] {});
    // 420 px is too low for the question view, which makes it overflow.
    auto h = f.host(window, palette, 760, 420);
    ASSERT_TRUE(f.settle([&] { return !f.cadra.diagnosticLoading && !f.cadra.diagnosticQuestions.empty(); }));
    f.turn();
    ASSERT_EQ(window->view(), DiagnosticOverlay::View::questions);
    ScrollHint* hint = window->scrollHint();
    QScrollBar* bar = window->scrollArea()->verticalScrollBar();
    // Without enough to scroll, the checks that follow would have no meaning, so the test stops
    // here.
    ASSERT_GT(bar->maximum(), ScrollHint::kSlack) << "the question view is taller than the window";
    EXPECT_TRUE(hint->moreBelow());
    // Moves a running fade straight to its end, so that visibility and opacity can be read without
    // waiting.
    hint->finishAnimations();
    EXPECT_TRUE(hint->isVisible());
    EXPECT_DOUBLE_EQ(hint->opacity(), 1.0);
    EXPECT_FALSE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Centred, 16 px above the bottom edge.
    const QRect view = window->scrollArea()->viewport()->geometry();
    EXPECT_NEAR(hint->geometry().center().x(), view.center().x(), 1);
    // QRect::bottom() is the last row inside the rectangle. Both sides use it, so that offset
    // cancels out and the gap is exact.
    EXPECT_EQ(hint->geometry().bottom(), view.bottom() - ScrollHint::kBottomGap);
    snapshotWidget(*h, QStringLiteral("planning_placement_scroll_hint_light"));

    const int max = bar->maximum();
    tapWidget(hint);
    hint->finishAnimations();
    // A full step if there is room, otherwise what is left: with a maximum of 200 the bar would
    // stop at 200 and not at 320.
    EXPECT_EQ(bar->value(), std::min(max, ScrollHint::kStep));
    // Repeats the step until the end, since the number of steps depends on the height of the text.
    // The last step is usually a shorter one.
    while (bar->value() < max) {
        hint->scrollDown();
        hint->finishAnimations();
    }
    EXPECT_EQ(bar->value(), max) << "never past the end";
    EXPECT_FALSE(hint->moreBelow());
    hint->finishAnimations();
    EXPECT_FALSE(hint->isVisible());
    // A hidden or fading button must not catch clicks meant for the content beneath it.
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Within 16 px of the end still counts as the end; further up it shows again.
    bar->setValue(max - ScrollHint::kSlack);
    EXPECT_FALSE(hint->moreBelow());
    // The limit itself counts as the end: with exactly kSlack left there is no hint, and one pixel
    // more brings it back.
    bar->setValue(max - ScrollHint::kSlack - 1);
    EXPECT_TRUE(hint->moreBelow());
    // A taller window holds the whole view: nothing below, no hint.
    h->resize(760, 3000);
    window->resize(760, 3000);
    // The new layout reaches the scroll bar after the resize, so the range is awaited. A maximum
    // of 0 means that nothing is left to scroll.
    ASSERT_TRUE(f.settle([&] { return bar->maximum() == 0; }));
    EXPECT_FALSE(hint->moreBelow());
}

// The window picks its view from the held state: a level from the dashboard or from a submission
// gives the result view, and without either the error text decides what the status view says.
TEST(PlacementWindow, TheResultAndTheStatusViews) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        PlanningFixture f;
        CadraStudyDashboard d;
        d.overallLevel = QStringLiteral("Intermediate");
        // The dashboard's level is enough for the result view; no submission has been made in this
        // window yet.
        f.cadra.studyDashboard = d;
        for (int i = 0; i < 7; ++i) {
            CadraAssessmentAttempt a;
            a.correct = i;
            a.total = 8;
            // The third attempt has no level and the fourth a date that cannot be read, so the
            // history meets both kinds of gap and still lists seven rows. The other dates run from
            // 1 to 7 November.
            a.level = i == 2 ? QString() : QStringLiteral("Intermediate");
            a.takenAt = i == 3 ? QStringLiteral("someday") : QStringLiteral("2026-11-0%1T09:00:00Z").arg(i + 1);
            f.cadra.diagnosticHistory.push_back(a);
        }
        f.cadra.diagnosticError = QStringLiteral("held"); // keeps the window from loading
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        auto* window = new DiagnosticOverlay(
            palette, [] {}, f.state, [] {});
        auto h = f.host(window, palette, 760);
        ASSERT_EQ(window->view(), DiagnosticOverlay::View::result);
        const QStringList texts = window->shownTexts();
        EXPECT_TRUE(texts.contains(QStringLiteral("Attempt history · 7 attempts")));
        EXPECT_TRUE(
            texts.contains(QStringLiteral("Brio started you at the Intermediate level. You can retake it any time.")));
        // The tag belongs to one attempt, however many are listed.
        EXPECT_EQ(texts.count(QStringLiteral("Latest")), 1);
        EXPECT_TRUE(texts.contains(QStringLiteral("—")));
        snapshotWidget(*h, QStringLiteral("planning_placement_result_%1").arg(shade(b)));

        // A submitted blank level gives the sentence without a level.
        f.cadra.diagnosticLevel = QStringLiteral("  ");
        f.state.notifyListeners();
        f.turn();
        // The submitted level goes before the dashboard's, which is still Intermediate here.
        // Blanks count as no level, so the sentence does without one instead of showing an empty
        // gap.
        EXPECT_TRUE(window->shownTexts().contains(
            QStringLiteral("Brio is using your result to pick where to start you. You can retake it any time.")));

        // Both sources of a level have to go to leave the result view. The seven attempts are
        // still held, so a history alone does not keep that view open.
        f.cadra.studyDashboard.reset();
        f.cadra.diagnosticLevel.reset();
        f.cadra.diagnosticError = QStringLiteral("No placement check available yet.");
        f.state.notifyListeners();
        f.turn();
        ASSERT_EQ(window->view(), DiagnosticOverlay::View::status);
        auto* status = named<SurfaceStatus>(window, QStringLiteral("checkStatus"));
        ASSERT_NE(status, nullptr);
        // The kind and the title follow from the error text set above: a check that does not exist
        // yet is shown as an empty state and not as a failure.
        EXPECT_EQ(status->kind(), SurfaceStatusKind::empty);
        EXPECT_EQ(status->shownTitle(), QStringLiteral("No placement check yet"));
        snapshotWidget(*h, QStringLiteral("planning_placement_status_%1").arg(shade(b)));
    }
}

// --- pace and analytics --------------------------------------------------------------------------

CadraPace pace(const char* verdict, qint64 spare = 0, qint64 history = 14, qint64 remaining = 9) {
    CadraPace p;
    p.verdict = QString::fromUtf8(verdict);
    p.spareDays = spare;
    p.historyDays = history;
    p.remainingTopics = remaining;
    // These figures are the same in each pace built here, so the cases differ just in the four
    // arguments.
    p.daysLeft = 40;
    p.requiredPerWeek = 1.5;
    p.actualPerWeek14 = 1.25;
    p.actualPerWeek7 = 2;
    return p;
}

// The texts of the pace card as tables: the label and sentence for a verdict, whether it calls for
// the levers, and how spans of days are put into words.
TEST(PaceRules, VerdictsSentencesAndReserves) {
    // Spans under 14 days are told in days, longer ones in weeks rounded to the nearest: 13 stays
    // "13 days", 14 is "2 weeks", and 18 / 7 = 2.57 gives "3 weeks". A negative spare is told as
    // days past the end. Verdicts are matched by exact case: "STALLED" gets the label for an
    // unknown verdict and the ordinary sentence with the spare time, and no levers.
    const std::tuple<CadraPace, const char*, const char*, bool> rows[] = {
        {pace("ahead", 18), "Ahead", "9 topics left, with 3 weeks spare before revision starts.", false},
        {pace("on_track", 13, 14, 1), "On track", "1 topic left, with 13 days spare before revision starts.", false},
        {pace("behind", -10), "Behind",
         "At this rate the last topic lands 10 days after new material was meant to end.", true},
        {pace("stalled", 0, 14, 0), "Stopped", "Nothing new covered in a fortnight, with 0 topics to go.", true},
        {pace("complete"), "All covered", "Every topic is covered. What is left is keeping it.", false},
        {pace("unknown", 0, 1), "Too early to say",
         "This plan is new. Give it a fortnight and I can tell you where your pace lands.", false},
        {pace("unknown", 0, 2), "Too early to say",
         "Not enough yet to project — 2 days of this plan so far, and a guess off that would be worse than nothing.",
         false},
        {pace("STALLED", 14), "Too early to say", "9 topics left, with 2 weeks spare before revision starts.", false},
    };
    for (const auto& [p, label, sentence, levers] : rows) {
        EXPECT_EQ(paceLabel(p.verdict), QString::fromUtf8(label)) << label;
        EXPECT_EQ(paceSentence(p), QString::fromUtf8(sentence)) << label;
        EXPECT_EQ(paceNeedsLevers(p.verdict), levers) << label;
    }
    // Takes the planned reserve, what is left of it, and whether it is intact, in that order.
    auto reserve = [](qint64 days, qint64 left, bool intact) {
        CadraPace p;
        p.revisionReserveDays = days;
        p.revisionReserveDaysLeft = left;
        p.revisionReserveIntact = intact;
        return reserveLine(p);
    };
    // The unit comes from the planned reserve and is used for both numbers. From 21 days, told in
    // weeks, the 3 left come to 3 / 7 = 0.43 and read "0 weeks". Exactly zero reads "nothing"
    // instead.
    EXPECT_EQ(
        reserve(21, 3, false),
        QStringLiteral("Revision reserve down to 0 weeks, from 3 weeks. Falling behind is spent out of revision."));
    EXPECT_EQ(
        reserve(21, 0, false),
        QStringLiteral("Revision reserve down to nothing, from 3 weeks. Falling behind is spent out of revision."));
    // A reserve of 10 days is below the limit for weeks, so both numbers stay in days.
    EXPECT_EQ(
        reserve(10, 4, false),
        QStringLiteral("Revision reserve down to 4 days, from 10 days. Falling behind is spent out of revision."));
    // An intact reserve names one span: 45 / 7 = 6.43 gives 6 weeks.
    EXPECT_EQ(reserve(45, 45, true),
              QStringLiteral("Revision reserve intact — 6 weeks held back for revision and mocks."));
    EXPECT_EQ(daysLeftText(1), QStringLiteral("1 days left"));
    EXPECT_EQ(daysLeftText(0), QStringLiteral("exam passed"));
    // The sign chooses between "over" and "spare", and the size follows the same rule of days and
    // weeks as the sentences.
    EXPECT_EQ(projectionMarker(-10), QStringLiteral("10 days over"));
    EXPECT_EQ(projectionMarker(14), QStringLiteral("2 weeks spare"));
}

// The last two arguments are the counts of the plan as a whole. Readiness uses them when the list
// of subjects is empty.
CadraStudyDashboard dashboard(std::vector<CadraDashSubject> subjects, std::vector<CadraSubjectLevel> levels,
                              qint64 done = 0, qint64 total = 0) {
    CadraStudyDashboard d;
    d.subjects = std::move(subjects);
    d.levels = std::move(levels);
    d.completed = done;
    d.total = total;
    return d;
}

// The expected figures fit a readiness made half of the share of topics covered and half of the
// level, with 1 for advanced, 0.66 for intermediate and 0.33 for foundation. The overall figure is
// the mean over the subjects.
TEST(AnalyticsRules, ReadinessIsNotClampedAndHalvesRoundAwayFromZero) {
    const auto a = dashboard({{"A", 5, 10}, {"B", 0, 0}}, {{"A", " Advanced "}});
    // A has half its topics done and the top level: 0.5 * 0.5 + 0.5 * 1 = 0.75. B has no topics
    // and no level and counts as 0 without a division by zero. The mean is 0.375, shown as 38%.
    EXPECT_DOUBLE_EQ(overallReadiness(a), 0.375);
    EXPECT_EQ(readinessPercent(overallReadiness(a)), QStringLiteral("38%"));
    // The level is kept as it came, blanks included, although it was trimmed and compared without
    // regard to case for the score.
    EXPECT_EQ(subjectReadiness(a)[0].level, QStringLiteral(" Advanced "));
    EXPECT_EQ(subjectReadiness(a)[1].level, QString());
    const auto b = dashboard({{"A", 0, 20}}, {{"A", "Foundation"}});
    // Nothing covered at foundation level gives 0.5 * 0.33 = 0.165. The half in 16.5 goes up to
    // 17.
    EXPECT_EQ(readinessPercent(overallReadiness(b)), QStringLiteral("17%"));
    // Without subjects the plan's own counts are used, 3 of 4. A total of 0 gives 0% and not a
    // division by zero.
    EXPECT_EQ(readinessPercent(overallReadiness(dashboard({}, {}, 3, 4))), QStringLiteral("75%"));
    EXPECT_EQ(readinessPercent(overallReadiness(dashboard({}, {}, 3, 0))), QStringLiteral("0%"));
    // Twelve of ten topics with the top level give 0.6 + 0.5 = 1.1, and the figure is shown above
    // 100% as it is.
    EXPECT_EQ(readinessPercent(overallReadiness(dashboard({{"A", 12, 10}}, {{"A", "advanced"}}))),
              QStringLiteral("110%"));
    // A later level for the same subject wins.
    EXPECT_DOUBLE_EQ(
        subjectReadiness(dashboard({{"A", 0, 1}}, {{"A", "advanced"}, {"A", "intermediate"}}))[0].readiness, 0.33);
}

// First the window with what the fake service returns, then the pace card alone in its six
// verdicts, and at the end the window again without a pace.
TEST(GoalAnalyticsWindow, ThePaceCardInItsSixVerdictsAndTheAnalytics) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        PlanningFixture f;
        const PalettePtr palette = resolvePalette(b, ThemeAccent::marigold);
        CadraGoal goal;
        goal.id = 1;
        goal.goal = QStringLiteral("NEET");
        int tellBrio = 0, builds = 0;
        GoalAnalyticsOverlay::Actions a;
        a.onTellBrio = [&] { ++tellBrio; };
        a.onBuildPlan = [&] { ++builds; };
        auto* window = new GoalAnalyticsOverlay(palette, f.state, goal, a);
        auto h = f.host(window, palette, 760, 1300);
        // Pace and dashboard arrive separately, and the picture below needs both.
        ASSERT_TRUE(f.settle([&] { return f.cadra.paceByGoal.count(1) == 1 && f.cadra.goalDashboards.count(1) == 1; }));
        f.turn();
        EXPECT_NE(named(window, QStringLiteral("paceCard")), nullptr);
        snapshotWidget(*h, QStringLiteral("planning_analytics_%1").arg(shade(b)));
        // The six verdicts, each as a card on its own.
        for (const char* verdict : {"ahead", "on_track", "behind", "stalled", "complete", "unknown"}) {
            // The behind card alone gets a negative spare and, further down, a reserve cut from 21
            // days to 3. The other five share the same figures, so their pictures differ by
            // verdict.
            CadraPace p = pace(verdict, std::string(verdict) == "behind" ? -10 : 18);
            p.projectedFinish = QStringLiteral("2027-02-20");
            p.newMaterialEnds = QStringLiteral("2027-03-15");
            p.revisionReserveDays = 21;
            p.revisionReserveDaysLeft = std::string(verdict) == "behind" ? 3 : 21;
            p.revisionReserveIntact = std::string(verdict) != "behind";
            PaceCard::Actions pa;
            pa.onTellBrio = [&] { ++tellBrio; };
            // On the window's paper, as the card is see-through.
            QWidget paper;
            paper.setAutoFillBackground(true);
            QPalette bg = paper.palette();
            bg.setColor(QPalette::Window, palette->paper);
            paper.setPalette(bg);
            // The card is a child of the paper, which is a local variable, so it is deleted when
            // the paper goes at the end of the round.
            PaceCard& card = *new PaceCard(palette, p, std::string(verdict) == "stalled", pa, 600, &paper);
            // No layout places the card here, so its width is fixed and its height is the one it
            // asks for. With 16 px on either side the paper is 600 + 32 = 632 wide.
            card.setGeometry(16, 16, 600, card.sizeHint().height());
            paper.resize(632, card.height() + 32);
            snapshotWidget(paper, QStringLiteral("planning_pace_%1_%2").arg(verdict, shade(b)));
            if (std::string(verdict) == "behind") {
                tapWidget(named(&card, QStringLiteral("tellBrio")));
            }
            if (std::string(verdict) == "stalled") {
                // The long dead lever takes a line of its own rather than running out of the card.
                QWidget* dead = named(&card, QStringLiteral("deadLever"));
                ASSERT_NE(dead, nullptr);
                // The lever's right edge is translated into the card's coordinates and has to keep
                // 18 px clear of the card's edge.
                EXPECT_LE(dead->mapTo(&card, QPoint(dead->width(), 0)).x(), card.width() - 18);
            }
        }
        // The counter is shared by the window and the six cards, but just the behind card was
        // tapped.
        EXPECT_EQ(tellBrio, 1);
        // Without a pace the card invites a plan.
        f.cadra.paceByGoal.clear();
        f.state.notifyListeners();
        f.turn();
        tapWidget(named(window, QStringLiteral("buildMyPlan")));
        // The invitation goes through the window's own callback, so a card without a pace still
        // has a way forward.
        EXPECT_EQ(builds, 1);
    }
}

// --- week review ---------------------------------------------------------------------------------

TEST(WeekReviewWindow, AFullWeekAnEmptyOneAndSteppingBack) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        PlanningFixture f;
        f.pinWeekReview();
        const PalettePtr palette = resolvePalette(b, ThemeAccent::violet);
        QStringList revised;
        // Goal 1 is named from the start, so the review can be asked for without looking up the
        // primary goal. The callback collects the instructions that the window passes on.
        auto* window = new WeekReviewOverlay(palette, f.state, 1, [&](const QString& t) { revised << t; });
        auto h = f.host(window, palette, 760, 1200);
        ASSERT_TRUE(f.settle([&] { return f.cadra.weekReview.has_value() && !f.cadra.weekReviewLoading; }));
        f.turn();
        // The first request names no week and leaves the choice to the service. A date is sent
        // once the user steps.
        EXPECT_TRUE(f.fake.received("GET", "/goals/1/plan/week-review").back().query.empty());
        EXPECT_TRUE(window->shownTexts().contains(QStringLiteral("14 Dec 2026 — 20 Dec 2026")));
        // The label carries its colour in a property, so the test can read it without looking at
        // pixels.
        EXPECT_EQ(named(window, QStringLiteral("topicsFigure"))->property("colour").toString(), warningRed().name());
        // The calibration box's two-line text is shown whole.
        ASSERT_NE(named(window, QStringLiteral("sureAndWrong")), nullptr);
        EXPECT_EQ(cutWrappedTexts(window), QStringList());
        snapshotWidget(*h, QStringLiteral("planning_week_full_%1").arg(shade(b)));

        // The week before: seven calendar days back, asked by date.
        f.cadra.weekReview->weekOf = QStringLiteral("2026-01-05");
        tapWidget(named(window, QStringLiteral("weekBefore")));
        // The count is awaited along with the flag, since the flag could still be down before the
        // second request has started.
        ASSERT_TRUE(f.settle(
            [&] { return !f.cadra.weekReviewLoading && f.fake.count("GET", "/goals/1/plan/week-review") == 2; }));
        // Seven days before 5 January 2026 is 29 December 2025. The start was moved to January so
        // that the step crosses the year, and the window counts from the week it holds, not from
        // the one it first loaded.
        EXPECT_EQ(f.fake.received("GET", "/goals/1/plan/week-review").back().query, "weekOf=2025-12-29");
        EXPECT_EQ(window->weekAsked(), QStringLiteral("2025-12-29"));

        CadraWeekReview empty;
        empty.weekOf = QStringLiteral("2027-03-01");
        empty.weekEnd = QStringLiteral("2027-03-07");
        empty.partialWeek = true;
        empty.empty = true;
        // Set on purpose although the week is empty: an empty week has to hide the observation
        // even when the service sends one.
        empty.observation = QStringLiteral("hidden");
        f.cadra.weekReview = empty;
        f.state.notifyListeners();
        f.turn();
        EXPECT_NE(named(window, QStringLiteral("emptyWeek")), nullptr);
        EXPECT_EQ(named(window, QStringLiteral("observation")), nullptr);
        snapshotWidget(*h, QStringLiteral("planning_week_empty_%1").arg(shade(b)));
        if (b == Brightness::dark) continue;

        CadraWeekReview tone;
        // Text that is no date leaves the arrows nothing to count from, while the rest of the
        // review is still shown.
        tone.weekOf = QStringLiteral("not a week");
        tone.observationTone = QStringLiteral("Warn");
        tone.suggestedInstruction = QStringLiteral("make it lighter");
        f.cadra.weekReview = tone;
        f.state.notifyListeners();
        f.turn();
        EXPECT_EQ(named(window, QStringLiteral("observation"))->property("tone").toString(), palette->secondary.name());
        // Compared with the number before the tap, so the check holds however many requests the
        // earlier steps made.
        const int asked = f.fake.count("GET", "/goals/1/plan/week-review");
        tapWidget(named(window, QStringLiteral("weekAfter")));
        f.turn();
        EXPECT_EQ(f.fake.count("GET", "/goals/1/plan/week-review"), asked) << "a week that is no date steps nowhere";
        tapWidget(named(window, QStringLiteral("changePlan")));
        // The button passes on the suggested instruction word for word, and the callback decides
        // what to do with it.
        EXPECT_EQ(revised, QStringList{"make it lighter"});
    }
}

// Opened before the goals loaded (goal id 0), the window loads them and reviews the primary goal;
// with no goal it says so and offers to add one; a failed goals load offers "Try again".
TEST(WeekReviewWindow, WithoutAGoalIdItWaitsForTheGoals) {
    {
        PlanningFixture f;
        f.pinWeekReview();
        const PalettePtr palette = resolvePalette(Brightness::light, ThemeAccent::violet);
        // An id of 0 stands for no goal chosen yet. The empty callback is fine here, as nothing in
        // this block asks for a change of plan.
        auto* window = new WeekReviewOverlay(palette, f.state, 0, {});
        auto h = f.host(window, palette, 760, 1000);
        ASSERT_TRUE(f.settle([&] { return f.cadra.weekReview.has_value() && !f.cadra.weekReviewLoading; }));
        f.turn();
        EXPECT_EQ(window->goalId(), 1) << "the primary goal";
        // The single review request is for goal 1, so none was sent before the goals were known.
        EXPECT_EQ(f.fake.count("GET", "/goals/1/plan/week-review"), 1);
        EXPECT_TRUE(window->shownTexts().contains(QStringLiteral("14 Dec 2026 — 20 Dec 2026")));
    }
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        PlanningFixture f;
        // The service is emptied before the window exists, so its first load of the goals succeeds
        // with an empty list. That is a different case from a failed load.
        f.fake.setState("goals", FakeCadra::Json::array());
        const PalettePtr palette = resolvePalette(b, ThemeAccent::violet);
        auto* window = new WeekReviewOverlay(palette, f.state, 0, {});
        int adds = 0;
        window->setOnAddGoal([&] { ++adds; });
        auto h = f.host(window, palette, 760, 700);
        // Both flags are needed: loaded shows that an answer came, and the other that no request
        // is still running.
        ASSERT_TRUE(f.settle([&] { return f.cadra.goalsLoaded && !f.cadra.goalsLoading; }));
        f.turn();
        auto* status = named<SurfaceStatus>(window, QStringLiteral("weekStatus"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->kind(), SurfaceStatusKind::empty);
        EXPECT_EQ(status->shownTitle(), QStringLiteral("No goal yet"));
        EXPECT_EQ(status->buttonLabels(), QStringList{"Add a goal"});
        EXPECT_EQ(f.fake.received("GET", "/goals/0/plan/week-review").size(), 0u) << "no review of goal 0";
        snapshotWidget(*h, QStringLiteral("planning_week_no_goal_%1").arg(shade(b)));
        // The button is found by its type because it has no name of its own here. The label check
        // above showed that there is one, so one tap is expected.
        for (QWidget* w : status->findChildren<QWidget*>())
            if (auto* g = dynamic_cast<GhostButton*>(w)) tapWidget(g);
        EXPECT_EQ(adds, 1);
    }
    {
        PlanningFixture f;
        // One failure, so the first load of the goals fails and the retry gets the normal answer.
        f.fake.script("GET", "/goals", {.status = 500, .body = R"({"error":"boom"})", .times = 1});
        const PalettePtr palette = resolvePalette(Brightness::light, ThemeAccent::violet);
        auto* window = new WeekReviewOverlay(palette, f.state, 0, {});
        auto h = f.host(window, palette, 760, 700);
        // Waits for the error with the load finished, so that the status view has a settled state
        // to show.
        ASSERT_TRUE(f.settle([&] { return f.cadra.goalsError.has_value() && !f.cadra.goalsLoading; }));
        f.turn();
        auto* status = named<SurfaceStatus>(window, QStringLiteral("weekStatus"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->buttonLabels(), QStringList{"Try again"});
        // Called directly instead of through the button. The retry has to start with the goals,
        // because the review cannot be asked for without a goal id; the review then follows by
        // itself.
        window->retry();
        ASSERT_TRUE(f.settle([&] { return f.cadra.weekReview.has_value() && !f.cadra.weekReviewLoading; }));
        // The id was 0 until the goals arrived and is now that of the primary goal, as it would be
        // after a first load without an error.
        EXPECT_EQ(window->goalId(), 1);
    }
}

} // namespace
