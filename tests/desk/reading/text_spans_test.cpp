// Span functions: phrases, word snapping, narrated sentences, stroke spans and line boxes.
#include "desk/reading/text_spans.h"

#include <gtest/gtest.h>

namespace quirn::reading {
namespace {

using R = std::optional<CharRange>;

TEST(RangeOfPhrase, TriesExactThenCaseThenWhiteSpace) {
    struct Row {
        QString text, phrase;
        R expected;
    } rows[] = {
        {"Cell wall", "  cell  ", CharRange{0, 4}},
        {"the  cell\nwall", "Cell   Wall", CharRange{5, 14}},
        {"a cell, a cell", "cell", CharRange{2, 6}},
        {"text", "   ", std::nullopt},
        {"", "x", std::nullopt},
        {"nothing here", "absent", std::nullopt},
        // Lower-casing one character at a time keeps indices: "İ" lower-cases to two code units
        // as a string, which would shift every later match.
        {QString::fromUtf8("İstanbul Wall"), "wall", CharRange{9, 13}},
    };
    for (const auto& row : rows) EXPECT_EQ(rangeOfPhrase(row.text, row.phrase), row.expected) << row.text.toStdString();
}

TEST(SnapSpanToWords, TakesWordsMoreThanHalfCovered) {
    struct Row {
        int start, end;
        CharRange expected;
    } rows[] = {
        {2, 8, {0, 5}}, {3, 9, {6, 11}}, {5, 6, {6, 6}}, {4, 2, {4, 2}}, {-3, 40, {0, 11}}, {0, 11, {0, 11}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(snapSpanToWords("hello world", row.start, row.end), row.expected) << row.start << "," << row.end;
    // Start exactly in the middle of a four-letter word drops it.
    EXPECT_EQ(snapSpanToWords("abcd efgh", 2, 9), (CharRange{5, 9}));
    EXPECT_EQ(snapSpanToWords("", 1, 3), (CharRange{1, 3}));
}

TEST(SpanIsPlausible, WideStrokesNeedWideSpans) {
    const auto span = [](double w) { return std::optional<QRectF>(QRectF(10, 0, w, 5)); };
    EXPECT_FALSE(spanIsPlausible(std::nullopt, 2));
    EXPECT_FALSE(spanIsPlausible(span(1), 2));
    EXPECT_TRUE(spanIsPlausible(span(3), 7));
    EXPECT_FALSE(spanIsPlausible(span(3), 10));
    EXPECT_TRUE(spanIsPlausible(span(3.5), 10));
}

TEST(SentenceSpanIn, SeesThroughPrefixesAndMarkers) {
    struct Row {
        QString source, sentence;
        R expected;
    } rows[] = {
        {"**Cells** are *small*.", "Cells are small.", CharRange{0, 22}},
        {"- one\n- two three", "one two", CharRange{2, 11}},
        {"> quoted\n> more", "quoted more", CharRange{2, 15}},
        {"## Title\nbody", "title body", CharRange{3, 13}},
        {"1. first\n2) second", "first second", CharRange{3, 18}},
        {"abc", "", std::nullopt},
        {"abc", "***", std::nullopt},
        {"abc", "xyz", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(sentenceSpanIn(row.source, row.sentence), row.expected) << row.source.toStdString();
}

TEST(StrokeBounds, IgnoresRadii) {
    EXPECT_EQ(strokeBounds({{3, 4, 9}, {1, 8, 9}, {5, 2, 9}}), QRectF(QPointF(1, 2), QPointF(5, 8)));
}

TEST(MergeLineBoxes, OneRectanglePerLineTopToBottom) {
    // Three wrapped lines given out of order, with a zero-width box that must be dropped.
    const std::vector<QRectF> boxes{QRectF(0, 40, 30, 20), QRectF(50, 0, 20, 20), QRectF(80, 2, 10, 16),
                                    QRectF(0, 20, 0, 20),  QRectF(0, 20, 60, 20), QRectF(40, 41, 10, 18)};
    const auto lines = mergeLineBoxes(boxes);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], QRectF(QPointF(50, 0), QPointF(90, 20)));
    EXPECT_EQ(lines[1], QRectF(0, 20, 60, 20));
    EXPECT_EQ(lines[2], QRectF(QPointF(0, 40), QPointF(50, 60)));
    EXPECT_EQ(unionOfBoxes({}), std::nullopt);
}

} // namespace
} // namespace quirn::reading
