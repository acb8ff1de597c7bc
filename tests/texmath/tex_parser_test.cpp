// The parser alone: what it accepts, how it builds the tree, and the messages of its failures.
#include <gtest/gtest.h>

#include "texmath/tex_parser.h"

namespace quirn::texmath {
namespace {

// Both members point at string literals, so a row can be copied freely. The message is only a
// fragment, which lets the parser reword or extend a message as long as that part survives.
struct FailureRow {
    const char* tex;
    const char* message; // a part of the expected message
};

// An empty fixture that only carries the row, so each table entry runs and fails as a test of its
// own.
class ParseFailures : public ::testing::TestWithParam<FailureRow> {};

// Checks the whole contract of a failure: not ok, a message that names the cause, and no tree. The
// fuzz entry traps when ok() and a non-empty tree disagree, so callers may test either one.
TEST_P(ParseFailures, FailWithMessage) {
    const FailureRow row = GetParam();
    const ParseResult r = parseTex(row.tex);
    EXPECT_FALSE(r.ok()) << row.tex;
    EXPECT_NE(r.error.find(row.message), std::string::npos) << row.tex << " gave: " << r.error;
    // Nothing read before the error may leak out: in "a + }b{" the a and the + come before the bad
    // brace, yet the node list must be empty.
    EXPECT_TRUE(r.nodes.empty());
}

// Several rows fix which of two possible complaints wins. In "a + }b{" the braces balance in
// number, but the closing one comes first, so it is reported as unexpected. In "x_}" the brace
// cannot serve as a script, so the subscript's missing argument is named instead. "\\frac12 +
// \\bogus" must get past \frac with the bare digits 1 and 2 as its arguments before it fails on
// the unknown command.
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
        FailureRow{"a & b", "& outside an environment"}, FailureRow{"\\sqrt[a \\\\ b]{x}", "outside an environment"},
        FailureRow{"\\end{matrix}", "\\end without matching \\begin"},
        FailureRow{"\\sqrt[3{x}", "missing closing bracket"}, FailureRow{"\\text{abc", "missing closing brace"},
        FailureRow{"$x$", "unexpected $"}, FailureRow{"x \\", "lone backslash"},
        FailureRow{"x \\limits", "must follow an operator"}, FailureRow{"\xff\xfe", "not valid UTF-8"},
        FailureRow{"\\color{nosuchcolour} x", "unknown colour"}, FailureRow{"\\color[cmyk]{1,0,0,0} x", "colour model"},
        FailureRow{"\\textcolor{#12345}{x}", "unknown colour"}, FailureRow{"\\kern{3furlongs}", "unknown unit"},
        FailureRow{"\\kern{1000em}", "too large"}, FailureRow{"\\hspace{em}", "needs a number"},
        FailureRow{"\\begin{array}{cc} a & b & c \\end{array}", "more cells"},
        FailureRow{"\\begin{array}{cx} a \\end{array}", "unknown column type"},
        FailureRow{"\\begin{array} a \\end{array}", "missing argument"}, FailureRow{"x \\hline y", "outside an array"},
        FailureRow{"\\begin{matrix} a \\hline b \\end{matrix}", "must start a row"},
        FailureRow{"\\text{$x}", "without its closing $"}, FailureRow{"\\text{\\foo}", "unknown command \\foo in"},
        FailureRow{"\\smash[q]{x}", "[t] or [b]"},
        FailureRow{"\\begin{alignedat}{x} a \\end{alignedat}", "column pairs"},
        FailureRow{"\\rule{-1em}{1em}", "cannot be negative"}, FailureRow{"\\xrightarrow", "missing argument"},
        FailureRow{"\\not", "missing relation"}, FailureRow{"\\mathchoice{a}{b}{c}", "missing argument"},
        FailureRow{"\\begin{pmatrix} a \\\\[2xx] b \\end{pmatrix}", "unknown unit"}));

// Input depth must be bounded by the parser itself, since running out of stack would end the
// process rather than return a message.
TEST(TexParser, NestingBeyondTheLimitFailsInsteadOfOverflowing) {
    // The 2000 opening braces are matched by 2000 closing ones, so depth is the only thing left to
    // complain about.
    std::string deep(2000, '{');
    deep.push_back('x');
    deep.append(2000, '}');
    EXPECT_NE(parseTex(deep).error.find("nested too deeply"), std::string::npos);
    std::string fracs;
    // Each turn opens a denominator that is never closed. The input is invalid whatever the depth
    // limit is, so only failure is asserted and not a particular message.
    for (int i = 0; i < 500; ++i) fracs += "\\frac{1}{";
    EXPECT_FALSE(parseTex(fracs).ok());
    // One character past the limit, in a plain run of letters, so that length alone causes the
    // failure.
    EXPECT_NE(parseTex(std::string(kMaxTexLength + 1, 'x')).error.find("too long"), std::string::npos);
}

// Walks the quadratic formula from the top list (x, =, fraction) down to the exponent under the
// root. The size and kind checks are ASSERTs because the lines after them index into what they
// have just checked.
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
    // Child 0 of a fraction is the numerator. Here it holds four nodes: the minus, b, \pm and the
    // radical.
    const NodeList& num = frac.children[0];
    ASSERT_EQ(num.size(), 4u);
    EXPECT_EQ(num[0].codepoint, U'\u2212'); // minus sign
    EXPECT_EQ(num[2].cls, AtomClass::Bin);
    ASSERT_EQ(num[3].kind, NodeKind::Radical);
    // A root without an index has the radicand as its only child; \sqrt[3]{8} in the next test has
    // two.
    ASSERT_EQ(num[3].children.size(), 1u);
    // Scripts hang on the node they belong to and are not nodes of the list, so b^{2} is one node
    // whose sup holds the 2.
    const Node& b = num[3].children[0][0];
    ASSERT_TRUE(b.sup);
    EXPECT_EQ((*b.sup)[0].codepoint, U'2');
}

TEST(TexParser, ReadsScriptsLimitsPrimesAndIndices) {
    ParseResult r = parseTex("\\sum\\nolimits_{i=1}^n f'(x) \\sqrt[3]{8}");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.nodes[0].kind, NodeKind::BigOperator);
    // \nolimits stands between the operator and its scripts, so it has to change the operator
    // already read and still let _ and ^ attach to that same node.
    EXPECT_EQ(r.nodes[0].limits, Limits::Side);
    ASSERT_TRUE(r.nodes[0].sub && r.nodes[0].sup);
    EXPECT_EQ(r.nodes[0].sub->size(), 3u);
    ASSERT_EQ(r.nodes[1].kind, NodeKind::Group); // f' is f and the prime side by side
    EXPECT_EQ(r.nodes[1].children[0][1].codepoint, U'\u2032');
    // Order matters for primes: one after a superscript is refused, while a superscript after
    // primes is accepted and stored as sup.
    EXPECT_FALSE(parseTex("x^2'").ok());
    EXPECT_TRUE(parseTex("f''^2").nodes[0].sup);
    const Node& root = r.nodes.back();
    ASSERT_EQ(root.kind, NodeKind::Radical);
    EXPECT_EQ(root.children.size(), 2u);

    r = parseTex("\\lim_{x\\to 0}");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.nodes[0].kind, NodeKind::OperatorName);
    // Without \limits or \nolimits the tree records that no choice was made, even though the
    // operator has a subscript.
    EXPECT_EQ(r.nodes[0].limits, Limits::Auto);
}

TEST(TexParser, SplitsFencesAtMiddleDelimiters) {
    const ParseResult r = parseTex("\\left\\{ x \\middle| x > 0 \\middle. y \\right\\}");
    ASSERT_TRUE(r.ok()) << r.error;
    const Node& f = r.nodes[0];
    // Two \middle commands cut the body into three lists: x, then x > 0, then y. There is one list
    // more than there are middle delimiters.
    EXPECT_EQ(f.children.size(), 3u);
    // The middle delimiters are stored in order, one character each, and the empty delimiter "."
    // is stored as 0. The 0 is appended separately because a string built from a literal would end
    // at it.
    EXPECT_EQ(f.text, std::u32string(U"|") + char32_t(0));
    EXPECT_EQ(f.right, U'}');
}

TEST(TexParser, ReadsEnvironmentsAsGrids) {
    ParseResult r = parseTex("\\begin{pmatrix} a & b \\\\ c & d \\\\ \\end{pmatrix}");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.nodes[0].kind, NodeKind::Fenced);
    EXPECT_EQ(r.nodes[0].left, U'(');
    // The parentheses are a Fenced node around the grid, so the grid is the first node of the
    // fence's first list.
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
    // Cells are stored row by row, so row 1, column 1 of a two-column grid is at 1 * 2 + 1 = 3.
    // The second row gives only "0", and padding keeps this index valid.
    EXPECT_TRUE(cases.children[3].empty()); // the short row is padded
}

TEST(TexParser, NegatesRelationsAndSetsModulo) {
    const ParseResult r = parseTex("a \\not= b \\not\\in C \\not< d, \\; 7 \\equiv 1 \\pmod{3}, \\; a \\bmod b");
    ASSERT_TRUE(r.ok()) << r.error;
    // \not melts into the relation after it, whether that is a character or a command, and leaves
    // one node. So the list runs a, ≠, b, ∉, C, ≮, and the negated relations sit at 1, 3 and 5.
    EXPECT_EQ(r.nodes[1].codepoint, U'\u2260');
    EXPECT_EQ(r.nodes[3].codepoint, U'\u2209');
    EXPECT_EQ(r.nodes[5].codepoint, U'\u226E');
    EXPECT_EQ(r.nodes.back().kind, NodeKind::Symbol);
    // Counted from the end, so the check does not depend on how many nodes \; and \pmod produce
    // before it.
    EXPECT_EQ(r.nodes[r.nodes.size() - 2].cls, AtomClass::Bin); // \bmod binds like a binary operator
}

TEST(TexParser, StacksMarksOverAndUnderTheirBase) {
    const ParseResult r = parseTex("a \\overset{\\text{def}}{=} b \\underset{x \\to 0}{\\lim} f \\stackrel{?}{x}");
    ASSERT_TRUE(r.ok()) << r.error;
    // A mark set over its base is kept as a superscript whose limits are forced above, so it needs
    // no node kind of its own.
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
    // Unicode's script capitals have gaps where a letter was already encoded elsewhere. L is one
    // of these, at U+2112, while A has its place in the block, so adding an offset to a base
    // character is not enough.
    EXPECT_EQ(parseTex("\\mathcal{L}").nodes[0].children[0][0].codepoint, U'\u2112');
    EXPECT_EQ(parseTex("\\mathcal{A}").nodes[0].children[0][0].codepoint, U'\U0001D49C');
}

TEST(TexParser, ReadsArrayColumnsRulesAndRowSpacing) {
    const ParseResult r =
        parseTex("\\begin{array}{|c:l|r} a & b & c \\\\[1ex] \\hline d & e \\\\ \\hline\\hdashline \\end{array}");
    ASSERT_TRUE(r.ok()) << r.error;
    const Node& a = r.nodes[0];
    ASSERT_EQ(a.kind, NodeKind::Array);
    EXPECT_EQ(a.arrayKind, ArrayKind::Array);
    EXPECT_EQ(a.rows, 2);
    EXPECT_EQ(a.cols, 3);
    // Row 1, column 2 of three columns is cell 1 * 3 + 2 = 5.
    EXPECT_TRUE(a.children[5].empty()); // the short second row is padded to the spec's columns
    ASSERT_TRUE(a.array);
    const ArrayLayout& l = *a.array;
    ASSERT_EQ(l.columns.size(), 3u);
    EXPECT_EQ(l.columns[0].align, 'c');
    // A rule in the spec belongs to the column that follows it: "|c:l|r" gives "|" to c, ":" to l
    // and "|" to r. Only rules after the last column would go to trailingRules.
    EXPECT_EQ(l.columns[0].rulesBefore, "|");
    EXPECT_EQ(l.columns[1].align, 'l');
    EXPECT_EQ(l.columns[1].rulesBefore, ":");
    EXPECT_EQ(l.columns[2].align, 'r');
    EXPECT_EQ(l.columns[2].rulesBefore, "|");
    EXPECT_EQ(l.trailingRules, "");
    ASSERT_EQ(l.rowGapAfter.size(), 2u);
    // Gaps are stored in em, and 1ex counts as 0.431 em; the 3ex of \rule in a later test gives
    // 1.293 in the same way.
    EXPECT_NEAR(l.rowGapAfter[0], 0.431f, 1e-3);
    // One entry for each boundary, so two rows have three: above the first, between them, and
    // below the last. "-" stands for \hline and "." for \hdashline, in the order written.
    EXPECT_EQ(l.hlines, (std::vector<std::string>{"", "-", "-."})); // the trailing \\ keeps its rules below
    // Repeated columns and the column types read as left-aligned text.
    const ParseResult rep = parseTex("\\begin{array}{*{3}{c|}p{2cm}@{}} 1 & 2 & 3 & 4 \\end{array}");
    ASSERT_TRUE(rep.ok()) << rep.error;
    // *{3}{c|} unrolls to c|c|c| and p{2cm} adds the fourth column, while @{} adds none. The last
    // repeated rule therefore ends up before the p column.
    ASSERT_EQ(rep.nodes[0].array->columns.size(), 4u);
    EXPECT_EQ(rep.nodes[0].array->columns[3].rulesBefore, "|");
    EXPECT_EQ(rep.nodes[0].array->columns[3].align, 'l');
}

// One environment and the shape its grid must have; displayCells tells whether the cells are set
// in display style.
struct EnvironmentRow {
    const char* tex;
    ArrayKind kind;
    bool displayCells;
    int rows, cols, numbers; // numbers: rows given an equation number
};

class Environments : public ::testing::TestWithParam<EnvironmentRow> {};

// The array itself, inside the fence of a matrix or cases.
const Node& gridOf(const ParseResult& r) {
    // Both branches name existing nodes, so this returns a reference into r and copies nothing.
    // The result must outlive the reference; a temporary passed in lasts only to the end of that
    // full expression.
    const Node& n = r.nodes[0];
    return n.kind == NodeKind::Fenced ? n.children[0][0] : n;
}

TEST_P(Environments, ReadAsGridsOfTheirKind) {
    const EnvironmentRow row = GetParam();
    const ParseResult r = parseTex(row.tex);
    ASSERT_TRUE(r.ok()) << row.tex << ": " << r.error;
    const Node& g = gridOf(r);
    ASSERT_EQ(g.kind, NodeKind::Array) << row.tex;
    EXPECT_EQ(g.arrayKind, row.kind) << row.tex;
    EXPECT_EQ(g.array->displayCells, row.displayCells) << row.tex;
    EXPECT_EQ(g.rows, row.rows) << row.tex;
    EXPECT_EQ(g.cols, row.cols) << row.tex;
    int numbers = 0;
    // Equation numbers are Tag nodes inside the cells, whether automatic or written with \tag.
    // Starred tags are left out of the count.
    for (const NodeList& cell : g.children)
        for (const Node& n : cell) numbers += n.kind == NodeKind::Tag && !n.starred;
    EXPECT_EQ(numbers, row.numbers) << row.tex;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Environments,
    ::testing::Values(
        EnvironmentRow{"\\begin{aligned} a &= b \\\\ &= c \\end{aligned}", ArrayKind::Aligned, true, 2, 2, 0},
        EnvironmentRow{"\\begin{align} a &= b \\\\ &= c \\end{align}", ArrayKind::Aligned, true, 2, 2, 2},
        EnvironmentRow{"\\begin{align*} a &= b \\\\ &= c \\end{align*}", ArrayKind::Aligned, true, 2, 2, 0},
        EnvironmentRow{"\\begin{align} a &= b \\notag \\\\ &= c \\tag{x} \\end{align}", ArrayKind::Aligned, true, 2, 2,
                       1},
        EnvironmentRow{"\\begin{alignedat}{2} a &= b & c &= d \\end{alignedat}", ArrayKind::AlignedAt, true, 1, 4, 0},
        EnvironmentRow{"\\begin{gather} a \\\\ b \\\\ c \\end{gather}", ArrayKind::Gathered, true, 3, 1, 3},
        EnvironmentRow{"\\begin{gathered} a \\\\ b \\end{gathered}", ArrayKind::Gathered, true, 2, 1, 0},
        EnvironmentRow{"\\begin{equation} E = mc^2 \\end{equation}", ArrayKind::Gathered, true, 1, 1, 1},
        EnvironmentRow{"\\begin{equation*} E = mc^2 \\end{equation*}", ArrayKind::Gathered, true, 1, 1, 0},
        EnvironmentRow{"\\begin{dcases} a & b \\\\ c & d \\end{dcases}", ArrayKind::Cases, true, 2, 2, 0},
        EnvironmentRow{"\\begin{rcases} a & b \\end{rcases}", ArrayKind::Cases, false, 1, 2, 0},
        EnvironmentRow{"\\begin{smallmatrix} a & b \\end{smallmatrix}", ArrayKind::Matrix, false, 1, 2, 0},
        EnvironmentRow{"\\begin{Vmatrix} a \\\\ b \\end{Vmatrix}", ArrayKind::Matrix, false, 2, 1, 0},
        EnvironmentRow{"\\begin{bmatrix*}[r] 1 & -2 \\end{bmatrix*}", ArrayKind::Matrix, false, 1, 2, 0},
        EnvironmentRow{"a \\\\ b \\newline c", ArrayKind::Lines, false, 3, 1, 0}));

TEST(TexParser, FencesEnvironmentsByTheirKind) {
    EXPECT_EQ(parseTex("\\begin{rcases} a \\end{rcases}").nodes[0].right, U'}');
    // A missing side is 0, the same value that an empty \middle. leaves.
    EXPECT_EQ(parseTex("\\begin{rcases} a \\end{rcases}").nodes[0].left, 0u);
    EXPECT_EQ(parseTex("\\begin{Vmatrix} a \\end{Vmatrix}").nodes[0].left, U'\u2016');
    const ParseResult star = parseTex("\\begin{pmatrix*}[r] 1 & -2 \\end{pmatrix*}");
    ASSERT_TRUE(star.ok()) << star.error;
    // The environment names a single alignment and no column count, so the columns come from the
    // cells and each takes that alignment.
    EXPECT_EQ(gridOf(star).array->columns.size(), 2u);
    EXPECT_EQ(gridOf(star).array->columns[1].align, 'r');
    EXPECT_TRUE(gridOf(parseTex("\\begin{smallmatrix} a \\end{smallmatrix}")).array->small);
}

TEST(TexParser, ReadsTextWithFormulasAndFontsInside) {
    ParseResult r = parseTex("\\text{if $x > 0$ then} \\textbf{b \\textit{bi}} \\text{a\\ b  ~c}");
    ASSERT_TRUE(r.ok()) << r.error;
    // Text that contains a formula becomes a group of text, formula, text. Text without one stays
    // a single Text node, as the third command shows.
    ASSERT_EQ(r.nodes[0].kind, NodeKind::Group);
    const NodeList& parts = r.nodes[0].children[0];
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, U"if ");
    EXPECT_EQ(parts[1].kind, NodeKind::Group); // the formula, in text style
    EXPECT_EQ(parts[1].children[0].size(), 3u);
    EXPECT_EQ(parts[2].text, U" then");
    const NodeList& bold = r.nodes[1].children[0];
    ASSERT_EQ(bold.size(), 2u);
    EXPECT_EQ(bold[0].font, TextFont::Bold);
    // Font commands add up when nested: \textit inside \textbf gives bold italic, not plain
    // italic.
    EXPECT_EQ(bold[1].font, TextFont::BoldItalic);
    EXPECT_EQ(r.nodes[2].kind, NodeKind::Text);
    EXPECT_EQ(r.nodes[2].text, U"a b \u00A0c"); // blanks run together, ~ does not break
    r = parseTex("\\text{``quoted'' -- and---}");
    ASSERT_TRUE(r.ok()) << r.error;
    // Longer runs of hyphens must be matched first, or --- would come out as an en dash and a
    // hyphen.
    EXPECT_EQ(r.nodes[0].text, U"\u201Cquoted\u201D \u2013 and\u2014");
}

TEST(TexParser, ColoursReachTheAtomsAfterASwitch) {
    const ParseResult r = parseTex("a \\color{red} + b \\textcolor{#00f}{c} \\colorbox{yellow}{d} "
                                   "\\fcolorbox{red}{#FFFF00}{e} \\color[rgb]{0,0.5,1} f");
    // The nodes checked by index are a, +, b, c and the two boxes; the final f is taken from the
    // back.
    ASSERT_TRUE(r.ok()) << r.error;
    // The switch colours the atoms after it in place, so a + b stays spaced as one list.
    EXPECT_EQ(r.nodes[0].color, 0u);
    // Colours are 0xAARRGGBB with full alpha, so even black differs from 0, the value of an atom
    // that was given no colour.
    EXPECT_EQ(r.nodes[1].color, 0xFFFF0000u);
    EXPECT_EQ(r.nodes[1].cls, AtomClass::Bin);
    EXPECT_EQ(r.nodes[2].color, 0xFFFF0000u);
    // The three-digit form doubles each digit, so #00f is 0000FF. \textcolor overrides the red
    // switch for its own argument only.
    EXPECT_EQ(r.nodes[3].color, 0xFF0000FFu);
    EXPECT_EQ(r.nodes[4].kind, NodeKind::Framed);
    EXPECT_EQ(r.nodes[4].background, 0xFFFFFF00u);
    EXPECT_FALSE(r.nodes[4].rule);
    EXPECT_EQ(r.nodes[5].frame, 0xFFFF0000u);
    EXPECT_TRUE(r.nodes[5].rule);
    // Components from 0 to 1 are scaled to 255 and rounded: 0.5 gives 127.5, which becomes 128, or
    // 0x80.
    EXPECT_EQ(r.nodes.back().color, 0xFF0080FFu); // the last switch wins
}

TEST(TexParser, MapsAlphabetsAndSizes) {
    // Finds the first real atom under the groups that alphabet commands and braces wrap around it.
    // It returns copies of the two fields because the tree dies with r at the end of the call.
    const auto first = [](const char* tex) {
        const ParseResult r = parseTex(tex);
        EXPECT_TRUE(r.ok()) << tex << ": " << r.error;
        const Node* n = &r.nodes.at(0);
        while (n->kind == NodeKind::Group) n = &n->children.at(0).at(0);
        return std::make_pair(n->codepoint, n->poorBold);
    };
    EXPECT_EQ(first("\\mathfrak{g}").first, U'\U0001D524');
    EXPECT_EQ(first("\\mathfrak{R}").first, U'\u211C');
    EXPECT_EQ(first("\\mathtt{x}").first, U'\U0001D6A1');
    EXPECT_EQ(first("\\mathsf{A}").first, U'\U0001D5A0');
    EXPECT_EQ(first("\\mathsfit{x}").first, U'\U0001D639');
    EXPECT_EQ(first("{\\rm d}").first, U'd');
    EXPECT_EQ(first("\\boldsymbol{x}").first, U'\U0001D499');
    // \boldsymbol keeps the slant and so gives a bold italic alpha, while \mathbf below gives an
    // upright bold Gamma.
    EXPECT_EQ(first("\\boldsymbol{\\alpha}").first, U'\U0001D736');
    EXPECT_EQ(first("\\mathbf{\\Gamma}").first, U'\U0001D6AA');
    EXPECT_TRUE(first("\\boldsymbol{+}").second); // no bold plus in the font: drawn twice
    EXPECT_EQ(first("\\imath").first, U'\U0001D6A4');
    EXPECT_TRUE(parseTex("\\pmb{x}").nodes[0].poorBold);
    const ParseResult sizes = parseTex("a {\\large b \\Huge c}");
    ASSERT_TRUE(sizes.ok()) << sizes.error;
    // A size switch becomes a node that holds the rest of its group, so \Huge lies inside the list
    // of \large, after b.
    const Node& large = sizes.nodes[1].children[0][0];
    EXPECT_FLOAT_EQ(large.sizeFactor, 1.2f);
    // The factor is relative to the base size and not to the enclosing switch: 2.488, not 1.2 *
    // 2.488 = 2.986.
    EXPECT_FLOAT_EQ(large.children[0][1].sizeFactor, 2.488f);
}

TEST(TexParser, ReadsMarksBoxesAndSpacing) {
    // The checks below go by position in this list, so inserting a command anywhere but at the end
    // shifts the indices after it.
    const ParseResult r = parseTex(
        "\\overbrace{a}^{n} \\underbrace{b}_{m} \\xrightarrow[below]{above} \\xleftarrow{x} \\cancel{c} "
        "\\not\\prec \\not\\leftrightarrow \\phantom{d} \\smash[b]{e} \\mathrlap{f} \\raisebox{0.5em}{g} "
        "\\rule[1pt]{2em}{3ex} \\kern1em \\mkern 9mu \\hspace{-1em} \\mathchoice{1}{2}{3}{4} "
        "\\intop\\limits_0^1 \\operatorname{\\alpha-Res} \\left\\updownarrow x \\right\\Updownarrow \\tag*{A}");
    ASSERT_TRUE(r.ok()) << r.error;
    const NodeList& n = r.nodes;
    EXPECT_EQ(n[0].kind, NodeKind::WideMark);
    EXPECT_EQ(n[0].codepoint, U'\u23DE');
    EXPECT_TRUE(n[0].sup);
    EXPECT_TRUE(n[1].under);
    ASSERT_EQ(n[2].kind, NodeKind::ExtArrow);
    EXPECT_EQ(n[2].cls, AtomClass::Rel);
    // The braced label above is child 0 and the bracketed one below is child 1, although the
    // bracket is written first. Both words have five letters.
    EXPECT_EQ(n[2].children[0].size(), 5u); // above
    EXPECT_EQ(n[2].children[1].size(), 5u); // below
    // Without a bracket the second list is still there but empty, so the layout can index it
    // without checking the size.
    EXPECT_TRUE(n[3].children[1].empty());
    EXPECT_EQ(n[4].kind, NodeKind::Cancel);
    EXPECT_EQ(n[5].codepoint, U'\u2280');   // the negated relation Unicode has
    EXPECT_EQ(n[6].kind, NodeKind::Cancel); // one it has not: slashed
    EXPECT_EQ(n[6].cancel, CancelKind::Not);
    EXPECT_EQ(n[6].cls, AtomClass::Rel);
    EXPECT_EQ(n[7].adjust, Adjustment::Phantom);
    EXPECT_EQ(n[8].adjust, Adjustment::SmashBottom);
    EXPECT_EQ(n[9].adjust, Adjustment::RLap);
    // Lengths of boxes and rules are kept in em, unlike the kerns further down, which are kept in
    // mu.
    EXPECT_FLOAT_EQ(n[10].amount, 0.5f);
    EXPECT_EQ(n[11].kind, NodeKind::Rule);
    EXPECT_FLOAT_EQ(n[11].amount, 2.0f);
    EXPECT_NEAR(n[11].height, 1.293f, 1e-3);
    // 1pt is a tenth of an em, as in a ten-point font.
    EXPECT_NEAR(n[11].raise, 0.1f, 1e-4);
    EXPECT_FLOAT_EQ(n[12].amount, 18.0f); // 1 em is 18 mu
    EXPECT_FLOAT_EQ(n[13].amount, 9.0f);
    // Spacing may be negative, here -1 * 18 mu, while the failure table has \rule refuse a
    // negative size.
    EXPECT_FLOAT_EQ(n[14].amount, -18.0f);
    // \mathchoice keeps all four alternatives, since the style is not known until layout.
    EXPECT_EQ(n[15].children.size(), 4u);
    EXPECT_EQ(n[16].limits, Limits::Above);
    ASSERT_EQ(n[17].kind, NodeKind::OperatorName);
    const NodeList& name = n[17].children[0];
    EXPECT_EQ(name[0].codepoint, U'\u03B1'); // upright, as the rest of the name
    EXPECT_EQ(name[1].codepoint, U'-');      // a hyphen, not a minus
    // As an ordinary atom the hyphen gets none of the space that a binary minus would have around
    // it.
    EXPECT_EQ(name[1].cls, AtomClass::Ord);
    EXPECT_EQ(n[18].left, U'\u2195');
    EXPECT_EQ(n[18].right, U'\u21D5');
    EXPECT_EQ(n[19].kind, NodeKind::Tag);
    EXPECT_TRUE(n[19].starred);
}

} // namespace
} // namespace quirn::texmath
