// The parser alone: what it accepts, how it builds the tree, and the messages of its failures.
#include <gtest/gtest.h>

#include "texmath/tex_parser.h"

namespace quirn::texmath {
namespace {

struct FailureRow {
    const char* tex;
    const char* message; // a part of the expected message
};

class ParseFailures : public ::testing::TestWithParam<FailureRow> {};

TEST_P(ParseFailures, FailWithMessage) {
    const FailureRow row = GetParam();
    const ParseResult r = parseTex(row.tex);
    EXPECT_FALSE(r.ok()) << row.tex;
    EXPECT_NE(r.error.find(row.message), std::string::npos) << row.tex << " gave: " << r.error;
    EXPECT_TRUE(r.nodes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseFailures,
    ::testing::Values(
        FailureRow{"", "empty formula"}, FailureRow{"   \n\t", "empty formula"},
        FailureRow{"\\frac{1}{2", "missing closing brace"}, FailureRow{"{{x}", "missing closing brace"},
        FailureRow{"x}", "unexpected closing brace"}, FailureRow{"a + }b{", "unexpected closing brace"},
        FailureRow{"\\foo x", "unknown command \\foo"}, FailureRow{"\\frac12 + \\bogus", "unknown command \\bogus"},
        FailureRow{"\\frac{1}", "missing argument for \\frac"}, FailureRow{"x^", "missing argument for ^"},
        FailureRow{"x_}", "missing argument for _"}, FailureRow{"x^2^3", "double superscript"},
        FailureRow{"x_1_2", "double subscript"}, FailureRow{"\\left( x", "\\left without matching \\right"},
        FailureRow{"x \\right)", "\\right without matching \\left"},
        FailureRow{"\\left\\foo x \\right)", "not a delimiter"}, FailureRow{"\\begin{pmatrix} a & b", "missing \\end"},
        FailureRow{"\\begin{matrix} a \\end{pmatrix}", "does not match"},
        FailureRow{"\\begin{tabular} a \\end{tabular}", "unknown environment"},
        FailureRow{"a & b", "& outside an environment"}, FailureRow{"a \\\\ b", "outside an environment"},
        FailureRow{"\\end{matrix}", "\\end without matching \\begin"},
        FailureRow{"\\sqrt[3{x}", "missing closing bracket"}, FailureRow{"\\text{abc", "missing closing brace"},
        FailureRow{"$x$", "unexpected $"}, FailureRow{"x \\", "lone backslash"},
        FailureRow{"x \\limits", "must follow an operator"}, FailureRow{"\xff\xfe", "not valid UTF-8"}));

TEST(TexParser, NestingBeyondTheLimitFailsInsteadOfOverflowing) {
    std::string deep(2000, '{');
    deep.push_back('x');
    deep.append(2000, '}');
    EXPECT_NE(parseTex(deep).error.find("nested too deeply"), std::string::npos);
    std::string fracs;
    for (int i = 0; i < 500; ++i) fracs += "\\frac{1}{";
    EXPECT_FALSE(parseTex(fracs).ok());
    EXPECT_NE(parseTex(std::string(kMaxTexLength + 1, 'x')).error.find("too long"), std::string::npos);
}

TEST(TexParser, BuildsTheTreeOfAFormula) {
    const ParseResult r = parseTex("x = \\frac{-b \\pm \\sqrt{b^{2}-4ac}}{2a}");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.nodes.size(), 3u);
    EXPECT_EQ(r.nodes[0].codepoint, U'\U0001D465'); // italic x
    EXPECT_TRUE(r.nodes[0].italicLetter);
    EXPECT_EQ(r.nodes[1].cls, AtomClass::Rel);
    const Node& frac = r.nodes[2];
    ASSERT_EQ(frac.kind, NodeKind::Fraction);
    ASSERT_EQ(frac.children.size(), 2u);
    const NodeList& num = frac.children[0];
    ASSERT_EQ(num.size(), 4u);
    EXPECT_EQ(num[0].codepoint, U'\u2212'); // minus sign
    EXPECT_EQ(num[2].cls, AtomClass::Bin);
    ASSERT_EQ(num[3].kind, NodeKind::Radical);
    ASSERT_EQ(num[3].children.size(), 1u);
    const Node& b = num[3].children[0][0];
    ASSERT_TRUE(b.sup);
    EXPECT_EQ((*b.sup)[0].codepoint, U'2');
}

TEST(TexParser, ReadsScriptsLimitsPrimesAndIndices) {
    ParseResult r = parseTex("\\sum\\nolimits_{i=1}^n f'(x) \\sqrt[3]{8}");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.nodes[0].kind, NodeKind::BigOperator);
    EXPECT_EQ(r.nodes[0].limits, Limits::Side);
    ASSERT_TRUE(r.nodes[0].sub && r.nodes[0].sup);
    EXPECT_EQ(r.nodes[0].sub->size(), 3u);
    ASSERT_EQ(r.nodes[1].kind, NodeKind::Group); // f' is f and the prime side by side
    EXPECT_EQ(r.nodes[1].children[0][1].codepoint, U'\u2032');
    EXPECT_FALSE(parseTex("x^2'").ok());
    EXPECT_TRUE(parseTex("f''^2").nodes[0].sup);
    const Node& root = r.nodes.back();
    ASSERT_EQ(root.kind, NodeKind::Radical);
    EXPECT_EQ(root.children.size(), 2u);

    r = parseTex("\\lim_{x\\to 0}");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.nodes[0].kind, NodeKind::OperatorName);
    EXPECT_EQ(r.nodes[0].limits, Limits::Auto);
}

TEST(TexParser, SplitsFencesAtMiddleDelimiters) {
    const ParseResult r = parseTex("\\left\\{ x \\middle| x > 0 \\middle. y \\right\\}");
    ASSERT_TRUE(r.ok()) << r.error;
    const Node& f = r.nodes[0];
    EXPECT_EQ(f.children.size(), 3u);
    EXPECT_EQ(f.text, std::u32string(U"|") + char32_t(0));
    EXPECT_EQ(f.right, U'}');
}

TEST(TexParser, ReadsEnvironmentsAsGrids) {
    ParseResult r = parseTex("\\begin{pmatrix} a & b \\\\ c & d \\\\ \\end{pmatrix}");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.nodes[0].kind, NodeKind::Fenced);
    EXPECT_EQ(r.nodes[0].left, U'(');
    const Node& grid = r.nodes[0].children[0][0];
    EXPECT_EQ(grid.rows, 2); // the trailing \\ adds no row
    EXPECT_EQ(grid.cols, 2);
    EXPECT_EQ(grid.children.size(), 4u);

    r = parseTex("\\begin{cases} 1 & x > 0 \\\\ 0 \\end{cases}");
    ASSERT_TRUE(r.ok()) << r.error;
    const Node& cases = r.nodes[0].children[0][0];
    EXPECT_EQ(cases.arrayKind, ArrayKind::Cases);
    EXPECT_EQ(cases.rows, 2);
    EXPECT_EQ(cases.cols, 2);
    EXPECT_TRUE(cases.children[3].empty()); // the short row is padded
}

TEST(TexParser, NegatesRelationsAndSetsModulo) {
    const ParseResult r = parseTex("a \\not= b \\not\\in C \\not< d, \\; 7 \\equiv 1 \\pmod{3}, \\; a \\bmod b");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.nodes[1].codepoint, U'\u2260');
    EXPECT_EQ(r.nodes[3].codepoint, U'\u2209');
    EXPECT_EQ(r.nodes[5].codepoint, U'\u226E');
    EXPECT_EQ(r.nodes.back().kind, NodeKind::Symbol);
    EXPECT_EQ(r.nodes[r.nodes.size() - 2].cls, AtomClass::Bin); // \bmod binds like a binary operator
}

TEST(TexParser, StacksMarksOverAndUnderTheirBase) {
    const ParseResult r = parseTex("a \\overset{\\text{def}}{=} b \\underset{x \\to 0}{\\lim} f \\stackrel{?}{x}");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.nodes[1].limits, Limits::Above);
    EXPECT_EQ(r.nodes[1].cls, AtomClass::Rel);
    ASSERT_TRUE(r.nodes[1].sup);
    EXPECT_EQ((*r.nodes[1].sup)[0].kind, NodeKind::Text);
    EXPECT_EQ(r.nodes[3].cls, AtomClass::Op);
    EXPECT_TRUE(r.nodes[3].sub);
    EXPECT_EQ(r.nodes[5].cls, AtomClass::Rel);
}

TEST(TexParser, KeepsTextAndAlphabets) {
    ParseResult r = parseTex("m \\text{ is prime} \\mathbf{v} \\mathrm{d}x \\mathbb{R} 300\\ J \\{1\\}");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.nodes[1].kind, NodeKind::Text);
    EXPECT_EQ(r.nodes[1].text, U" is prime");
    EXPECT_EQ(r.nodes[2].children[0][0].codepoint, U'\U0001D42F'); // bold v
    EXPECT_EQ(r.nodes[3].children[0][0].codepoint, U'd');          // upright d
    EXPECT_EQ(r.nodes[5].children[0][0].codepoint, U'\u211D');     // double-struck R
    EXPECT_EQ(parseTex("\\mathcal{L}").nodes[0].children[0][0].codepoint, U'\u2112');
    EXPECT_EQ(parseTex("\\mathcal{A}").nodes[0].children[0][0].codepoint, U'\U0001D49C');
}

} // namespace
} // namespace quirn::texmath
