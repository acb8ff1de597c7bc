// The line forms of lesson Markdown.
#include "desk/reading/markdown_lines.h"

#include <gtest/gtest.h>

namespace quirn::reading {
namespace {

using MK = MarkdownKind;

// A compact picture of the elements: kind letters with their text, for table rows.
QString shape(const std::vector<MarkdownElement>& elements) {
    // The picture leaves out gapAfter, which has its own test below. Parts are joined by one
    // space, and gaps and rules show no text, as they have none to compare.
    QStringList parts;
    for (const auto& e : elements) {
        switch (e.kind) {
        case MK::code:
            parts << "code[" + e.text + "]";
            break;
        case MK::mathBlock:
            parts << "math[" + e.text + "]";
            break;
        case MK::gap:
            parts << "gap";
            break;
        case MK::rule:
            parts << "rule";
            break;
        case MK::video:
            parts << "video[" + e.text + "|" + e.url + "]";
            break;
        case MK::image:
            parts << "image[" + e.text + "|" + e.url + "]";
            break;
        case MK::heading:
            parts << QString("h%1[%2]").arg(e.level).arg(e.text);
            break;
        case MK::quote:
            parts << "quote[" + e.text + "]";
            break;
        case MK::list: {
            QStringList items;
            // The marker is printed with the text so that a row can show how items are numbered.
            for (const auto& item : e.items) items << item.marker + item.text;
            parts << "list[" + items.join(",") + "]";
            break;
        }
        case MK::paragraph:
            parts << "p[" + e.text + "]";
            break;
        }
    }
    return parts.join(" ");
}

// Item numbers are counted, not copied: "7. seven" after three bullets is shown as "1." and stays
// in the same list. A paragraph takes in the lines after it, even "---" or "$$x$$", so rows that
// want a rule or a formula block begin with a line feed, which also yields the gap. A code fence
// drops its language word, keeps indentation and, if never closed, runs to the end.
TEST(LessonMarkdown, LineFormsInTableOrder) {
    struct Row {
        const char* text;
        const char* shape;
    } rows[] = {
        {"##### five\nmore", "p[##### five more]"},
        {"text\n#word", "p[text] p[#word]"},
        {"#word first", "p[#word first]"},
        {"- a\n* b\n- c\n7. seven\n- d\nafter", "list[•a,•b,•c,1.seven,•d] p[after]"},
        {"one\ntwo", "p[one two]"},
        {"one\n\ntwo", "p[one] gap p[two]"},
        {"\n$$ x^2 $$", "gap math[x^2]"},
        {"para\n$$x$$", "p[para $$x$$]"},
        {"\n---", "gap rule"},
        {"para\n---", "p[para ---]"},
        {"@video[](https://v.example/a.mp4)", "video[|https://v.example/a.mp4]"},
        {"@video[T](u) more", "p[@video[T](u) more]"},
        {"![alt](https://i.example/p.png)", "image[alt|https://i.example/p.png]"},
        {"> one\n> two", "quote[one] quote[two]"},
        {"## Title\n### Sub", "h2[Title] h3[Sub]"},
        {"```py\n  x = 1\n```\nafter", "code[  x = 1] p[after]"},
        {"```\nopen\nfence", "code[open\nfence]"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(shape(parseLessonMarkdown(QString::fromUtf8(row.text))), row.shape) << row.text;
}

TEST(LessonMarkdown, GapsAfterEachForm) {
    const auto e = parseLessonMarkdown("# H\n\n```\nc\n```\n$$m$$\n---\n@video[v](u)\n![a](u)\n> q\n- l\np");
    std::vector<int> gaps;
    for (const auto& x : e) gaps.push_back(x.gapAfter);
    EXPECT_EQ(gaps, (std::vector<int>{4, 10, 12, 12, 0, 14, 12, 10, 10, 10}));
}

} // namespace
} // namespace quirn::reading
