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
    Group,        // braces, the rest of a list after \displaystyle, \overset (limits Above)
    Fraction,     // children: numerator, denominator
    Radical,      // children: body, and the index when there is one
    BigOperator,  // \sum, \int, \prod ... (codepoint)
    OperatorName, // \lim, \sin, \operatorname{...} drawn upright (text)
    Fenced,       // \left ... \right, sized delimiters, pmatrix, cases (children: the segments between
                  // \middle delimiters, which are in text)
    Accent,       // \hat, \vec ... over the body (codepoint is the combining mark)
    Overline,     // children: body
    Underline,    // children: body
    Array,        // matrix, cases, aligned: children are the cells, row by row
    Space,        // amount in mu (1/18 em)
    Text,         // \text{...} (text)
};

enum class Limits : std::uint8_t { Auto, Above, Side };
enum class ArrayKind : std::uint8_t { Matrix, Cases, Aligned };

// Math styles: display, text, script, scriptscript.
enum class MathStyle : std::int8_t { Inherit = -1, Display = 0, Text = 1, Script = 2, ScriptScript = 3 };

struct Node;
using NodeList = std::vector<Node>;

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
    bool rule = true;                     // Fraction: draw the bar (not for \binom)
    bool italicLetter = false;            // Symbol: a math-italic letter (gets its italic correction)
    Limits limits = Limits::Auto;
    // Space: mu; Fenced: the total size in em of \big and friends (0: grow); Accent: 1 for an
    // arrow stretched over the whole body (\overrightarrow)
    float amount = 0;
    int rows = 0, cols = 0; // Array
    ArrayKind arrayKind = ArrayKind::Matrix;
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
