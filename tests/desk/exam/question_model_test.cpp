// The exam's pure pieces as tables: number writing, tags, option colours, the ink layer's geometry
// and the stored form of annotations, read back as they were written.
#include "desk/exam/question_annot.h"
#include "desk/exam/question_ink_geometry.h"
#include "desk/exam/question_vm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quirn {
namespace {

TEST(QuestionModel, NumbersAreWrittenWholeOrWithOneDecimal) {
    // The double and its text sit in one row, and a failing row prints its value. Whole numbers
    // lose the decimal point, 1.26 rounds up to "1.3", and NaN comes back as text, so a caller can
    // pass it without a check of its own.
    const std::pair<double, const char*> rows[] = {
        {4.0, "4"},
        {2.5, "2.5"},
        {1.26, "1.3"},
        {0.5, "0.5"},
        {-2.0, "-2"},
        {0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(fmtNumber(value), QLatin1String(text)) << value;
}

TEST(QuestionModel, ViewModelTagsAndOptionText) {
    CadraQuestion q;
    q.id = 42;
    q.subject = QStringLiteral("Physics");
    q.topic = QStringLiteral("Optics");
    q.questionText = QStringLiteral("Which lens?");
    q.options = {{QStringLiteral("A"), QStringLiteral("Convex"), true},
                 {QStringLiteral("B"), QStringLiteral("Concave"), false}};
    q.marks = 4;
    // The shown number is a separate argument: question 42 appears as number 7 here, while its
    // block ids below are still built from 42.
    const QuestionVM vm = questionVM(q, 7);
    EXPECT_EQ(vm.number, 7);
    EXPECT_EQ(metaTags(vm.meta), (QStringList{"Physics", "Optics"}));
    EXPECT_EQ(vm.options, (QStringList{"Convex", "Concave"}));
    // A topic made of spaces counts as missing, so the subject is the one tag left and no blank
    // tag reaches the page.
    q.topic = QStringLiteral("   ");
    EXPECT_EQ(metaTags(questionVM(q, 1).meta), QStringList{"Physics"});
    // Stored annotations carry these ids as their anchor, so a change of format would detach ink
    // already saved. Options count from 0.
    EXPECT_EQ(promptBlockId(42), QStringLiteral("q42/prompt"));
    EXPECT_EQ(optionBlockId(42, 0), QStringLiteral("q42/opt0"));
    // An option holding a bare LaTeX command is wrapped in dollars as a whole. One that already
    // has dollars, or has no math, must come back unchanged, or it would be wrapped twice or set
    // as math.
    EXPECT_EQ(optionInlineText(QStringLiteral("\\frac{1}{2}")), QStringLiteral("$\\frac{1}{2}$"));
    EXPECT_EQ(optionInlineText(QStringLiteral("$\\pi$ rad")), QStringLiteral("$\\pi$ rad"));
    EXPECT_EQ(optionInlineText(QStringLiteral("plain")), QStringLiteral("plain"));
}

TEST(QuestionModel, OptionColoursWithAndWithoutAKey) {
    const MockPalette& light = *MockPalette::lightBase();
    const QColor green = QColor::fromRgba(kCorrectGreen), red = QColor::fromRgba(kWrongRed);
    struct Row {
        const char* what;
        bool selected, revealed, hasKey, isCorrect;
        QColor emphasis;
        bool highlighted;
        OptionLook::Mark mark;
    };
    // The rows that matter most when changing the rules are the two without a key: once revealed,
    // a choice that cannot be judged keeps the accent colour and gets no mark, although isCorrect
    // is false there too.
    const Row rows[] = {
        {"key: the correct option, not chosen", false, true, true, true, green, true, OptionLook::Mark::tick},
        {"key: the wrong choice", true, true, true, false, red, true, OptionLook::Mark::cross},
        {"key: another option", false, true, true, false, light.hairline, false, OptionLook::Mark::none},
        {"no key: the choice keeps its accent", true, true, false, false, light.accent, true, OptionLook::Mark::none},
        {"no key: another option", false, true, false, false, light.hairline, false, OptionLook::Mark::none},
        {"not revealed: chosen", true, false, true, false, light.accent, true, OptionLook::Mark::none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const OptionLook look = optionLook(light, row.selected, row.revealed, row.hasKey, row.isCorrect);
        EXPECT_EQ(look.emphasis, row.emphasis);
        EXPECT_EQ(look.highlighted, row.highlighted);
        EXPECT_EQ(look.mark, row.mark);
        EXPECT_EQ(look.borderWidth, row.highlighted ? 1.5 : 1.0);
        // The fill is checked for highlighted options alone. The tolerance of 0.01 leaves room for
        // alpha held in 8 bits: 0.14 x 255 is 35.7, and both 35 and 36 pass.
        if (row.highlighted) {
            EXPECT_NEAR(look.fill.alphaF(), 0.14, 0.01);
        }
    }
    // The dark palette needs a stronger tint for the same state, 0.20 in place of 0.14.
    EXPECT_NEAR(optionLook(*MockPalette::darkBase(), true, false, false, false).fill.alphaF(), 0.20, 0.01);
}

TEST(InkGeometry, RefusalUnderlineShapeAndBlockChoice) {
    // Boxes are left, top, right, bottom, so this option is 100 wide and 40 high, from y 100 to y
    // 140.
    const InkRegion option{QStringLiteral("q1/opt0"), {0, 100, 100, 140}};
    // A stroke box 40 x 40 (area 1600) overlapping the option by exactly a quarter stays; a hair
    // more is refused; a box with no area always passes.
    EXPECT_FALSE(strokeAllowed({60, 120, 100, 160}, std::span(&option, 1))); // 40 x 20 overlap: a half
    EXPECT_TRUE(strokeAllowed({80, 120, 120, 160}, std::span(&option, 1)));  // 20 x 20 = 400: exactly a quarter
    EXPECT_FALSE(strokeAllowed({79, 120, 119, 160}, std::span(&option, 1))); // 21 x 20: more
    EXPECT_TRUE(strokeAllowed({-50, 120, 300, 120}, std::span(&option, 1))); // a flat line across
    const InkRegion rows[] = {{QStringLiteral("a"), {0, 0, 100, 50}}, {QStringLiteral("b"), {0, 80, 100, 130}}};
    // Overlap is judged region by region and not summed. The box has an area of 5000 and covers
    // 1000 of each row; together that is 40 percent, which a summed test would refuse.
    EXPECT_TRUE(strokeAllowed({0, 40, 100, 90}, rows)); // a fifth over each row is no more than a quarter of either
    // The left and top edges belong to the region and the right edge does not, so a point on the
    // border between two touching regions falls in one of them.
    EXPECT_FALSE(inkAllowedAt({0, 100}, std::span(&option, 1)));
    EXPECT_TRUE(inkAllowedAt({100, 120}, std::span(&option, 1))); // right edge is outside

    // Both width and proportion count. 59 x 5 is almost twelve times as wide as high but too
    // short, 60 x 15 passes at exactly four to one, and 70 x 20 fails at 3.5 to one.
    const std::pair<InkRect, bool> shapes[] = {
        {{0, 0, 59, 5}, false},
        {{0, 0, 60, 15}, true},
        {{0, 0, 70, 20}, false},
        {{0, 0, 80, 14}, true},
    };
    for (const auto& [box, yes] : shapes) EXPECT_EQ(looksLikeUnderline(box), yes) << box.width() << "x" << box.height();

    // This block is 10 high with its bottom at 110, so a reach of 18 ends at y 128, and that limit
    // itself still counts. The answer is an index into the span, or nullopt when no block is near
    // enough.
    const InkRegion prompt{QStringLiteral("q1/prompt"), {100, 100, 400, 110}};
    EXPECT_EQ(nearestBlock({93, 105}, std::span(&prompt, 1)), std::nullopt); // 7 units left
    EXPECT_EQ(nearestBlock({94, 105}, std::span(&prompt, 1)), 0u);           // 6 units left
    EXPECT_EQ(nearestBlock({200, 128}, std::span(&prompt, 1)), 0u);          // reach 18 under a 10-high block
    EXPECT_EQ(nearestBlock({200, 128.5}, std::span(&prompt, 1)), std::nullopt);
    // The reach grows with the block: 100 high gives 60, so from the bottom at 200 it ends at y
    // 260. A low block gets 18, more than the same proportion would give it.
    const InkRegion tall{QStringLiteral("t"), {100, 100, 400, 200}};
    EXPECT_EQ(nearestBlock({200, 260}, std::span(&tall, 1)), 0u); // reach 60 under a 100-high block
    EXPECT_EQ(nearestBlock({200, 261}, std::span(&tall, 1)), std::nullopt);

    const InkRegion stack[] = {{QStringLiteral("top"), {0, 0, 300, 40}}, {QStringLiteral("mid"), {0, 50, 300, 90}}};
    // Both regions end above or near the stroke's top at 88, and the lower one wins. "mid" ends at
    // 90, a small overlap that is tolerated; with the top at 80 it reaches 10 too far and "top" is
    // taken. A stroke starting at 10 has no region above it.
    EXPECT_EQ(regionAbove({0, 88, 50, 120}, stack)->id, QStringLiteral("mid")); // bottom 2 below the top
    EXPECT_EQ(regionAbove({0, 80, 50, 120}, stack)->id, QStringLiteral("top"));
    EXPECT_FALSE(regionAbove({0, 10, 50, 20}, stack));

    // Width is weighed against the number of characters: 3 units for 10 characters is 0.3 each and
    // too narrow, while 3.5 for 10 and 3 for 7 pass.
    EXPECT_FALSE(spanIsPlausible(InkRect{0, 0, 1, 5}, 5));
    EXPECT_TRUE(spanIsPlausible(InkRect{0, 0, 3, 5}, 7));
    EXPECT_FALSE(spanIsPlausible(InkRect{0, 0, 3, 5}, 10));
    EXPECT_TRUE(spanIsPlausible(InkRect{0, 0, 3.5, 5}, 10));
}

TEST(InkGeometry, BandAndReflow) {
    // The box is 140 wide and points stand 10 apart: 14 gaps and 15 points, with both ends
    // included.
    const std::vector<SP> band = underlineBand({100, 50, 240, 70});
    ASSERT_EQ(band.size(), 15u);
    EXPECT_DOUBLE_EQ(band.front().x, 100);
    EXPECT_DOUBLE_EQ(band[1].x, 110);
    EXPECT_DOUBLE_EQ(band.back().x, 240);
    // The line runs just below the text box, here 1.6 under its bottom at 70.
    EXPECT_DOUBLE_EQ(band[3].y, 71.6);
    EXPECT_DOUBLE_EQ(band[3].r, 1.2); // 0.8 clamped up
    // The radius follows the height of the box but stays within limits: 20 high is raised to 1.2,
    // and 100 high stops at 2.0.
    EXPECT_DOUBLE_EQ(underlineBand({0, 0, 10, 100})[0].r, 2.0);

    const InkRect base{100, 50, 200, 70};
    const std::vector<SP> stroke = {{100, 72, 2}, {200, 72, 2}};
    // Moved: same width, or a base narrower than 8.
    EXPECT_EQ(mapSpanPoints(stroke, base, {110, 80, 210, 100})[0], (SP{110, 102, 2}));
    // 1.5 times as wide: stretched from the top left; 3 times: only twice.
    const auto wide = mapSpanPoints(stroke, base, {100, 50, 250, 70});
    // The factor comes from the widths, 150 / 100 = 1.5, and applies to x, y and radius alike,
    // although the height of the box has not changed. The stroke keeps its proportions: x is 100 +
    // 100 x 1.5, and the radius 2 becomes 3.
    EXPECT_DOUBLE_EQ(wide[1].x, 250);
    EXPECT_DOUBLE_EQ(wide[1].r, 3);
    EXPECT_DOUBLE_EQ(wide[1].y, 50 + 22 * 1.5);
    EXPECT_DOUBLE_EQ(mapSpanPoints(stroke, base, {100, 50, 400, 70})[1].x, 300);
}

TEST(Annotations, EachKindRoundTripsAndReadsLeniently) {
    const StrokePtr s = CommittedStroke::make({{1, 2, 1.5}, {3, 4, 1.5}}, 0xCCF6C445, BrushTool::highlighter, 0.18);
    const AnnotList annots = {
        QuestionAnnot::make(s, QStringLiteral("q1/prompt"), 3, 9, InkRect{10, 20, 30, 40}),
        QuestionAnnot::make(s, QStringLiteral("q1/prompt"), 0, 0, std::nullopt, 55.5),
        QuestionAnnot::make(s),
    };
    // The exact text is compared, so key order and number form are part of the stored format.
    // blockId, span and blockTop are left out when unset, while charStart and charEnd are written
    // even as 0.
    const char* expected[] = {
        R"({"points":[[1.0,2.0,1.5],[3.0,4.0,1.5]],"color":3438724165,"tool":"highlighter","opacity":0.18,"blockId":"q1/prompt","charStart":3,"charEnd":9,"span":[10.0,20.0,30.0,40.0]})",
        R"({"points":[[1.0,2.0,1.5],[3.0,4.0,1.5]],"color":3438724165,"tool":"highlighter","opacity":0.18,"blockId":"q1/prompt","charStart":0,"charEnd":0,"blockTop":55.5})",
        R"({"points":[[1.0,2.0,1.5],[3.0,4.0,1.5]],"color":3438724165,"tool":"highlighter","opacity":0.18,"charStart":0,"charEnd":0})",
    };
    for (int i = 0; i < 3; ++i) {
        const CadraJson j = annots[i]->toJson();
        EXPECT_EQ(j.dump(), expected[i]);
        const AnnotPtr back = QuestionAnnot::fromJson(j);
        // Comparing the JSON again covers all stored fields at once. The stroke's id is not among
        // them, so a stroke read back has none.
        EXPECT_EQ(back->toJson(), j);
        EXPECT_EQ(back->stroke->id(), std::nullopt);
    }
    // Lenient on what is missing, strict on what is wrong.
    const AnnotPtr bare = QuestionAnnot::fromJson(CadraJson::parse(R"({"tool":"quill","charEnd":4.9})"));
    // An unknown tool name falls back to the pen and a fractional charEnd is cut to 4, where a
    // value of the wrong type throws below.
    EXPECT_TRUE(bare->stroke->points().empty());
    EXPECT_EQ(bare->stroke->tool(), BrushTool::pen);
    EXPECT_EQ(bare->stroke->color(), kDefaultInkColor);
    EXPECT_EQ(bare->charEnd, 4);
    // These texts are all valid JSON, so the throw has to come from fromJson: a point of two
    // numbers, a span of three, a numeric block id, a colour as text, and a list in place of the
    // object.
    for (const char* bad :
         {R"({"points":[[1,2]]})", R"({"span":[1,2,3]})", R"({"blockId":7})", R"({"color":"red"})", R"([])"})
        EXPECT_THROW(QuestionAnnot::fromJson(CadraJson::parse(bad)), AnnotReadError) << bad;
}

// The exam keeps each question's text until its ink changes: a kept question is not asked for
// again, a forgotten one is, and the joined object always equals the one written afresh.
TEST(Annotations, CacheRewritesOnlyTheQuestionsWhoseInkChanged) {
    AttemptInk ink;
    const auto stroke = [](double x) {
        return CommittedStroke::make({{x, 6, 1}}, kDefaultInkColor, BrushTool::pen, 1);
    };
    ink.underlines[101] = {QuestionAnnot::make(stroke(1))};
    ink.rough[102] = {stroke(2)};
    // 101 is listed twice and 103 has no ink. The first must be asked for once, and the empty
    // answer for 103 must be kept like any other.
    std::vector<qint64> ids = {101, 102, 103, 101};
    std::vector<qint64> asked;
    AttemptAnnotationsCache cache;
    const auto text = [&] {
        return cache
            .annotations(ids,
                         [&](qint64 id) {
                             asked.push_back(id);
                             AttemptInk one;
                             // The count checks keep operator[] from adding empty entries to ink,
                             // which attemptAnnotationsJson reads for the comparison.
                             if (ink.underlines.count(id)) one.underlines[id] = ink.underlines[id];
                             if (ink.rough.count(id)) one.rough[id] = ink.rough[id];
                             if (ink.textMarks.count(id)) one.textMarks[id] = ink.textMarks[id];
                             return questionInkText(one.underlines[id], one.rough[id], one.textMarks[id]);
                         })
            .text();
    };
    EXPECT_EQ(text(), attemptAnnotationsJson(ink, ids).dump());
    EXPECT_EQ(asked, (std::vector<qint64>{101, 102, 103}));
    asked.clear();
    EXPECT_EQ(text(), attemptAnnotationsJson(ink, ids).dump());
    EXPECT_TRUE(asked.empty());

    ink.underlines[101].push_back(
        QuestionAnnot::make(stroke(3), QStringLiteral("q101/prompt"), 1, 4, InkRect{1, 2, 3, 4}));
    ink.textMarks[103] = {{QStringLiteral("q103/prompt"), TutorMarkKind::highlight, QStringLiteral("x")}};
    // The cache cannot see that ink has changed. Without forget it would go on returning the old
    // text for 101 and 103; 102 is untouched and stays kept.
    cache.forget(101);
    cache.forget(103);
    EXPECT_EQ(text(), attemptAnnotationsJson(ink, ids).dump());
    EXPECT_EQ(asked, (std::vector<qint64>{101, 103}));

    // A question newly in the paper is asked for; the kept ones are not.
    asked.clear();
    ink.underlines[104] = {QuestionAnnot::make(stroke(4))};
    ids.push_back(104);
    EXPECT_EQ(text(), attemptAnnotationsJson(ink, ids).dump());
    EXPECT_EQ(asked, (std::vector<qint64>{104}));
    // 101 and 104 have underlines, so two keys are expected: the repeated 101 adds no second one.
    EXPECT_EQ(CadraJson::parse(text())["underlines"].size(), 2u);
}

TEST(Annotations, AttemptObjectRoundTripsAndSkipsWhatItCannotRead) {
    const StrokePtr s = CommittedStroke::make({{5, 6, 1}}, kDefaultInkColor, BrushTool::pen, 1);
    AttemptInk ink;
    ink.underlines[102] = {QuestionAnnot::make(s)};
    ink.rough[103] = {s};
    ink.textMarks[103] = {{QStringLiteral("q103/prompt"), TutorMarkKind::highlight, QStringLiteral("cell wall")}};
    ink.underlines[999] = {QuestionAnnot::make(s)}; // not in the paper
    const std::vector<qint64> ids = {101, 102, 103};
    const CadraJson j = attemptAnnotationsJson(ink, ids);
    // 101 has no ink and gets no key, and 999 is dropped because the id list decides what is
    // written. Rough strokes take the same form as annotations, with zero character positions.
    EXPECT_EQ(
        j.dump(),
        R"({"underlines":{"102":[{"points":[[5.0,6.0,1.0]],"color":4279045389,"tool":"pen","opacity":1.0,"charStart":0,"charEnd":0}]},)"
        R"("rough":{"103":[{"points":[[5.0,6.0,1.0]],"color":4279045389,"tool":"pen","opacity":1.0,"charStart":0,"charEnd":0}]},)"
        R"("textMarks":{"103":[{"anchor":"q103/prompt","mark":"highlight","phrase":"cell wall"}]}})");
    const AttemptInk back = readAttemptAnnotations(j, ids);
    EXPECT_EQ(back.underlines.at(102).size(), 1u);
    EXPECT_EQ(back.rough.at(103)[0]->points(), s->points());
    EXPECT_EQ(back.textMarks.at(103), ink.textMarks[103]);
    EXPECT_EQ(attemptAnnotationsJson({}, ids).dump(), R"({"underlines":{},"rough":{},"textMarks":{}})");

    // A damaged member is skipped whole and named; the others still come back. Keys that are not
    // ids, ids not in the paper and values that are not lists are passed over quietly.
    QStringList problems;
    // Two questions under "underlines" are damaged, yet one problem is reported, since the member
    // is given up as a whole. In "textMarks" the anchor is trimmed, and the mark "Tick" is dropped
    // without a problem because names are matched by case.
    const AttemptInk partial = readAttemptAnnotations(
        CadraJson::parse(
            R"({"underlines":{"101":[{"points":[[1,2,1]]}],"102":[7]},"rough":{"x":[],"555":[],"103":"no"},)"
            R"("textMarks":{"103":[{"anchor":" q103/prompt ","mark":"tick","phrase":"p"},{"anchor":"a","mark":"Tick","phrase":"p"}]}})"),
        ids, &problems);
    EXPECT_TRUE(partial.underlines.empty());
    EXPECT_EQ(problems.size(), 1);
    EXPECT_TRUE(partial.rough.empty());
    ASSERT_EQ(partial.textMarks.at(103).size(), 1u);
    EXPECT_EQ(partial.textMarks.at(103)[0].anchor, QStringLiteral("q103/prompt"));
    // The seed's older form ("version", "questions") reads as no ink, not as an error.
    problems.clear();
    const AttemptInk old =
        readAttemptAnnotations(CadraJson::parse(R"({"version":1,"questions":{"101":{}}})"), ids, &problems);
    EXPECT_TRUE(old.underlines.empty() && problems.isEmpty());
    // A member that is a list where an object belongs is named as a problem, unlike a member that
    // is absent, as in the older form above.
    EXPECT_EQ(readAttemptAnnotations(CadraJson::parse(R"({"textMarks":[1]})"), ids, &problems).textMarks.size(), 0u);
    EXPECT_EQ(problems.size(), 1);
}

} // namespace
} // namespace quirn
