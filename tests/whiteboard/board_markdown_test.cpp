// Board text markup: bold, italic and code spans, and the places markers are not markup.
#include "whiteboard/board_markdown.h"

#include <gtest/gtest.h>

namespace quirn::whiteboard {
namespace {

// "text|weight|i" per span.
std::string describe(const std::vector<BoardSpan>& spans) {
    std::string s;
    for (const auto& span : spans)
        s += "[" + span.text.toStdString() + "|" + std::to_string(span.style.weight) + (span.style.italic ? "|i" : "") +
             "]";
    return s;
}

TEST(BoardMarkdown, SpansOfBoldItalicAndCode) {
    struct Row {
        const char* text;
        // The weight of the surrounding text, which bold builds on: the rows expect 400 to become
        // 700, 700 to become 900 and 0 to become 700.
        int weight;
        const char* expect;
    };
    // Markers inside a word or with spaces around them stay as text, as in x**y** and 2 * 3 * 4. A
    // code span loses its backticks but keeps the asterisks within it.
    const Row rows[] = {
        {"a **b** c", 400, "[a |400][b|700][ c|400]"},
        {"x**y**", 400, "[x**y**|400]"},
        {"snake_case_name", 400, "[snake_case_name|400]"},
        {"2 * 3 * 4", 400, "[2 * 3 * 4|400]"},
        {"**bold *it* more**", 400, "[bold |700][it|700|i][ more|700]"},
        {"`x*y*z`", 400, "[x*y*z|400]"},
        {"**heavy**", 700, "[heavy|900]"},
        {"**over\nlines**", 400, "[over\nlines|700]"},
        {"__b__ and _i_", 0, "[b|700][ and |0][i|0|i]"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(describe(boardMarkdownSpans(QString::fromUtf8(row.text), {row.weight, false})), row.expect)
            << row.text;
    EXPECT_TRUE(hasBoardMarkdown(QStringLiteral("a **b**")));
    // The quick check must agree with the span reader: this text contains markers, but none of
    // them act as markup.
    EXPECT_FALSE(hasBoardMarkdown(QStringLiteral("x**y**")));
    EXPECT_FALSE(hasBoardMarkdown(QStringLiteral("plain")));
}

} // namespace
} // namespace quirn::whiteboard
