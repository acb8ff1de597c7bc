// Recursive descent over the characters of the formula. Each command is looked up in one table
// (symbols, operators, spaces) or handled by name below (fractions, roots, environments ...).
// Nesting is bounded so that hostile input cannot exhaust the stack.
#include "texmath/tex_parser.h"

#include <unordered_map>

namespace quirn::texmath {
namespace {

constexpr int kMaxDepth = 60;

enum class Alphabet : std::uint8_t { Italic, Roman, Bold, Blackboard, Script };

struct SymbolInfo {
    char32_t cp;
    AtomClass cls;
};

struct BigOpInfo {
    char32_t cp;
    bool limitsInDisplay;
};

const std::unordered_map<std::string_view, SymbolInfo>& symbolTable() {
    using C = AtomClass;
    static const std::unordered_map<std::string_view, SymbolInfo> table = {
        // Greek, lower case in math italic, upper case upright as TeX sets them
        {"alpha", {0x1D6FC, C::Ord}},
        {"beta", {0x1D6FD, C::Ord}},
        {"gamma", {0x1D6FE, C::Ord}},
        {"delta", {0x1D6FF, C::Ord}},
        {"varepsilon", {0x1D700, C::Ord}},
        {"zeta", {0x1D701, C::Ord}},
        {"eta", {0x1D702, C::Ord}},
        {"theta", {0x1D703, C::Ord}},
        {"iota", {0x1D704, C::Ord}},
        {"kappa", {0x1D705, C::Ord}},
        {"lambda", {0x1D706, C::Ord}},
        {"mu", {0x1D707, C::Ord}},
        {"nu", {0x1D708, C::Ord}},
        {"xi", {0x1D709, C::Ord}},
        {"omicron", {0x1D70A, C::Ord}},
        {"pi", {0x1D70B, C::Ord}},
        {"rho", {0x1D70C, C::Ord}},
        {"varsigma", {0x1D70D, C::Ord}},
        {"sigma", {0x1D70E, C::Ord}},
        {"tau", {0x1D70F, C::Ord}},
        {"upsilon", {0x1D710, C::Ord}},
        {"varphi", {0x1D711, C::Ord}},
        {"chi", {0x1D712, C::Ord}},
        {"psi", {0x1D713, C::Ord}},
        {"omega", {0x1D714, C::Ord}},
        {"partial", {0x1D715, C::Ord}},
        {"epsilon", {0x1D716, C::Ord}},
        {"vartheta", {0x1D717, C::Ord}},
        {"phi", {0x1D719, C::Ord}},
        {"varrho", {0x1D71A, C::Ord}},
        {"varpi", {0x1D71B, C::Ord}},
        {"Gamma", {0x0393, C::Ord}},
        {"Delta", {0x0394, C::Ord}},
        {"Theta", {0x0398, C::Ord}},
        {"Lambda", {0x039B, C::Ord}},
        {"Xi", {0x039E, C::Ord}},
        {"Pi", {0x03A0, C::Ord}},
        {"Sigma", {0x03A3, C::Ord}},
        {"Upsilon", {0x03A5, C::Ord}},
        {"Phi", {0x03A6, C::Ord}},
        {"Psi", {0x03A8, C::Ord}},
        {"Omega", {0x03A9, C::Ord}},
        // binary operators
        {"times", {0x00D7, C::Bin}},
        {"div", {0x00F7, C::Bin}},
        {"pm", {0x00B1, C::Bin}},
        {"mp", {0x2213, C::Bin}},
        {"cdot", {0x22C5, C::Bin}},
        {"ast", {0x2217, C::Bin}},
        {"circ", {0x2218, C::Bin}},
        {"bullet", {0x2219, C::Bin}},
        {"cup", {0x222A, C::Bin}},
        {"cap", {0x2229, C::Bin}},
        {"setminus", {0x2216, C::Bin}},
        {"wedge", {0x2227, C::Bin}},
        {"land", {0x2227, C::Bin}},
        {"vee", {0x2228, C::Bin}},
        {"lor", {0x2228, C::Bin}},
        {"oplus", {0x2295, C::Bin}},
        {"otimes", {0x2297, C::Bin}},
        {"star", {0x22C6, C::Bin}},
        // relations and arrows
        {"le", {0x2264, C::Rel}},
        {"leq", {0x2264, C::Rel}},
        {"ge", {0x2265, C::Rel}},
        {"geq", {0x2265, C::Rel}},
        {"leqslant", {0x2A7D, C::Rel}},
        {"geqslant", {0x2A7E, C::Rel}},
        {"ne", {0x2260, C::Rel}},
        {"neq", {0x2260, C::Rel}},
        {"approx", {0x2248, C::Rel}},
        {"equiv", {0x2261, C::Rel}},
        {"sim", {0x223C, C::Rel}},
        {"simeq", {0x2243, C::Rel}},
        {"cong", {0x2245, C::Rel}},
        {"propto", {0x221D, C::Rel}},
        {"ll", {0x226A, C::Rel}},
        {"gg", {0x226B, C::Rel}},
        {"to", {0x2192, C::Rel}},
        {"rightarrow", {0x2192, C::Rel}},
        {"leftarrow", {0x2190, C::Rel}},
        {"gets", {0x2190, C::Rel}},
        {"leftrightarrow", {0x2194, C::Rel}},
        {"Rightarrow", {0x21D2, C::Rel}},
        {"Leftarrow", {0x21D0, C::Rel}},
        {"Leftrightarrow", {0x21D4, C::Rel}},
        {"longrightarrow", {0x27F6, C::Rel}},
        {"longleftarrow", {0x27F5, C::Rel}},
        {"implies", {0x27F9, C::Rel}},
        {"impliedby", {0x27F8, C::Rel}},
        {"iff", {0x27FA, C::Rel}},
        {"mapsto", {0x21A6, C::Rel}},
        {"uparrow", {0x2191, C::Rel}},
        {"downarrow", {0x2193, C::Rel}},
        {"rightleftharpoons", {0x21CC, C::Rel}},
        {"in", {0x2208, C::Rel}},
        {"notin", {0x2209, C::Rel}},
        {"ni", {0x220B, C::Rel}},
        {"subset", {0x2282, C::Rel}},
        {"supset", {0x2283, C::Rel}},
        {"subseteq", {0x2286, C::Rel}},
        {"supseteq", {0x2287, C::Rel}},
        {"perp", {0x27C2, C::Rel}},
        {"parallel", {0x2225, C::Rel}},
        {"mid", {0x2223, C::Rel}},
        {"colon", {0x003A, C::Punct}},
        // ordinary symbols
        {"infty", {0x221E, C::Ord}},
        {"nabla", {0x2207, C::Ord}},
        {"forall", {0x2200, C::Ord}},
        {"exists", {0x2203, C::Ord}},
        {"neg", {0x00AC, C::Ord}},
        {"lnot", {0x00AC, C::Ord}},
        {"emptyset", {0x2205, C::Ord}},
        {"varnothing", {0x2205, C::Ord}},
        {"angle", {0x2220, C::Ord}},
        {"triangle", {0x25B3, C::Ord}},
        {"degree", {0x00B0, C::Ord}},
        {"prime", {0x2032, C::Ord}},
        {"hbar", {0x210F, C::Ord}},
        {"ell", {0x2113, C::Ord}},
        {"Re", {0x211C, C::Ord}},
        {"Im", {0x2111, C::Ord}},
        {"aleph", {0x2135, C::Ord}},
        {"top", {0x22A4, C::Ord}},
        {"bot", {0x22A5, C::Ord}},
        {"therefore", {0x2234, C::Rel}},
        {"because", {0x2235, C::Rel}},
        {"ldots", {0x2026, C::Inner}},
        {"dots", {0x2026, C::Inner}},
        {"cdots", {0x22EF, C::Inner}},
        {"vdots", {0x22EE, C::Ord}},
        {"ddots", {0x22F1, C::Inner}},
        {"%", {'%', C::Ord}},
        {"$", {'$', C::Ord}},
        {"&", {'&', C::Ord}},
        {"#", {'#', C::Ord}},
        {"_", {'_', C::Ord}},
        {"vert", {'|', C::Ord}},
        {"|", {0x2016, C::Ord}},
        {"Vert", {0x2016, C::Ord}},
        // delimiters
        {"{", {'{', C::Open}},
        {"}", {'}', C::Close}},
        {"lbrace", {'{', C::Open}},
        {"rbrace", {'}', C::Close}},
        {"langle", {0x27E8, C::Open}},
        {"rangle", {0x27E9, C::Close}},
        {"lfloor", {0x230A, C::Open}},
        {"rfloor", {0x230B, C::Close}},
        {"lceil", {0x2308, C::Open}},
        {"rceil", {0x2309, C::Close}},
        {"lvert", {'|', C::Open}},
        {"rvert", {'|', C::Close}},
        {"lVert", {0x2016, C::Open}},
        {"rVert", {0x2016, C::Close}},
        {"lbrack", {'[', C::Open}},
        {"rbrack", {']', C::Close}},
    };
    return table;
}

const std::unordered_map<std::string_view, BigOpInfo>& bigOpTable() {
    static const std::unordered_map<std::string_view, BigOpInfo> table = {
        {"sum", {0x2211, true}},    {"prod", {0x220F, true}},   {"coprod", {0x2210, true}},
        {"bigcup", {0x22C3, true}}, {"bigcap", {0x22C2, true}}, {"bigoplus", {0x2A01, true}},
        {"int", {0x222B, false}},   {"iint", {0x222C, false}},  {"iiint", {0x222D, false}},
        {"oint", {0x222E, false}},
    };
    return table;
}

// Upright operator names; true when they take limits above and below in display style.
const std::unordered_map<std::string_view, bool>& operatorNameTable() {
    static const std::unordered_map<std::string_view, bool> table = {
        {"lim", true},     {"max", true},   {"min", true},    {"sup", true},    {"inf", true},     {"det", true},
        {"gcd", true},     {"Pr", true},    {"limsup", true}, {"liminf", true}, {"sin", false},    {"cos", false},
        {"tan", false},    {"cot", false},  {"sec", false},   {"csc", false},   {"arcsin", false}, {"arccos", false},
        {"arctan", false}, {"sinh", false}, {"cosh", false},  {"tanh", false},  {"log", false},    {"ln", false},
        {"lg", false},     {"exp", false},  {"deg", false},   {"dim", false},   {"ker", false},    {"arg", false},
        {"hom", false},    {"mod", false},
    };
    return table;
}

const std::unordered_map<std::string_view, float>& spaceTable() {
    static const std::unordered_map<std::string_view, float> table = {
        {",", 3},          {"thinspace", 3}, {":", 4},
        {">", 4},          {"medspace", 4},  {";", 5},
        {"thickspace", 5}, {"!", -3},        {"negthinspace", -3},
        {"quad", 18},      {"qquad", 36},    {" ", 6},
        {"enspace", 9},
    };
    return table;
}

const std::unordered_map<std::string_view, char32_t>& accentTable() {
    static const std::unordered_map<std::string_view, char32_t> table = {
        {"hat", 0x0302},   {"widehat", 0x0302},   {"vec", 0x20D7},   {"bar", 0x0304},
        {"tilde", 0x0303}, {"widetilde", 0x0303}, {"dot", 0x0307},   {"ddot", 0x0308},
        {"check", 0x030C}, {"acute", 0x0301},     {"grave", 0x0300}, {"breve", 0x0306},
    };
    return table;
}

// Delimiter sizes of \big, \Big, \bigg, \Bigg in em.
const std::unordered_map<std::string_view, std::pair<float, AtomClass>>& bigDelimiterTable() {
    using C = AtomClass;
    static const std::unordered_map<std::string_view, std::pair<float, AtomClass>> table = {
        {"big", {1.2f, C::Ord}},     {"Big", {1.62f, C::Ord}},     {"bigg", {2.16f, C::Ord}},
        {"Bigg", {2.7f, C::Ord}},    {"bigl", {1.2f, C::Open}},    {"Bigl", {1.62f, C::Open}},
        {"biggl", {2.16f, C::Open}}, {"Biggl", {2.7f, C::Open}},   {"bigr", {1.2f, C::Close}},
        {"Bigr", {1.62f, C::Close}}, {"biggr", {2.16f, C::Close}}, {"Biggr", {2.7f, C::Close}},
        {"bigm", {1.2f, C::Rel}},    {"Bigm", {1.62f, C::Rel}},
    };
    return table;
}

bool isLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char32_t mapToAlphabet(char32_t c, Alphabet a, bool& italic) {
    italic = false;
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    const bool digit = c >= '0' && c <= '9';
    switch (a) {
    case Alphabet::Italic:
        if (c == 'h') {
            italic = true;
            return 0x210E;
        }
        if (upper || lower) italic = true;
        if (upper) return 0x1D434 + (c - 'A');
        if (lower) return 0x1D44E + (c - 'a');
        return c;
    case Alphabet::Bold:
        if (upper) return 0x1D400 + (c - 'A');
        if (lower) return 0x1D41A + (c - 'a');
        if (digit) return 0x1D7CE + (c - '0');
        return c;
    case Alphabet::Blackboard:
        if (upper) {
            switch (c) {
            case 'C':
                return 0x2102;
            case 'H':
                return 0x210D;
            case 'N':
                return 0x2115;
            case 'P':
                return 0x2119;
            case 'Q':
                return 0x211A;
            case 'R':
                return 0x211D;
            case 'Z':
                return 0x2124;
            default:
                return 0x1D538 + (c - 'A');
            }
        }
        if (lower) return 0x1D552 + (c - 'a');
        if (digit) return 0x1D7D8 + (c - '0');
        return c;
    case Alphabet::Script:
        // The letters Unicode placed early in Letterlike Symbols leave holes in the block.
        switch (c) {
        case 'B':
            return 0x212C;
        case 'E':
            return 0x2130;
        case 'F':
            return 0x2131;
        case 'H':
            return 0x210B;
        case 'I':
            return 0x2110;
        case 'L':
            return 0x2112;
        case 'M':
            return 0x2133;
        case 'R':
            return 0x211B;
        case 'e':
            return 0x212F;
        case 'g':
            return 0x210A;
        case 'o':
            return 0x2134;
        default:
            break;
        }
        if (upper) return 0x1D49C + (c - 'A');
        if (lower) return 0x1D4B6 + (c - 'a');
        return c;
    case Alphabet::Roman:
        return c;
    }
    return c;
}

AtomClass classOfChar(char32_t c) {
    switch (c) {
    case '+':
    case '-':
    case '*':
    case 0x00D7:
    case 0x00F7:
    case 0x00B1:
    case 0x2212:
    case 0x22C5:
        return AtomClass::Bin;
    case '=':
    case '<':
    case '>':
    case ':':
    case 0x2264:
    case 0x2265:
    case 0x2260:
    case 0x2248:
    case 0x2192:
    case 0x2261:
        return AtomClass::Rel;
    case ',':
    case ';':
        return AtomClass::Punct;
    case '(':
    case '[':
        return AtomClass::Open;
    case ')':
    case ']':
    case '!':
    case '?':
        return AtomClass::Close;
    default:
        return AtomClass::Ord;
    }
}

bool decodeUtf8(std::string_view in, std::u32string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const auto b = static_cast<unsigned char>(in[i]);
        int len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else {
            return false;
        }
        if (i + len > in.size()) return false;
        for (int k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
        out.push_back(cp);
        i += len;
    }
    return true;
}

std::string toUtf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct ParseFailure {
    std::string message;
};

// What ended a list.
enum class End : std::uint8_t { Input, Brace, Bracket, Right, Middle, Ampersand, RowBreak, EndEnv };

// Which ends a list may have; any other is a failure.
enum class Context : std::uint8_t { Top, Brace, Bracket, LeftRight, Cell };

class Parser {
public:
    explicit Parser(std::u32string text) : s_(std::move(text)) {}

    NodeList parseTop() {
        End end{};
        NodeList nodes = parseList(Context::Top, end);
        return nodes;
    }

private:
    [[noreturn]] static void fail(std::string message) { throw ParseFailure{std::move(message)}; }

    bool atEnd() const { return pos_ >= s_.size(); }

    void skipSpaces() {
        while (!atEnd()) {
            const char32_t c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (c == '%') { // a comment runs to the end of the line
                while (!atEnd() && s_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    // Reads the command name after a backslash (the backslash already consumed).
    std::string readCommandName() {
        if (atEnd()) fail("a lone backslash at the end");
        std::u32string name;
        if (isLetter(s_[pos_])) {
            while (!atEnd() && isLetter(s_[pos_])) name += s_[pos_++];
        } else {
            name += s_[pos_++];
        }
        return toUtf8(name);
    }

    // Peeks at a command name at the current position without consuming it.
    std::string peekCommand() {
        const std::size_t save = pos_;
        std::string name;
        if (!atEnd() && s_[pos_] == '\\') {
            ++pos_;
            if (!atEnd()) name = readCommandName();
        }
        pos_ = save;
        return name;
    }

    struct DepthGuard {
        explicit DepthGuard(int& d) : depth(d) {
            if (++depth > kMaxDepth) fail("the formula is nested too deeply");
        }
        ~DepthGuard() { --depth; }
        int& depth;
    };

    NodeList parseList(Context ctx, End& end) {
        DepthGuard guard(depth_);
        NodeList list;
        for (;;) {
            skipSpaces();
            if (atEnd()) {
                switch (ctx) {
                case Context::Top:
                    end = End::Input;
                    return list;
                case Context::Brace:
                    fail("missing closing brace");
                case Context::Bracket:
                    fail("missing closing bracket ]");
                case Context::LeftRight:
                    fail("\\left without matching \\right");
                case Context::Cell:
                    fail("missing \\end of the environment");
                }
            }
            const char32_t c = s_[pos_];
            if (c == '}') {
                if (ctx != Context::Brace) fail("unexpected closing brace");
                ++pos_;
                end = End::Brace;
                return list;
            }
            if (c == ']' && ctx == Context::Bracket) {
                ++pos_;
                end = End::Bracket;
                return list;
            }
            if (c == '&') {
                if (ctx != Context::Cell) fail("& outside an environment");
                ++pos_;
                end = End::Ampersand;
                return list;
            }
            if (c == '^' || c == '_') {
                ++pos_;
                attachScript(list, c == '^');
                continue;
            }
            if (c == '\'') {
                attachPrimes(list);
                continue;
            }
            if (c == '\\') {
                const std::string name = peekCommand();
                if (name == "\\") {
                    if (ctx != Context::Cell) fail("line break \\\\ outside an environment");
                    pos_ += 2;
                    skipOptionalLength();
                    end = End::RowBreak;
                    return list;
                }
                if (name == "right") {
                    if (ctx != Context::LeftRight) fail("\\right without matching \\left");
                    pos_ += 6;
                    end = End::Right;
                    return list;
                }
                if (name == "middle") {
                    if (ctx != Context::LeftRight) fail("\\middle outside \\left ... \\right");
                    pos_ += 7;
                    end = End::Middle;
                    return list;
                }
                if (name == "end") {
                    if (ctx != Context::Cell) fail("\\end without matching \\begin");
                    pos_ += 4;
                    end = End::EndEnv;
                    return list;
                }
                if (name == "displaystyle" || name == "textstyle" || name == "scriptstyle" ||
                    name == "scriptscriptstyle") {
                    pos_ += 1 + name.size();
                    Node group;
                    group.kind = NodeKind::Group;
                    group.style = name == "displaystyle"  ? MathStyle::Display
                                  : name == "textstyle"   ? MathStyle::Text
                                  : name == "scriptstyle" ? MathStyle::Script
                                                          : MathStyle::ScriptScript;
                    // The style runs to the end of the enclosing list.
                    group.children.push_back(parseList(ctx, end));
                    list.push_back(std::move(group));
                    return list;
                }
                if (name == "limits" || name == "nolimits") {
                    pos_ += 1 + name.size();
                    if (list.empty() ||
                        (list.back().kind != NodeKind::BigOperator && list.back().kind != NodeKind::OperatorName))
                        fail("\\" + name + " must follow an operator");
                    list.back().limits = name == "limits" ? Limits::Above : Limits::Side;
                    continue;
                }
            }
            list.push_back(parseAtom());
        }
    }

    void skipOptionalLength() {
        // "\\[4pt]" asks for extra space between rows; the extra is not honoured, only read.
        skipSpaces();
        if (!atEnd() && s_[pos_] == '[') {
            while (!atEnd() && s_[pos_] != ']') ++pos_;
            if (atEnd()) fail("missing closing bracket ]");
            ++pos_;
        }
    }

    void attachScript(NodeList& list, bool superscript) {
        if (list.empty() || list.back().kind == NodeKind::Space) {
            Node empty;
            empty.kind = NodeKind::Group;
            empty.children.emplace_back();
            list.push_back(std::move(empty));
        }
        Node& base = list.back();
        auto& slot = superscript ? base.sup : base.sub;
        if (slot) fail(superscript ? "double superscript" : "double subscript");
        slot = std::make_unique<NodeList>(parseArgument(superscript ? "^" : "_"));
    }

    // Unicode math fonts draw the prime already raised, so f' is f followed by the prime at the
    // same size (not a tiny superscript); a following ^ attaches to both, as in f'^2.
    void attachPrimes(NodeList& list) {
        if (list.empty() || list.back().kind == NodeKind::Space) {
            Node empty;
            empty.kind = NodeKind::Group;
            empty.children.emplace_back();
            list.push_back(std::move(empty));
        }
        if (list.back().sup) fail("double superscript");
        Node group;
        group.kind = NodeKind::Group;
        group.children.emplace_back();
        group.children[0].push_back(std::move(list.back()));
        while (!atEnd() && s_[pos_] == '\'') {
            ++pos_;
            group.children[0].push_back(symbol(0x2032, AtomClass::Ord));
        }
        list.back() = std::move(group);
    }

    // One argument: a braced group or a single token.
    NodeList parseArgument(const std::string& owner) {
        DepthGuard guard(depth_);
        skipSpaces();
        if (atEnd()) fail("missing argument for " + owner);
        const char32_t c = s_[pos_];
        if (c == '{') {
            ++pos_;
            End end{};
            return parseList(Context::Brace, end);
        }
        if (c == '}' || c == '&' || c == '^' || c == '_' || c == '$' || c == '#') fail("missing argument for " + owner);
        if (c == '\\') {
            const std::string name = peekCommand();
            if (name == "right" || name == "end" || name == "\\") fail("missing argument for " + owner);
        }
        NodeList one;
        one.push_back(parseAtom());
        return one;
    }

    Node symbol(char32_t cp, AtomClass cls) {
        Node n;
        n.codepoint = cp;
        n.cls = cls;
        return n;
    }

    Node parseAtom() {
        DepthGuard guard(depth_);
        const char32_t c = s_[pos_];
        if (c == '{') {
            ++pos_;
            End end{};
            Node g;
            g.kind = NodeKind::Group;
            g.children.push_back(parseList(Context::Brace, end));
            return g;
        }
        if (c == '\\') {
            ++pos_;
            return parseCommand(readCommandName());
        }
        if (c == '$') fail("unexpected $ inside a formula");
        if (c == '#') fail("unexpected # in a formula");
        if (c < 0x20 || c == 0x7F) fail("a control character in the formula");
        ++pos_;
        if (c == '~') {
            Node sp;
            sp.kind = NodeKind::Space;
            sp.amount = 6;
            return sp;
        }
        if (c == '-') return symbol(0x2212, AtomClass::Bin);
        if (c == '*') return symbol(0x2217, AtomClass::Bin);
        bool italic = false;
        Node n = symbol(mapToAlphabet(c, alphabet_, italic), classOfChar(c));
        n.italicLetter = italic;
        return n;
    }

    std::u32string readTextArgument(const std::string& owner) {
        skipSpaces();
        if (atEnd() || s_[pos_] != '{') {
            if (atEnd() || s_[pos_] == '}' || s_[pos_] == '\\') fail("missing argument for \\" + owner);
            return std::u32string(1, s_[pos_++]);
        }
        ++pos_;
        std::u32string text;
        int braces = 0;
        for (;;) {
            if (atEnd()) fail("missing closing brace");
            const char32_t c = s_[pos_++];
            if (c == '{') {
                ++braces;
            } else if (c == '}') {
                if (braces == 0) break;
                --braces;
            } else if (c == '\\') {
                if (atEnd()) fail("missing closing brace");
                const char32_t e = s_[pos_];
                if (e == '{' || e == '}' || e == '%' || e == '$' || e == '&' || e == '#' || e == '_' || e == ' ' ||
                    e == '\\') {
                    ++pos_;
                    text += e == '\\' ? U' ' : e;
                } else {
                    const std::string name = readCommandName();
                    if (name == "quad")
                        text += U"\u2003";
                    else if (name == "," || name == ";")
                        text += U"\u2009";
                    else
                        fail("unknown command \\" + name + " in \\" + owner);
                }
            } else if (c == '\n' || c == '\r' || c == '\t') {
                text += U' ';
            } else if (c == '~') {
                text += U'\u00A0';
            } else if (c == '$') {
                fail("math inside \\" + owner + " is not supported");
            } else {
                if (c < 0x20) fail("a control character in the formula");
                text += c;
            }
        }
        return text;
    }

    char32_t parseDelimiter(const std::string& owner) {
        skipSpaces();
        if (atEnd()) fail("missing delimiter after \\" + owner);
        const char32_t c = s_[pos_];
        switch (c) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '|':
        case '/':
        case '<':
        case '>':
            ++pos_;
            return c == '<' ? 0x27E8 : c == '>' ? 0x27E9 : c;
        case '.':
            ++pos_;
            return 0;
        case '\\': {
            ++pos_;
            const std::string name = readCommandName();
            if (name == "backslash") return '\\';
            if (name == "uparrow" || name == "downarrow" || name == "Uparrow" || name == "Downarrow")
                return name == "uparrow" ? 0x2191 : name == "downarrow" ? 0x2193 : name == "Uparrow" ? 0x21D1 : 0x21D3;
            const auto& table = symbolTable();
            const auto it = table.find(name);
            if (it != table.end() && (it->second.cls == AtomClass::Open || it->second.cls == AtomClass::Close ||
                                      it->second.cp == '|' || it->second.cp == 0x2016))
                return it->second.cp;
            fail("\\" + name + " is not a delimiter");
        }
        default:
            fail("missing delimiter after \\" + owner);
        }
    }

    Node parseCommand(const std::string& name) {
        if (const auto it = symbolTable().find(name); it != symbolTable().end()) {
            Node n = symbol(it->second.cp, it->second.cls);
            n.italicLetter = it->second.cp >= 0x1D6FC && it->second.cp <= 0x1D71B;
            return n;
        }
        if (const auto it = spaceTable().find(name); it != spaceTable().end()) {
            Node n;
            n.kind = NodeKind::Space;
            n.amount = it->second;
            return n;
        }
        if (const auto it = bigOpTable().find(name); it != bigOpTable().end()) {
            Node n;
            n.kind = NodeKind::BigOperator;
            n.cls = AtomClass::Op;
            n.codepoint = it->second.cp;
            n.limits = it->second.limitsInDisplay ? Limits::Auto : Limits::Side;
            return n;
        }
        if (const auto it = operatorNameTable().find(name); it != operatorNameTable().end()) {
            Node n;
            n.kind = NodeKind::OperatorName;
            n.cls = AtomClass::Op;
            n.text.assign(name.begin(), name.end());
            n.limits = it->second ? Limits::Auto : Limits::Side;
            return n;
        }
        if (name == "overrightarrow" || name == "overleftarrow" || name == "overleftrightarrow") {
            Node n;
            n.kind = NodeKind::Accent;
            n.codepoint = name == "overrightarrow" ? 0x2192 : name == "overleftarrow" ? 0x2190 : 0x2194;
            n.amount = 1; // stretched over the whole body
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (const auto it = accentTable().find(name); it != accentTable().end()) {
            Node n;
            n.kind = NodeKind::Accent;
            n.codepoint = it->second;
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (const auto it = bigDelimiterTable().find(name); it != bigDelimiterTable().end()) {
            Node n;
            n.kind = NodeKind::Fenced;
            n.cls = it->second.second;
            n.amount = it->second.first;
            n.left = parseDelimiter(name);
            n.children.emplace_back();
            return n;
        }
        if (name == "not") return negated();
        if (name == "bmod") {
            Node n;
            n.kind = NodeKind::OperatorName;
            n.cls = AtomClass::Bin;
            n.text = U"mod";
            return n;
        }
        if (name == "pmod") { // a (mod n) set off from what precedes it
            Node g;
            g.kind = NodeKind::Group;
            g.children.emplace_back();
            NodeList& l = g.children[0];
            Node gap;
            gap.kind = NodeKind::Space;
            gap.amount = 18;
            l.push_back(std::move(gap));
            l.push_back(symbol('(', AtomClass::Open));
            Node mod;
            mod.kind = NodeKind::OperatorName;
            mod.text = U"mod";
            l.push_back(std::move(mod));
            Node thin;
            thin.kind = NodeKind::Space;
            thin.amount = 6;
            l.push_back(std::move(thin));
            Node arg;
            arg.kind = NodeKind::Group;
            arg.children.push_back(parseArgument("\\pmod"));
            l.push_back(std::move(arg));
            l.push_back(symbol(')', AtomClass::Close));
            return g;
        }
        if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac" || name == "binom" ||
            name == "dbinom" || name == "tbinom") {
            Node n;
            n.kind = NodeKind::Fraction;
            n.cls = AtomClass::Inner;
            n.style = name[0] == 'd' || name[0] == 'c' ? MathStyle::Display
                      : name[0] == 't'                 ? MathStyle::Text
                                                       : MathStyle::Inherit;
            if (name.ends_with("binom")) {
                n.rule = false;
                n.left = '(';
                n.right = ')';
            }
            n.children.push_back(parseArgument("\\" + name));
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (name == "sqrt") {
            Node n;
            n.kind = NodeKind::Radical;
            skipSpaces();
            NodeList index;
            bool hasIndex = false;
            if (!atEnd() && s_[pos_] == '[') {
                ++pos_;
                End end{};
                index = parseList(Context::Bracket, end);
                hasIndex = true;
            }
            n.children.push_back(parseArgument("\\sqrt"));
            if (hasIndex) n.children.push_back(std::move(index));
            return n;
        }
        if (name == "left") {
            Node n;
            n.kind = NodeKind::Fenced;
            n.cls = AtomClass::Inner;
            n.left = parseDelimiter("left");
            // Segments between \middle delimiters are children; the delimiters go in text.
            for (;;) {
                End end{};
                n.children.push_back(parseList(Context::LeftRight, end));
                if (end == End::Right) break;
                n.text.push_back(parseDelimiter("middle"));
            }
            n.right = parseDelimiter("right");
            return n;
        }
        if (name == "overline" || name == "underline") {
            Node n;
            n.kind = name == "overline" ? NodeKind::Overline : NodeKind::Underline;
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (name == "text" || name == "textrm" || name == "mbox" || name == "textnormal" || name == "textit" ||
            name == "textbf") {
            Node n;
            n.kind = NodeKind::Text;
            n.text = readTextArgument(name);
            return n;
        }
        if (name == "operatorname") {
            Node n;
            n.kind = NodeKind::OperatorName;
            n.cls = AtomClass::Op;
            n.limits = Limits::Side;
            n.text = readTextArgument(name);
            return n;
        }
        if (name == "overset" || name == "underset" || name == "stackrel") {
            Node n;
            n.kind = NodeKind::Group;
            n.limits = Limits::Above;
            NodeList mark = parseArgument("\\" + name);
            n.children.push_back(parseArgument("\\" + name));
            const NodeList& base = n.children[0];
            // The result binds like its base: a relation stays a relation, an operator an operator.
            const bool single = base.size() == 1 && !base[0].sub && !base[0].sup;
            n.cls = name == "stackrel" ? AtomClass::Rel : single ? base[0].cls : AtomClass::Ord;
            (name == "underset" ? n.sub : n.sup) = std::make_unique<NodeList>(std::move(mark));
            return n;
        }
        if (name == "mathrm" || name == "mathbf" || name == "mathit" || name == "mathbb" || name == "boldsymbol" ||
            name == "mathsf" || name == "mathnormal" || name == "mathcal" || name == "mathscr") {
            const Alphabet saved = alphabet_;
            alphabet_ = name == "mathrm" || name == "mathsf"       ? Alphabet::Roman
                        : name == "mathbf" || name == "boldsymbol" ? Alphabet::Bold
                        : name == "mathbb"                         ? Alphabet::Blackboard
                        : name == "mathcal" || name == "mathscr"   ? Alphabet::Script
                                                                   : Alphabet::Italic;
            Node n;
            n.kind = NodeKind::Group;
            n.children.push_back(parseArgument("\\" + name));
            alphabet_ = saved;
            return n;
        }
        if (name == "mathop" || name == "mathbin" || name == "mathrel" || name == "mathord" || name == "mathopen" ||
            name == "mathclose" || name == "mathpunct") {
            Node n;
            n.kind = NodeKind::Group;
            n.cls = name == "mathop"      ? AtomClass::Op
                    : name == "mathbin"   ? AtomClass::Bin
                    : name == "mathrel"   ? AtomClass::Rel
                    : name == "mathopen"  ? AtomClass::Open
                    : name == "mathclose" ? AtomClass::Close
                    : name == "mathpunct" ? AtomClass::Punct
                                          : AtomClass::Ord;
            n.children.push_back(parseArgument("\\" + name));
            return n;
        }
        if (name == "begin") return parseEnvironment();
        if (name == "\\" || name == "right" || name == "end") fail("unexpected \\" + name);
        fail("unknown command \\" + name);
    }

    // \not before a relation: the negated relation where Unicode has one.
    Node negated() {
        skipSpaces();
        if (atEnd()) fail("missing relation after \\not");
        char32_t base = 0;
        if (s_[pos_] == '\\') {
            const std::size_t save = pos_;
            ++pos_;
            const std::string name = readCommandName();
            const auto it = symbolTable().find(name);
            if (it == symbolTable().end()) {
                pos_ = save;
                fail("\\not must come before a relation");
            }
            base = it->second.cp;
        } else {
            base = s_[pos_++];
        }
        static const std::pair<char32_t, char32_t> pairs[] = {
            {'=', 0x2260},    {'<', 0x226E},    {'>', 0x226F},    {0x2264, 0x2270}, {0x2265, 0x2271}, {0x2208, 0x2209},
            {0x2261, 0x2262}, {0x2282, 0x2284}, {0x2283, 0x2285}, {0x2286, 0x2288}, {0x2287, 0x2289}, {0x223C, 0x2241},
            {0x2248, 0x2249}, {0x2245, 0x2247}, {0x2223, 0x2224}, {0x2225, 0x2226}, {0x220B, 0x220C},
        };
        for (const auto& [plain, slashed] : pairs)
            if (plain == base) return symbol(slashed, AtomClass::Rel);
        fail("\\not must come before a relation");
    }

    std::string readEnvironmentName(const std::string& owner) {
        skipSpaces();
        if (atEnd() || s_[pos_] != '{') fail("missing environment name after \\" + owner);
        ++pos_;
        std::u32string name;
        while (!atEnd() && s_[pos_] != '}') {
            if (name.size() > 32) fail("environment name too long");
            name += s_[pos_++];
        }
        if (atEnd()) fail("missing closing brace");
        ++pos_;
        return toUtf8(name);
    }

    Node parseEnvironment() {
        const std::string env = readEnvironmentName("begin");
        Node array;
        array.kind = NodeKind::Array;
        char32_t left = 0, right = 0;
        if (env == "matrix" || env == "smallmatrix") {
        } else if (env == "pmatrix") {
            left = '(';
            right = ')';
        } else if (env == "bmatrix") {
            left = '[';
            right = ']';
        } else if (env == "Bmatrix") {
            left = '{';
            right = '}';
        } else if (env == "vmatrix") {
            left = right = '|';
        } else if (env == "Vmatrix") {
            left = right = 0x2016;
        } else if (env == "cases") {
            array.arrayKind = ArrayKind::Cases;
            left = '{';
        } else if (env == "aligned" || env == "align" || env == "align*" || env == "gathered" || env == "eqnarray" ||
                   env == "eqnarray*") {
            array.arrayKind = ArrayKind::Aligned;
        } else {
            fail("unknown environment " + env);
        }
        std::vector<NodeList> row;
        int rows = 0, cols = 0;
        std::vector<std::vector<NodeList>> grid;
        for (;;) {
            End end{};
            NodeList cell = parseList(Context::Cell, end);
            row.push_back(std::move(cell));
            if (end == End::Ampersand) continue;
            const bool lastRow = end == End::EndEnv;
            // A trailing \\ before \end makes no extra row.
            if (!(lastRow && row.size() == 1 && row[0].empty() && !grid.empty())) grid.push_back(std::move(row));
            row.clear();
            if (lastRow) break;
        }
        const std::string closing = readEnvironmentName("end");
        if (closing != env) fail("\\end{" + closing + "} does not match \\begin{" + env + "}");
        rows = static_cast<int>(grid.size());
        for (const auto& r : grid) cols = std::max(cols, static_cast<int>(r.size()));
        if (static_cast<long>(rows) * cols > 4096) fail("the environment is too large");
        array.rows = rows;
        array.cols = cols;
        for (auto& r : grid) {
            r.resize(cols);
            for (auto& c : r) array.children.push_back(std::move(c));
        }
        if (left == 0 && right == 0) return array;
        Node fenced;
        fenced.kind = NodeKind::Fenced;
        fenced.cls = AtomClass::Inner;
        fenced.left = left;
        fenced.right = right;
        fenced.children.emplace_back();
        fenced.children[0].push_back(std::move(array));
        return fenced;
    }

    std::u32string s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    Alphabet alphabet_ = Alphabet::Italic;
};

bool onlySpaces(std::u32string_view s) {
    for (char32_t c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

} // namespace

ParseResult parseTex(std::string_view utf8) {
    ParseResult result;
    std::u32string text;
    if (!decodeUtf8(utf8, text)) {
        result.error = "the formula is not valid UTF-8";
        return result;
    }
    if (onlySpaces(text)) {
        result.error = "empty formula";
        return result;
    }
    if (text.size() > kMaxTexLength) {
        result.error = "the formula is too long";
        return result;
    }
    try {
        Parser parser(std::move(text));
        result.nodes = parser.parseTop();
        if (result.nodes.empty()) result.error = "empty formula";
    } catch (const ParseFailure& f) {
        result.nodes.clear();
        result.error = f.message;
    }
    return result;
}

} // namespace quirn::texmath
