// The block document: ids, the lesson's regions, the block holding a phrase and the small looks.
#include "desk/reading/lesson_document.h"
#include "theme/mock_palette.h"

#include <gtest/gtest.h>

namespace quirn::reading {
namespace {

// Builds small block documents as JSON and checks how a lesson is read from them: the ids of
// blocks, the split into body, exercises and answers, the search for a block by phrase, and the
// looks taken from block data. The split goes through the headings in order, so a block's region
// depends on the headings before it. Ids are then assigned to the body blocks alone, while the
// answers get a prefix of their own and are told which ids are taken.
CadraJson cadraJson(const char* text) {
    return CadraJson::parse(text);
}

// With no level given, the key is left out rather than set, so these rows also exercise the
// default level.
CadraJson heading(const char* text, std::optional<int> level = std::nullopt) {
    CadraJson data = {{"text", text}};
    if (level) data["level"] = *level;
    return {{"type", "header"}, {"data", data}};
}
// A null id leaves the key out, which is a different case from the blank id used below.
CadraJson paragraph(const char* text, const char* id = nullptr) {
    CadraJson b = {{"type", "paragraph"}, {"data", {{"text", text}}}};
    if (id) b["id"] = id;
    return b;
}

// A missing or blank id becomes the prefix with the block's index. Ids are trimmed before they are
// compared, so " x " at index 4 meets the earlier "x" and becomes "x#4".
TEST(BlockIds, FallbackIndexAndDuplicateSuffix) {
    const std::vector<CadraJson> blocks{paragraph("a"), paragraph("b", "  "), paragraph("c"), paragraph("d", "x"),
                                        paragraph("e", " x ")};
    EXPECT_EQ(assignBlockIds(blocks), (std::vector<QString>{"blk_0", "blk_1", "blk_2", "x", "x#4"}));
    // The answers note's fallbacks stay apart from the body's, and its real ids from the body's ids.
    const std::vector<CadraJson> answers{paragraph("f"), paragraph("g", "x")};
    // The third argument holds ids already in use. A fallback is checked against it too, which is
    // why "ans_0" turns into "ans_0#0".
    EXPECT_EQ(assignBlockIds(answers, kAnswerFallbackPrefix, {"blk_0", "x", "ans_0"}),
              (std::vector<QString>{"ans_0#0", "x#1"}));
}

// Wrong shapes read as empty instead of failing: a missing block list gives no blocks, a missing
// type gives "", and data that is a number gives an empty object.
TEST(DocumentBlocks, SkipsEntriesThatAreNoObjects) {
    EXPECT_EQ(documentBlocks(cadraJson(R"({"blocks": [1, {"type": "delimiter"}, "x", null]})")).size(), 1u);
    EXPECT_TRUE(documentBlocks(cadraJson(R"({})")).empty());
    EXPECT_EQ(blockType(cadraJson(R"({"data": 3})")), "");
    EXPECT_TRUE(blockData(cadraJson(R"({"data": 3})")).empty());
}

// bodyRegions has one entry for each body block, headings included; answers counts the blocks of
// the note, with its heading.
struct SplitRow {
    const char* name;
    std::vector<CadraJson> blocks;
    std::vector<LessonRegion> bodyRegions;
    int answers;
    const char* heading;
};

// In the first row "Hints" at level 3 lies deeper than "Answers" and stays in the note, making
// four blocks. "Next part" is not deeper, so it ends the note, and what follows is body again, not
// exercise.
TEST(SplitLesson, HeadingsStartExercisesAndAnswers) {
    using L = LessonRegion;
    const SplitRow rows[] = {
        {"answers after exercises, hints stay, a plain heading ends them",
         {heading("Try this yourself"), paragraph("q"), heading("Answers"), paragraph("a"), heading("Hints", 3),
          paragraph("h"), heading("Next part"), paragraph("p")},
         {L::exercise, L::exercise, L::body, L::body},
         4,
         "Answers"},
        // "Shintoism" holds the word "hint": it counts as an answers heading.
        {"a word inside a word", {heading("Shintoism"), paragraph("s")}, {}, 2, "Shintoism"},
        {"Tamil answers", {paragraph("x"), heading("விடைகள்"), paragraph("y")}, {L::body}, 2, "விடைகள்"},
        {"Hindi exercise then answers",
         {heading("प्रयास करें"), paragraph("q"), heading("उत्तर"), paragraph("a")},
         {L::exercise, L::exercise},
         2,
         "उत्तर"},
        {"an exercise at level 3 inside the answers ends with them",
         {heading("Answers"), heading("Work it out", 3), paragraph("a"), heading("More"), paragraph("b")},
         {L::body, L::body},
         3,
         "Answers"},
        // The unclamped level 9 is deeper than 2: the answers go on under it.
        {"unclamped levels", {heading("Solutions"), heading("Aside", 9), paragraph("c")}, {}, 3, "Solutions"},
        {"tags and lines of a heading", {heading("<b>Hint</b>\nsecond line"), paragraph("c")}, {}, 2, "Hint"},
    };
    for (const auto& row : rows) {
        const auto layout = splitLesson(row.blocks);
        std::vector<LessonRegion> regions;
        for (const auto& b : layout.body) regions.push_back(b.region);
        EXPECT_EQ(regions, row.bodyRegions) << row.name;
        EXPECT_EQ(int(layout.answers.size()), row.answers) << row.name;
        // The stored heading is cleaned: tags are gone and only the first line is kept, so
        // "<b>Hint</b>\nsecond line" gives "Hint".
        EXPECT_EQ(layout.answersHeading, QString::fromUtf8(row.heading)) << row.name;
        EXPECT_EQ(layout.hasAnswers(), row.answers > 0) << row.name;
    }
}

// "Going on" stands at index 3 of the lesson but gets "blk_1", because the answers heading and its
// paragraph have left the body. Counting the whole lesson would give it "blk_3".
TEST(SplitLesson, FallbackIdsCountBodyBlocksOnly) {
    const auto layout =
        splitLesson({paragraph("a"), heading("Answers"), paragraph("b"), heading("Going on"), paragraph("c")});
    std::vector<CadraJson> body;
    for (const auto& b : layout.body) body.push_back(b.block);
    EXPECT_EQ(assignBlockIds(body), (std::vector<QString>{"blk_0", "blk_1", "blk_2"}));
}

// The phrase is compared without regard to case and against visible text, so "LEAF page" is found
// inside the link's label.
TEST(BlockIdContaining, FindsTheOnlyBlockWithTheVisiblePhrase) {
    const CadraJson doc = cadraJson(R"({"blocks": [
        {"id": "p1", "type": "paragraph", "data": {"text": "Plants make <b>food</b> from light, see <a href=\"u\">the leaf page</a>."}},
        {"id": "p2", "type": "paragraph", "data": {"text": "Roots take water; $E=mc^2$ is elsewhere."}},
        {"id": "p3", "type": "list", "data": {"items": ["water moves up", {"content": "food moves down"}]}},
        {"type": "paragraph", "data": {"text": "Only here: xylem."}},
        {"id": "c", "type": "code", "data": {"code": "xylem"}}
    ]})");
    // No id comes back when the match is not unique ("food" and "water" each stand in two blocks),
    // when the phrase is blank, or when it occurs only inside a formula. "xylem" gives none
    // either: its paragraph has no id, and no fallback id is made up for it.
    struct Row {
        const char* phrase;
        std::optional<QString> id;
    } rows[] = {
        {"LEAF page", "p1"},     {"roots take", "p2"},  {"moves down", "p3"},     {"food", std::nullopt},
        {"xylem", std::nullopt}, {"   ", std::nullopt}, {"E=mc^2", std::nullopt}, {"water", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(blockIdContaining(doc, row.phrase), row.id) << row.phrase;
    EXPECT_EQ(blockIdContaining(cadraJson("{}"), "x"), std::nullopt);
}

TEST(LessonLooks, HeadingSizesUrlsQuizAndAlerts) {
    EXPECT_EQ(headingSize(headingLevel(cadraJson(R"({"level": 9})"))), 17.5);
    EXPECT_EQ(headingSize(headingLevel(cadraJson(R"({})"))), 23);
    // The fraction is cut, not rounded: 1.7 counts as level 1 and gets 28, not the 23 of a missing
    // level.
    EXPECT_EQ(headingSize(headingLevel(cadraJson(R"({"level": 1.7})"))), 28);

    // The base loses its trailing slashes and is put only before addresses that start with a
    // slash.
    EXPECT_EQ(resolveAssetUrl("/img", QString("https://web.example//")), "https://web.example/img");
    EXPECT_EQ(resolveAssetUrl("img.png", QString("https://web.example")), "img.png");
    EXPECT_EQ(resolveAssetUrl("/img", std::nullopt), "/img");
    EXPECT_TRUE(isSvgUrl("https://e.org/a/Pic.SVG"));
    // The ending is looked for in the path, in either case, and not in the query.
    EXPECT_FALSE(isSvgUrl("https://e.org/pic?format=.svg"));

    // The threshold is cut to a whole number, and one given as a string is ignored.
    EXPECT_EQ(quizTitle(cadraJson(R"({"passingThreshold": 70.5})")), QString::fromUtf8("Quiz · pass 70%"));
    EXPECT_EQ(quizTitle(cadraJson(R"({"passingThreshold": "70"})")), "Quiz");
    // A true-or-false question has fixed options, whatever its own list holds.
    EXPECT_EQ(quizOptions(cadraJson(R"({"questionType": "TRUE_FALSE", "options": {"options": ["x"]}})")),
              (QStringList{"True", "False"}));
    EXPECT_EQ(quizOptions(cadraJson(R"({"options": {"options": ["<b>a</b>", 2]}})")), (QStringList{"**a**", "2"}));
    QString letters;
    // Letters stop at H, so indexes 8 and 9 repeat the one of index 7.
    for (int i = 0; i < 10; ++i) letters += optionLetter(i);
    EXPECT_EQ(letters, "ABCDEFGHHH");

    const auto& light = *MockPalette::lightBase();
    EXPECT_EQ(alertColors("crack", light).border, QColor::fromRgba(0xFFE0524B));
    EXPECT_EQ(alertColors("", light).border, light.accentDeep);
    EXPECT_EQ(alertColors("info", light).fill, light.faint);
}

} // namespace
} // namespace quirn::reading
