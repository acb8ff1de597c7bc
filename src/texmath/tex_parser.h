#pragma once
// Reads the TeX math of lessons and questions into a tree of atoms for the layout. Plain C++ with
// no Qt and no font, so a fuzz target can build it alone. Input is UTF-8; anything the parser does
// not know is a failure with a message (the callers then show the TeX as plain text).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quirn::texmath {

// TeX's atom classes; they decide the space between neighbours.
enum class AtomClass : std::uint8_t { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };

enum class NodeKind : std::uint8_t {
    Symbol,       // one character, already mapped to the math alphabet it is drawn from
    Group,        // braces, the rest of a list after \displaystyle, \color or \large, \overset
                  // (limits Above), \text (children: text runs and the formulas inside)
    Fraction,     // children: numerator, denominator
    Radical,      // children: body, and the index when there is one
    BigOperator,  // \sum, \int, \prod ... (codepoint)
    OperatorName, // \lim, \sin (text), \operatorname{...} (children[0], set upright)
    Fenced,       // \left ... \right, sized delimiters, pmatrix, cases (children: the segments between
                  // \middle delimiters, which are in text)
    Accent,       // \hat, \vec ... over the body (codepoint is the combining mark)
    Overline,     // children: body
    Underline,    // children: body
    Array,        // matrices, cases, aligned and the other environments: children are the cells, row
                  // by row (see ArrayKind and the array fields)
    Space,        // amount in mu (1/18 em)
    Text,         // a run of text (text), in `font`
    WideMark,     // a brace, bracket or arrow stretched over (or, with `under`, below) children[0];
                  // its script on that side is set beyond it like a limit
    ExtArrow,     // \xrightarrow and friends: codepoint; children: the label above and below
    Framed,       // \boxed, \colorbox, \fcolorbox: children[0] with a frame and/or a background
    Cancel,       // \cancel, \bcancel, \xcancel, \sout and \not's slash over children[0]
    Adjust,       // \phantom, \smash, \mathrlap, \raisebox ... on children[0] (see Adjustment)
    Rule,         // \rule: width `amount`, height `height`, raised by `raise` (em)
    Choice,       // \mathchoice: children for display, text, script and scriptscript style
    Tag,          // \tag: children[0] is the tag's text; drawn at the end of its line or row
};

enum class Limits : std::uint8_t { Auto, Above, Side };

enum class ArrayKind : std::uint8_t {
    Matrix,    // centred columns, no outer padding
    Array,     // the array environment: columns from `colSpec`, rules, padding at both sides
    Cases,     // left-aligned columns, the second set off by a quad (rcases: the brace on the right)
    Aligned,   // aligned and align: columns in right-left pairs, pairs a gap apart
    AlignedAt, // alignedat: pairs with no gap between them
    Gathered,  // gather, gathered, equation: one centred column
    Lines,     // \\ outside an environment: lines one under another, left-aligned
};

enum class TextFont : std::uint8_t { Roman, Bold, Italic, BoldItalic, Sans, Mono };

enum class Adjustment : std::uint8_t {
    Phantom,  // the size of the body, nothing drawn
    HPhantom, // its width only
    VPhantom, // its height and depth only
    Smash,    // drawn, but no height or depth (SmashTop, SmashBottom: one of them)
    SmashTop,
    SmashBottom,
    RLap, // drawn, no width: hanging right (LLap left, CLap both ways)
    LLap,
    CLap,
    Raise, // \raisebox: raised by `amount` em
};

enum class CancelKind : std::uint8_t { Up, Down, Cross, Strike, Not };

// Math styles: display, text, script, scriptscript.
enum class MathStyle : std::int8_t { Inherit = -1, Display = 0, Text = 1, Script = 2, ScriptScript = 3 };

struct Node;
using NodeList = std::vector<Node>;

// One column of an array: its alignment ('l', 'c' or 'r') and the rules before it ('|' solid,
// ':' dashed, in order); the rules after the last column are in ArrayLayout::trailingRules.
struct ArrayColumn {
    char align = 'c';
    std::string rulesBefore;
};

struct ArrayLayout {
    std::vector<ArrayColumn> columns; // empty: every column takes the kind's default
    std::string trailingRules;        // rules after the last column
    std::vector<float> rowGapAfter;   // extra space below each row in em (\\[1ex]), rows long
    std::vector<std::string> hlines;  // rules above each row and below the last: "-" \hline,
                                      // "." \hdashline, one character per rule (rows + 1 long)
    bool displayCells = false;        // cells in display style (aligned, gather, dcases ...)
    bool braceRight = false;          // rcases: the brace after the array
    float stretch = 1;                // \arraystretch: row spacing factor
    bool small = false;               // smallmatrix: script style, tight
};

struct Node {
    NodeKind kind = NodeKind::Symbol;
    AtomClass cls = AtomClass::Ord;
    char32_t codepoint = 0;
    std::u32string text;
    std::vector<NodeList> children;
    std::unique_ptr<NodeList> sub;
    std::unique_ptr<NodeList> sup;
    // Fenced: the delimiters (0 for none, TeX's "."); Fraction: the brackets of \binom.
    char32_t left = 0;
    char32_t right = 0;
    MathStyle style = MathStyle::Inherit; // Group, Fraction (\dfrac, \tfrac)
    bool rule = true;                     // Fraction: draw the bar (not for \binom); Framed: the frame
    bool italicLetter = false;            // Symbol: a math-italic letter (gets its italic correction)
    bool under = false;                   // WideMark, Accent: below the body
    bool poorBold = false;                // Group: \pmb and \boldsymbol's symbols, drawn twice a
                                          // hair apart
    bool starred = false;                 // Tag: \tag* (no parentheses)
    bool noBreak = false;                 // Space: \nobreak, a line may not break here
    Limits limits = Limits::Auto;
    // Space: mu; Fenced: the total size in em of \big and friends (0: grow); Accent: 1 for an
    // arrow stretched over the whole body (\overrightarrow); Adjust Raise: em; Rule: width in em
    float amount = 0;
    float height = 0, raise = 0; // Rule: em
    float sizeFactor = 0;        // Group: \tiny ... \Huge, relative to the size around (0: none)
    // Any node: its colour (\color, \textcolor) as 0xAARRGGBB, 0 for the colour around it.
    std::uint32_t color = 0;
    std::uint32_t background = 0; // Framed: \colorbox fill, 0 for none
    std::uint32_t frame = 0;      // Framed: the frame's colour, 0 for the colour around it
    TextFont font = TextFont::Roman;
    Adjustment adjust = Adjustment::Phantom;
    CancelKind cancel = CancelKind::Up;
    int rows = 0, cols = 0; // Array
    ArrayKind arrayKind = ArrayKind::Matrix;
    std::shared_ptr<const ArrayLayout> array; // Array: columns, rules and row spacing
};

struct ParseResult {
    NodeList nodes;
    std::string error; // empty when the input parsed
    bool ok() const { return error.empty(); }
};

// Longest input accepted, in characters; longer input is a failure rather than a slow layout.
inline constexpr std::size_t kMaxTexLength = 8000;

ParseResult parseTex(std::string_view utf8);

} // namespace quirn::texmath
