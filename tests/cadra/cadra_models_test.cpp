// The reading rules by absent, null, right and wrong kind; the token expiry; lesson Markdown with
// formulas; anchor sentences; and every fixture reply of the fake read through its model.
#include "cadra/cadra_client.h"
#include "cadra/cadra_jwt.h"
#include "cadra/inline_html.h"
#include "support/fake_cadra/fake_cadra.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

// One row per rule: the value under "k" (absent when null_t-less), and what the rule gives, or a failure.
TEST(JsonFields, EachRuleByAbsentNullRightAndWrongKind) {
    enum Want { fails };
    // Turns a format failure into an empty optional, so a table row can hold it as an expected
    // value; another kind of exception escapes and fails the test. The parsed value is kept in a
    // local so that it outlives the JsonFields built on it.
    auto read = [](const char* json, auto rule) -> std::optional<std::string> {
        try {
            const CadraJson value = CadraJson::parse(json);
            JsonFields f(value, "M");
            return rule(f);
        } catch (const CadraFormatError&) {
            return std::nullopt;
        }
    };
    auto text = [](const JsonFields& f) { return f.text("k", QStringLiteral("D")).toStdString(); };
    // The marker tells a missing text from an empty one.
    auto optText = [](const JsonFields& f) { return f.optText("k").value_or(QStringLiteral("<none>")).toStdString(); };
    auto integer = [](const JsonFields& f) { return std::to_string(f.integer("k", 7)); };
    // Takes no default, which is why absent and null are failures for this rule.
    auto required = [](const JsonFields& f) { return std::to_string(f.requiredInteger("k")); };
    // std::to_string writes six decimals, hence "1.500000" in the table.
    auto real = [](const JsonFields& f) { return std::to_string(f.real("k")); };
    // The two flag rules never fail on a wrong kind. This one is true for a JSON true alone, so
    // the text "true" gives false; the next is false for a JSON false alone, so the number 0 gives
    // true.
    auto flagT = [](const JsonFields& f) { return std::string(f.flagTrueOnly("k") ? "true" : "false"); };
    auto flagF = [](const JsonFields& f) { return std::string(f.flagFalseOnly("k") ? "true" : "false"); };
    auto object = [](const JsonFields& f) { return f.object("k").dump(); };
    // Entries that aren't texts are skipped, so ["a",1,"b"] gives "a,b", but a value that isn't a
    // list fails.
    auto texts = [](const JsonFields& f) { return f.texts("k").join(QLatin1Char(',')).toStdString(); };
    auto lenient = [](const JsonFields& f) {
        return std::to_string(f.lenient("k", [](const CadraJson& j) { return j.size(); }).size());
    };
    // The same list that the lenient rule shortens to one entry fails as a whole here.
    auto strict = [](const JsonFields& f) {
        return std::to_string(f.strict("k", [](const CadraJson& j) { return j.size(); }).size());
    };
    using R = std::optional<std::string>;
    // In the table this stands for an expected failure.
    const R none = std::nullopt;
    // Each rule has four expected results, and the JSON for the last two. Texts keep their outer
    // spaces, as " a " shows, and whole numbers are cut towards zero: -2.9 gives -2 and 2.9 gives
    // 2.
    struct Row {
        const char* rule;
        std::function<R(const char*)> run;
        R absent, null, right, wrong;
        const char* rightJson;
        const char* wrongJson;
    } rows[] = {
        {"text", [&](const char* j) { return read(j, text); }, "D", "D", " a ", none, R"({"k":" a "})", R"({"k":1})"},
        {"optional text", [&](const char* j) { return read(j, optText); }, "<none>", "<none>", "a", none,
         R"({"k":"a"})", R"({"k":[]})"},
        {"integer", [&](const char* j) { return read(j, integer); }, "7", "7", "-2", none, R"({"k":-2.9})",
         R"({"k":"3"})"},
        {"required integer", [&](const char* j) { return read(j, required); }, none, none, "2", none, R"({"k":2.9})",
         R"({"k":true})"},
        {"real", [&](const char* j) { return read(j, real); }, "0.000000", "0.000000", "1.500000", none, R"({"k":1.5})",
         R"({"k":"1.5"})"},
        {"flag true only", [&](const char* j) { return read(j, flagT); }, "false", "false", "true", "false",
         R"({"k":true})", R"({"k":"true"})"},
        {"flag false only", [&](const char* j) { return read(j, flagF); }, "true", "true", "false", "true",
         R"({"k":false})", R"({"k":0})"},
        {"object", [&](const char* j) { return read(j, object); }, "{}", "{}", R"({"a":1})", none, R"({"k":{"a":1}})",
         R"({"k":[1]})"},
        {"list of texts", [&](const char* j) { return read(j, texts); }, "", "", "a,b", none, R"({"k":["a",1,"b"]})",
         R"({"k":"a"})"},
        {"lenient models", [&](const char* j) { return read(j, lenient); }, "0", "0", "1", none, R"({"k":[1,{"a":1}]})",
         R"({"k":{}})"},
        {"strict models", [&](const char* j) { return read(j, strict); }, "0", "0", "1", none, R"({"k":[{"a":1}]})",
         R"({"k":[1,{"a":1}]})"},
    };
    (void)fails;
    for (const Row& row : rows) {
        EXPECT_EQ(row.run("{}"), row.absent) << row.rule << " absent";
        // In every row an explicit null gives the same result as a missing key.
        EXPECT_EQ(row.run(R"({"k":null})"), row.null) << row.rule << " null";
        EXPECT_EQ(row.run(row.rightJson), row.right) << row.rule << " right";
        EXPECT_EQ(row.run(row.wrongJson), row.wrong) << row.rule << " wrong";
    }
}

TEST(CadraModels, DroppedKeysAreStillCheckedAndNestedFailuresFailTheWhole) {
    // A position of the wrong kind fails the whole goal, while null on the next line passes as if
    // absent.
    EXPECT_THROW(CadraGoal::read(CadraJson::parse(R"({"id":1,"position":"first"})")), CadraFormatError);
    EXPECT_NO_THROW(CadraGoal::read(CadraJson::parse(R"({"id":1,"position":null})")));
    // The list is read strictly: one bare number beside a good entry fails the whole dashboard.
    EXPECT_THROW(CadraStudyDashboard::read(CadraJson::parse(R"({"today":[{"itemId":1},2]})")), CadraFormatError);
    EXPECT_THROW(CadraSyllabus::read(CadraJson::parse(R"({"courseId":1,"subjects":[{"topics":[]}]})")),
                 CadraFormatError); // a subject without its numeric id
    // Leaves out the exam type, to show its default, and gives completed as 1, which isn't a JSON
    // true and so reads as false.
    const CadraSyllabus s = CadraSyllabus::read(
        CadraJson::parse(R"({"courseId":1,"subjects":[{"id":1,"topics":[{"id":5,"completed":1}]}]})"));
    EXPECT_EQ(s.examType, "GENERAL");
    EXPECT_FALSE(s.subjects[0].topics[0].completed);
    // A wbc that can't be read fails the whole board. A step with nothing but a beatId is
    // accepted, but doesn't stop the board from counting as empty.
    EXPECT_THROW(CadraLessonBoard::read(CadraJson::parse(R"({"steps":[{"wbc":"%%%"}]})")), CadraFormatError);
    EXPECT_TRUE(CadraLessonBoard::read(CadraJson::parse(R"({"steps":[{"beatId":"a"}]})")).isEmpty());
    // The bare 1 among the answers doesn't fail the attempt. Question 3 has no choice and is
    // stored as -1, so of questions 3 and 4 only the latter counts as answered.
    const CadraAttempt a = CadraAttempt::read(
        CadraJson::parse(R"({"answers":[1,{"questionId":3},{"questionId":4,"choice":2}],"annotations":null})"));
    EXPECT_EQ(a.answers.at(3), -1);
    EXPECT_EQ(a.gradeResult().answered, 1);
    // Null annotations become an empty object, so callers can rely on the kind; a list is refused
    // just below.
    EXPECT_TRUE(a.annotations.is_object());
    EXPECT_THROW(CadraAttempt::read(CadraJson::parse(R"({"annotations":[]})")), CadraFormatError);
    // Questions are counted across the sections: two in the first and one in the second make 3.
    EXPECT_EQ(CadraPaper::read(CadraJson::parse(R"({"sections":[{"questionIds":[1,2]},{"questionIds":[3]}]})"))
                  .questionCount(),
              3);
    EXPECT_TRUE(CadraQuestion::read(CadraJson::parse(R"({"id":1,"questionType":"mcq"})")).isMcq());
    EXPECT_FALSE(CadraQuestion::read(CadraJson::parse(R"({"id":1,"questionType":"SHORT"})")).isMcq());
    // Cut, not rounded: 2.7 gives sentence 2.
    EXPECT_EQ(CadraCue::read(CadraJson::parse(R"({"sentence":2.7})")).sentence, 2);
}

// Only the payload is real; the first and last parts are fillers, so these tests also show that
// the expiry is read without checking either of them. The encoding is the URL-safe one without
// padding, as tokens use it.
std::string jwt(const std::string& payload) {
    return "h." +
           QByteArray::fromStdString(payload)
               .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
               .toStdString() +
           ".s";
}

TEST(CadraJwt, ReadsTheExpiryAndRefreshesWithinTwoMinutes) {
    // In milliseconds, while a token's exp is in seconds, so this moment is 1700000000 on the
    // token's scale.
    const qint64 now = 1'700'000'000'000;
    // With 119 seconds left the token is due for refresh, with 121 it isn't. An exp written as
    // text counts like a number. A token whose expiry can't be found, because exp is missing or of
    // another kind or the token is malformed, is left alone, but an empty one needs a refresh.
    struct Row {
        std::string token;
        bool needsRefresh;
    } rows[] = {
        {jwt(R"({"exp":1700000119})"), true},
        {jwt(R"({"exp":1700000121})"), false},
        {jwt(R"({"exp":"1700000119"})"), true},
        {jwt(R"({"exp":true})"), false},
        {jwt(R"({"sub":"x"})"), false},
        {"two.parts", false},
        {"a.!!!.c", false},
        {"", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(jwtNeedsRefresh(QString::fromStdString(row.token), now), row.needsRefresh) << row.token;
    // No token at all is treated like an empty one.
    EXPECT_TRUE(jwtNeedsRefresh(std::nullopt, now));
}

TEST(CadraLessonItem, WritesMarkdownBlockByBlockAndKeepsFormulas) {
    // Covers the fallbacks as well as the plain cases: a header without a level, one beyond the
    // deepest, a list item with no content, an image with no file and an empty checklist.
    const CadraLessonItem item = CadraLessonItem::read(CadraJson::parse(R"({"id":1,"title":"T","content":{"blocks":[
        {"type":"header","data":{"text":"E"}},
        {"type":"paragraph","data":{"text":"If $a<b$ then <b>b</b> wins, <i>mostly</i>."}},
        {"type":"list","data":{"style":"ordered","items":["a",{"content":"<strong>b</strong>"},{}]}},
        {"type":"header","data":{"text":"Deep","level":9}},
        {"type":"image","data":{"caption":"none"}},
        {"type":"checklist","data":{"items":[]}},
        {"type":"warning","data":{"text":"Careful"}},
        {"type":"code","data":{"code":"<b>x</b>"}},
        {"type":"paragraph","data":{"text":"<a class=\"c\" href=\"https://e.org\">see <i>this</i></a><br>next"}}
    ]},"videoUrl":"/v.y4m"})"));
    // The title takes level one, a header without a level gets two, and level 9 is held at six.
    // The empty list item keeps its number, while the image and the checklist leave nothing, not
    // even a blank line. Code keeps its tags as written, and the video comes last under the item's
    // title.
    EXPECT_EQ(item.toMarkdown().toStdString(),
              "# T\n\n## E\n\nIf $a<b$ then **b** wins, *mostly*.\n\n1. a\n2. **b**\n3. \n\n"
              "###### Deep\n\nCareful\n\n```\n<b>x</b>\n```\n\n[see *this*](https://e.org)\nnext\n\n"
              "@video[T](/v.y4m)");
    EXPECT_EQ(CadraLessonItem::read(CadraJson::parse(R"({"id":1,"title":"T"})")).toMarkdown(), "# T");
    // Reading succeeds although the image's file is a text: blocks are checked only when the
    // Markdown is written, so toMarkdown can throw on an item that was read without complaint.
    const CadraLessonItem bad = CadraLessonItem::read(
        CadraJson::parse(R"({"id":1,"content":{"blocks":[{"type":"image","data":{"file":"x"}}]}})"));
    EXPECT_THROW(bad.toMarkdown(), CadraFormatError);
    // The < inside either style of formula must not be taken for the start of a tag; only the em
    // outside them is converted.
    EXPECT_EQ(inlineHtmlToMarkdown(QStringLiteral("$$x<y$$ and \\(p<q\\) <em>e</em>")),
              QStringLiteral("$$x<y$$ and \\(p<q\\) *e*"));
}

TEST(CadraAnchor, GivesSentencesByRangeOrByLine) {
    // Ranges count from the anchor's start and exclude their end: [100,104] less 100 is characters
    // 0 to 4, "abcd". The third range has no end, and the last reaches past the text on both
    // sides.
    CadraAnchor a = CadraAnchor::read(
        CadraJson::parse(R"({"text":"abcd efgh","start":100,"sentences":[[100,104],[105,109],[105],[90,120]]})"));
    // Sentences are numbered from 1, so 0 and 5 are out of range below.
    EXPECT_EQ(a.sentenceText(1), QStringLiteral("abcd"));
    EXPECT_EQ(a.sentenceText(2), QStringLiteral("efgh"));
    EXPECT_EQ(a.sentenceText(3), std::nullopt);
    // From -10 to 20 after taking off the start, the range is trimmed to the whole text.
    EXPECT_EQ(a.sentenceText(4), QStringLiteral("abcd efgh"));
    EXPECT_EQ(a.sentenceText(0), std::nullopt);
    EXPECT_EQ(a.sentenceText(5), std::nullopt);
    // Without ranges each line is a sentence. Blank lines aren't counted and spaces are trimmed,
    // so the second is "b".
    const CadraAnchor lines = CadraAnchor::read(CadraJson::parse(R"({"text":"a\n\n  b  \nc"})"));
    EXPECT_EQ(lines.sentenceText(2), QStringLiteral("b"));
}

TEST(CadraBeat, FallsBackToTheFirstTiming) {
    // The entry listed first isn't the first by alphabet, so the fallback below gives 2 only if
    // the order of the JSON is kept; sorted keys would give 3.
    const CadraBeat b =
        CadraBeat::read(CadraJson::parse(R"({"timings":{"ravi":{"dur":2,"url":""},"asha":{"dur":3}}})"));
    EXPECT_EQ(b.timingFor(QStringLiteral("asha"))->dur, 3);
    EXPECT_EQ(b.timingFor(QStringLiteral("zed"))->dur, 2);
    // Asking for no one in particular also gives the first timing, whose empty url reads as no
    // url.
    EXPECT_FALSE(b.timingFor(std::nullopt)->url);
    // With no timings there is nothing to fall back to, so callers have to expect a null pointer.
    EXPECT_EQ(CadraBeat::read(CadraJson::parse("{}")).timingFor(QStringLiteral("a")), nullptr);
}

TEST(FakeCadraFixtures, EveryReplyReadsThroughItsModel) {
    test::FakeCadra::Options open;
    // The client below has no token to offer, so the fake must not ask for one.
    open.requireToken = false;
    test::FakeCadra fake(open);
    const CadraJson s = fake.state();
    // The reads in this test need no check of their own: a fixture that doesn't fit its model
    // throws, and the exception fails the test.
    for (const CadraJson& c : s["courses"]) CadraCourse::read(c);
    for (const CadraJson& g : s["goals"]) CadraGoal::read(g);
    // The plan, today, pace and the rest are computed from the student's history: each goal's
    // replies are read through the client, which reads them through their models.
    CadraClient client(CadraClient::Hooks{[] { return std::optional<QString>(); }, {}, {}, {}},
                       QString::fromStdString(fake.endpoint()));
    // Counted, like the lessons, tracks and boards below, so that the test can't pass merely
    // because a list was empty.
    int goals = 0;
    for (const CadraJson& g : s["goals"]) {
        // Several of the calls below need a course id, so goals without a course are passed over.
        if (!g["courseId"].is_number()) continue;
        const qint64 goal = g["id"].get<qint64>(), course = g["courseId"].get<qint64>();
        ++goals;
        test::waitTask(client.getStudyDashboard(course));
        test::waitTask(client.getSyllabus(course));
        test::waitTask(client.previewPlan(goal, {}));
        test::waitTask(client.getToday(goal, std::nullopt));
        test::waitTask(client.getPace(goal));
        test::waitTask(client.getWeekReview(goal, std::nullopt));
        test::waitTask(client.getMastery(goal));
        test::waitTask(client.proposeRevision(goal, QStringLiteral("less time on weekdays")));
        test::waitTask(client.getNotifications(course));
    }
    EXPECT_GE(goals, 2);
    CadraMe::read(s["me"]);
    for (const CadraJson& c : s["library"]) CadraPublicCourse::read(c);
    for (const auto& [k, d] : s["libraryDetails"].items()) CadraPublicCourseDetail::read(d);
    for (const CadraJson& r : s["encyclopedia"]) CadraEncyclopediaResult::read(r);
    for (const CadraJson& q : s["questions"]) CadraQuestion::read(q);
    for (const CadraJson& p : s["papers"]) CadraPaper::read(p);
    for (const CadraJson& a : s["attempts"]) CadraAttempt::read(a);
    int lessons = 0, tracks = 0, boards = 0;
    for (const auto& [id, lesson] : s["lessons"].items()) {
        const CadraLessonItem item = CadraLessonItem::read(lesson["item"]);
        // Writing the Markdown is part of the check, since a faulty block shows up only then and
        // not while reading.
        EXPECT_FALSE(item.toMarkdown().isEmpty());
        ++lessons;
        // Track and board are optional for a lesson; the minimum counts at the end make sure that
        // some lesson has each.
        if (lesson.contains("track")) {
            const CadraLesson track = CadraLesson::read(lesson["track"]);
            // A beat may do without a focus, but one that has it must name an anchor of the same
            // track.
            for (const CadraBeat& beat : track.beats())
                if (beat.focus) {
                    EXPECT_TRUE(track.anchors[*beat.focus]) << "anchor ids are block ids";
                }
            ++tracks;
        }
        if (lesson.contains("boardSteps")) {
            // The fixture keeps the bare list of steps, while the model expects an object with the
            // list under "steps".
            EXPECT_FALSE(CadraLessonBoard::read(CadraJson{{"steps", lesson["boardSteps"]}}).isEmpty());
            ++boards;
        }
    }
    EXPECT_GE(lessons, 5);
    EXPECT_GE(tracks, 1);
    EXPECT_GE(boards, 1);
}

} // namespace
} // namespace quirn
