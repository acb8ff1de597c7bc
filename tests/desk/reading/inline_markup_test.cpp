// The inline mark-up scan, the HTML converter and the visible and laid-out texts.
#include "desk/reading/inline_markup.h"

#include <gtest/gtest.h>

namespace quirn::reading {
namespace {

using K = InlineKind;

// Table-driven checks of the way from lesson text to what a reader sees. HTML becomes light
// mark-up, the mark-up is scanned into runs, and the runs give either the visible text or the
// laid-out text. Further tests cover the plain text of a whole block and option text whose TeX
// comes without dollars. The tests share no state, so their order does not matter.
TEST(HtmlToMd, RewritesTagsAndKeepsFormulasWhole) {
    struct Row {
        const char* html;
        const char* md;
    } rows[] = {
        // Without setting the formula aside, "<b" inside it would start a tag.
        {"$a<b$ and <b>bold</b>", "$a<b$ and **bold**"},
        {"<a href=\"u\">here</a>", "[here](u)"},
        {"<a class=\"x\" href=\"https://e.org\" target=\"_blank\">a\nb</a>", "[a\nb](https://e.org)"},
        {"one<br>two<br/>three<br />four", "one\ntwo\nthree\nfour"},
        // With attributes the opening tag is only removed; the bare closing tag still turns into "**",
        // so the word is not bold.
        {"<strong class=\"k\">word</strong>", "word**"},
        {"<B>loud</B> <em>soft</em> <i>x</i>", "loud *soft* *x*"},
        {"a&nbsp;b", "a&nbsp;b"},
        {"  <span>\\(x<y\\)</span> $$p<q$$  ", "\\(x<y\\) $$p<q$$"},
        {"<p>plain</p>", "plain"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(htmlToMd(QString::fromUtf8(row.html)), QString::fromUtf8(row.md)) << row.html;
}

// The pointer overload takes a value that need not be a string: 42 reads as "42", while a value
// built without content and a null pointer both give empty text.
TEST(HtmlToMd, ReadsTheTextFormOfAnyJsonValue) {
    const CadraJson number = 42;
    const CadraJson null;
    EXPECT_EQ(htmlToMd(&number), "42");
    EXPECT_EQ(htmlToMd(&null), "");
    EXPECT_EQ(htmlToMd(static_cast<const CadraJson*>(nullptr)), "");
}

// The form that matches first takes its text whole, so "**a*b**" is one bold run with a raw star
// in it and the link label keeps its "**". A form with nothing inside or no partner stays plain,
// as in "$$$$" and "a * b". Bold and the single dollar do not reach across a line feed, but "$$"
// does.
TEST(ScanInline, FirstFormInTableOrderWinsAndNothingNests) {
    struct Row {
        const char* text;
        // Each run lists its kind, its text without the markers, the link target, and a flag that
        // is true for the "$$" and "\[" formulas.
        std::vector<InlineRun> runs;
    } rows[] = {
        {"a_b_c", {{K::plain, "a", {}, false}, {K::italic, "b", {}, false}, {K::plain, "c", {}, false}}},
        {"**a*b**", {{K::bold, "a*b", {}, false}}},
        {"__x__ *y* `z`",
         {{K::bold, "x", {}, false},
          {K::plain, " ", {}, false},
          {K::italic, "y", {}, false},
          {K::plain, " ", {}, false},
          {K::code, "z", {}, false}}},
        {"[**b**](u)", {{K::link, "**b**", "u", false}}},
        {"$$$$", {{K::plain, "$$$$", {}, false}}},
        {"a * b", {{K::plain, "a * b", {}, false}}},
        {"$1 and\n$2", {{K::plain, "$1 and\n$2", {}, false}}},
        {"$$x\ny$$", {{K::formula, "x\ny", {}, true}}},
        {"\\[d\\]\\(i\\)$s$",
         {{K::formula, "d", {}, true}, {K::formula, "i", {}, false}, {K::formula, "s", {}, false}}},
        {"**a\nb**", {{K::plain, "**a\nb**", {}, false}}},
    };
    for (const auto& row : rows) EXPECT_EQ(scanInline(QString::fromUtf8(row.text)), row.runs) << row.text;
}

TEST(ScanInline, MarkdownKnowsOnlyTheSingleDollarFormula) {
    // "$$x$$" reads as the formula "$x" and a plain dollar; backslash forms stay text.
    EXPECT_EQ(scanInline("$$x$$ \\(y\\)", InlineFlavor::markdown),
              (std::vector<InlineRun>{{K::formula, "$x", {}, false}, {K::plain, "$ \\(y\\)", {}, false}}));
}

// Positions in the two texts are not interchangeable. "Mass is m and " fills 0 to 13 in both; the
// laid-out text then has the formula at 14 and the link at 16, while the visible text has only a
// second space at 14 and "link" from 15.
TEST(VisibleAndLaidOutText, FormulasVanishAndObjectsTakeOneCharacter) {
    const QString text = "Mass is **m** and $E=mc^2$ [link](https://e.org)";
    EXPECT_EQ(visibleInlineText(text), "Mass is m and  link");
    EXPECT_EQ(laidOutText(scanInline(text)), QString("Mass is m and ") + kObjectChar + " " + kObjectChar);
    // Without links and formulas the two agree.
    EXPECT_EQ(laidOutText(scanInline("a *b* `c`")), visibleInlineText("a *b* `c`"));
}

// Empty list items leave no blank line, and the result is still mark-up, not visible text:
// "<b>Hi</b>" comes back trimmed as "**Hi**". A quote's caption is left out, and a code block
// gives nothing.
TEST(PlainTextForBlock, ReadsTextFieldsAndListItems) {
    const auto data = [](const char* json) { return CadraJson::parse(json); };
    EXPECT_EQ(plainTextForBlock("list", data(R"({"items": ["", {"content": "a"}, "b"]})")), "a\nb");
    EXPECT_EQ(plainTextForBlock("paragraph", data(R"({"text": "  <b>Hi</b> "})")), "**Hi**");
    EXPECT_EQ(plainTextForBlock("quote", data(R"({"text": "q", "caption": "c"})")), "q");
    EXPECT_EQ(plainTextForBlock("list", data(R"({})")), "");
    EXPECT_EQ(plainTextForBlock("code", data(R"({"code": "x = 1"})")), "");
}

TEST(OptionMarkup, BareTexBecomesAFormulaWithItsWordsAsText) {
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Golgi body"), QStringLiteral("Golgi body")}, // no TeX: left as it is
        {QStringLiteral("5 N"), QStringLiteral("5 N")},
        {QStringLiteral("$x^2$ only"), QStringLiteral("$x^2$ only")}, // already marked up
        {QStringLiteral("\\frac{1}{2}"), QStringLiteral("$\\frac{1}{2}$")},
        {QStringLiteral("\\alpha helix and beta sheet"), QStringLiteral("$\\alpha \\text{helix and beta sheet}$")},
        {QStringLiteral("5 \\times 10^3 N"), QStringLiteral("$5 \\times 10^3\\ N$")},
        {QStringLiteral("2\\,kg or 2 kg"), QStringLiteral("$2\\,\\text{kg or} 2\\ \\text{kg}$")},
        {QStringLiteral("\\sqrt{ab} m"), QStringLiteral("$\\sqrt{ab} m$")}, // braces and lone letters stay maths
        {QStringLiteral("\\text{Golgi body}"), QStringLiteral("$\\text{Golgi body}$")},
    };
    for (const auto& [text, markup] : rows) EXPECT_EQ(optionMarkup(text), markup) << text.toStdString();
}

} // namespace
} // namespace quirn::reading
