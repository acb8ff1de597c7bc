/*
 * Splits Wren source into tokens in one forward pass, ending with an Eof token. The main loop in
 * run() marks where a token starts, consumes one character and hands names, numbers and strings to
 * a reader method; each reader moves the shared position on and appends its result through add(),
 * which slices the text from the marked start. Errors go into the same stream, so scanning
 * continues after them. A stack of parenthesis counts lets a string pause for an interpolated
 * expression and resume at its closing parenthesis.
 */
#include "lexer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

namespace wrenc {
namespace {

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the character with isHex; anything else gives a meaningless number.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Writes one to four bytes by the size of the code point, six bits in each continuation byte.
// U+20AC falls in the three-byte range and becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

const std::unordered_map<std::string, Tok>& keywords() {
    static const std::unordered_map<std::string, Tok> k = {
        {"as", Tok::As},
        {"break", Tok::Break},
        {"continue", Tok::Continue},
        {"class", Tok::Class},
        {"construct", Tok::Construct},
        {"else", Tok::Else},
        {"false", Tok::False},
        {"for", Tok::For},
        {"foreign", Tok::Foreign},
        {"if", Tok::If},
        {"import", Tok::Import},
        {"in", Tok::In},
        {"is", Tok::Is},
        {"null", Tok::Null},
        {"return", Tok::Return},
        {"static", Tok::Static},
        {"super", Tok::Super},
        {"this", Tok::This},
        {"true", Tok::True},
        {"var", Tok::Var},
        {"while", Tok::While},
    };
    return k;
}

class Lexer {
public:
    explicit Lexer(const std::string& src) : src_(src) {}

    std::vector<Token> run() {
        if (src_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3; // a UTF-8 byte order mark
        // A "#!" first line that is not an attribute (a shebang) is skipped.
        if (src_.compare(pos_, 3, "#!/") == 0) {
            while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
        }
        while (true) {
            skipSpace();
            if (pos_ >= src_.size()) break;
            // Set after white space is skipped and before the character is consumed, so the token
            // text starts exactly at its first character.
            start_ = pos_;
            char c = src_[pos_++];
            switch (c) {
            case '(':
                // The count starts at 1 for the parenthesis of "%(", which gets no token of its
                // own. In "%(f(1))" it goes 1, 2, 1, 0, and the last step resumes the string
                // instead of adding a RightParen.
                if (!interp_.empty()) ++interp_.back();
                add(Tok::LeftParen);
                break;
            case ')':
                if (!interp_.empty() && --interp_.back() == 0) {
                    interp_.pop_back();
                    readString();
                    break;
                }
                add(Tok::RightParen);
                break;
            case '[':
                add(Tok::LeftBracket);
                break;
            case ']':
                add(Tok::RightBracket);
                break;
            case '{':
                add(Tok::LeftBrace);
                break;
            case '}':
                add(Tok::RightBrace);
                break;
            case ':':
                add(Tok::Colon);
                break;
            case ',':
                add(Tok::Comma);
                break;
            case '*':
                add(Tok::Star);
                break;
            case '%':
                add(Tok::Percent);
                break;
            case '#':
                add(Tok::Hash);
                break;
            case '^':
                add(Tok::Caret);
                break;
            case '+':
                add(Tok::Plus);
                break;
            case '-':
                add(Tok::Minus);
                break;
            case '~':
                add(Tok::Tilde);
                break;
            case '?':
                add(Tok::Question);
                break;
            case '|':
                add(match('|') ? Tok::PipePipe : Tok::Pipe);
                break;
            case '&':
                add(match('&') ? Tok::AmpAmp : Tok::Amp);
                break;
            case '=':
                add(match('=') ? Tok::EqEq : Tok::Eq);
                break;
            case '!':
                add(match('=') ? Tok::BangEq : Tok::Bang);
                break;
            case '.':
                if (match('.'))
                    add(match('.') ? Tok::DotDotDot : Tok::DotDot);
                else
                    add(Tok::Dot);
                break;
            case '/':
                if (match('/')) {
                    while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
                } else if (match('*')) {
                    blockComment();
                } else {
                    add(Tok::Slash);
                }
                break;
            case '<':
                if (match('<'))
                    add(Tok::LtLt);
                else
                    add(match('=') ? Tok::LtEq : Tok::Lt);
                break;
            case '>':
                if (match('>'))
                    add(Tok::GtGt);
                else
                    add(match('=') ? Tok::GtEq : Tok::Gt);
                break;
            case '\n':
                // Added before the counter moves, so a newline token carries the number of the
                // line it ends.
                add(Tok::Line);
                ++line_;
                break;
            case '"':
                // Two more quotes after the first open a raw string; an empty "" followed by
                // anything else goes to readString, which closes it at once.
                if (pos_ + 1 < src_.size() && src_[pos_] == '"' && src_[pos_ + 1] == '"') {
                    pos_ += 2;
                    readRawString();
                } else {
                    readString();
                }
                break;
            case '_':
                // At the end of the source src_[pos_] is the string's terminating null, so a lone
                // underscore there still becomes a Field.
                readName(src_[pos_] == '_' ? (++pos_, Tok::StaticField) : Tok::Field);
                break;
            default:
                if (isNameStart(c))
                    readName(Tok::Name);
                else if (isDigit(c))
                    readNumber();
                else
                    error(std::string("Invalid character '") + c + "'.");
            }
        }
        start_ = pos_;
        if (!interp_.empty()) error("Unterminated string interpolation.");
        // The end of a file that ends with a newline belongs to its last line.
        if (!out_.empty() && out_.back().type == Tok::Line) tokLine_ = out_.back().line;
        add(Tok::Eof);
        return std::move(out_);
    }

private:
    void skipSpace() {
        while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\r')) ++pos_;
    }
    bool match(char c) {
        if (pos_ < src_.size() && src_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Uses tokLine_ as a one-shot override of the line number and clears it again. The returned
    // reference lasts only until the next token is added, so callers fill in str or num at once.
    Token& add(Tok t) {
        Token tok;
        tok.type = t;
        tok.text = src_.substr(start_, pos_ - start_);
        tok.line = tokLine_ > 0 ? tokLine_ : line_;
        tokLine_ = 0;
        out_.push_back(std::move(tok));
        return out_.back();
    }
    void error(const std::string& msg) { add(Tok::Error).str = msg; }

    void blockComment() {
        int depth = 1;
        while (depth > 0) {
            if (pos_ >= src_.size()) {
                error("Unterminated block comment.");
                return;
            }
            if (src_[pos_] == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '*') {
                pos_ += 2;
                ++depth;
            } else if (src_[pos_] == '*' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
                pos_ += 2;
                --depth;
            } else {
                if (src_[pos_] == '\n') ++line_;
                ++pos_;
            }
        }
    }

    void readName(Tok type) {
        while (pos_ < src_.size() && (isNameStart(src_[pos_]) || isDigit(src_[pos_]))) ++pos_;
        std::string text = src_.substr(start_, pos_ - start_);
        // Only plain names are looked up, so "_class" stays a field although "class" is a keyword.
        if (type == Tok::Name) {
            auto it = keywords().find(text);
            if (it != keywords().end()) type = it->second;
        }
        add(type);
    }

    // The text Wren gives, with the size of its integer type on 64-bit hosts.
    static constexpr const char* kTooLarge = "Number literal was too large (8).";

    // The first digit is already consumed, so start_ points at it and pos_ just past it. Each path
    // either adds one Number token or reports one error and returns.
    void readNumber() {
        double value = 0;
        if (src_[start_] == '0' && pos_ < src_.size() && (src_[pos_] == 'x' || src_[pos_] == 'X')) {
            ++pos_;
            size_t digits = pos_;
            // A hexadecimal literal is a signed 64-bit integer first, so one beyond that range
            // is an error rather than a silently rounded number.
            uint64_t whole = 0;
            bool tooLarge = false;
            while (pos_ < src_.size() && isHex(src_[pos_])) {
                const uint64_t digit = uint64_t(hexValue(src_[pos_++]));
                // Checked before multiplying, so the bound itself cannot overflow.
                // 0x7FFFFFFFFFFFFFFF passes, while the last zero of 0x8000000000000000 fails. A
                // flag is set rather than returning here, so that the remaining digits are
                // consumed with the literal.
                if (whole > (uint64_t(INT64_MAX) - digit) / 16) tooLarge = true;
                whole = whole * 16 + digit;
            }
            if (digits == pos_) {
                error("Expect hex digits after '0x'.");
                return;
            }
            if (tooLarge) {
                error(kTooLarge);
                return;
            }
            value = double(int64_t(whole));
        } else {
            while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
            // A dot belongs to the number only when a digit follows, so "1..3" gives Number,
            // DotDot, Number and a method call on a literal keeps its dot.
            if (pos_ + 1 < src_.size() && src_[pos_] == '.' && isDigit(src_[pos_ + 1])) {
                ++pos_;
                while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
            }
            if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
                size_t save = pos_;
                ++pos_;
                if (pos_ < src_.size() && (src_[pos_] == '+' || src_[pos_] == '-')) ++pos_;
                if (pos_ < src_.size() && isDigit(src_[pos_])) {
                    while (pos_ < src_.size() && isDigit(src_[pos_])) ++pos_;
                } else {
                    // Steps back to the 'e', so the error covers the digits before it and the rest
                    // is read again as separate tokens: "1e+" gives an error for "1", then a name
                    // and a Plus.
                    pos_ = save;
                    error("Unterminated scientific notation.");
                    return;
                }
            }
            value = std::strtod(src_.substr(start_, pos_ - start_).c_str(), nullptr);
            // A decimal literal such as 1e999 overflows to infinity in strtod.
            if (std::isinf(value)) {
                error(kTooLarge);
                return;
            }
        }
        // Catches "12abc": the error covers "12", and "abc" follows as a name of its own.
        if (pos_ < src_.size() && isNameStart(src_[pos_])) {
            error("Invalid character in number literal.");
            return;
        }
        add(Tok::Number).num = value;
    }

    // Needs exactly the given number of digits; eight fill the 32 bits of out. On failure the
    // error token is already added, so the caller must return without adding a string token.
    bool readHexEscape(int digits, uint32_t& out, const char* what) {
        out = 0;
        for (int i = 0; i < digits; ++i) {
            if (pos_ >= src_.size() || !isHex(src_[pos_])) {
                error(std::string("Incomplete ") + what + " escape sequence.");
                return false;
            }
            out = out * 16 + hexValue(src_[pos_++]);
        }
        return true;
    }

    // Reads string text up to the closing quote or the next "%(". The opening quote (or the ')'
    // that closes an interpolated expression) has been consumed.
    void readString() {
        // Strings may span lines, so the starting line is saved here and put into tokLine_ before
        // each token that should report it.
        int startLine = line_;
        std::string value;
        while (true) {
            if (pos_ >= src_.size()) {
                tokLine_ = startLine;
                error("Unterminated string.");
                return;
            }
            char c = src_[pos_++];
            if (c == '"') break;
            if (c == '\n') ++line_;
            if (c == '%') {
                if (pos_ < src_.size() && src_[pos_] == '(') {
                    ++pos_;
                    // From here the main loop reads the expression until the matching ')' calls
                    // this method again. So "a %(b) c" gives Interpolation "a ", Name b and String
                    // " c".
                    interp_.push_back(1);
                    tokLine_ = startLine;
                    add(Tok::Interpolation).str = std::move(value);
                    return;
                }
                tokLine_ = startLine;
                error("Expect '(' after '%'.");
                return;
            }
            if (c != '\\') {
                value += c;
                continue;
            }
            // A backslash as the last character of the source loops back to the unterminated
            // string error.
            if (pos_ >= src_.size()) continue;
            char e = src_[pos_++];
            uint32_t cp = 0;
            switch (e) {
            case '"':
                value += '"';
                break;
            case '\\':
                value += '\\';
                break;
            case '%':
                value += '%';
                break;
            case '0':
                value += '\0';
                break;
            case 'a':
                value += '\a';
                break;
            case 'b':
                value += '\b';
                break;
            case 'e':
                value += '\33';
                break;
            case 'f':
                value += '\f';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'v':
                value += '\v';
                break;
            case 'x':
                if (!readHexEscape(2, cp, "byte")) return;
                value += char(cp);
                break;
            case 'u':
                if (!readHexEscape(4, cp, "Unicode")) return;
                appendUtf8(value, cp);
                break;
            case 'U':
                if (!readHexEscape(8, cp, "Unicode")) return;
                appendUtf8(value, cp);
                break;
            default:
                tokLine_ = line_;
                error(std::string("Invalid escape character '") + e + "'.");
                return;
            }
        }
        tokLine_ = startLine;
        add(Tok::String).str = std::move(value);
    }

    // """raw""" strings: no escapes, no interpolation; a first or last line holding only
    // white space is dropped, so the text can start and end on lines of its own.
    void readRawString() {
        int startLine = line_;
        size_t begin = pos_;
        while (true) {
            if (pos_ + 3 > src_.size()) {
                tokLine_ = startLine;
                error("Unterminated raw string.");
                return;
            }
            if (src_.compare(pos_, 3, "\"\"\"") == 0) break;
            if (src_[pos_] == '\n') ++line_;
            ++pos_;
        }
        std::string value = src_.substr(begin, pos_ - begin);
        pos_ += 3;
        auto blank = [](const std::string& s, size_t a, size_t b) {
            for (size_t i = a; i < b; ++i)
                if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r') return false;
            return true;
        };
        size_t firstNl = value.find('\n');
        // With the text "\n  hi\n  " this leaves "  hi\n  ", and the step for the last line leaves
        // "  hi". The last newline is searched for after this erase, so a single newline is not
        // used for both.
        if (firstNl != std::string::npos && blank(value, 0, firstNl)) value.erase(0, firstNl + 1);
        size_t lastNl = value.rfind('\n');
        if (lastNl != std::string::npos && blank(value, lastNl + 1, value.size())) {
            value.erase(lastNl);
            // With CRLF line ends the carriage return before the dropped newline would otherwise
            // stay at the end of the value.
            if (!value.empty() && value.back() == '\r') value.pop_back();
        }
        tokLine_ = startLine;
        add(Tok::String).str = std::move(value);
    }

    // Held by reference, so the source must outlive the lexer; tokenize() uses the lexer up within
    // one expression.
    const std::string& src_;
    size_t pos_ = 0;
    size_t start_ = 0;
    int line_ = 1;
    // Line for the next token only; 0 means use line_, which works because lines count from 1.
    int tokLine_ = 0;
    std::vector<int> interp_; // open-paren counts of the interpolations being lexed
    std::vector<Token> out_;
};

} // namespace

std::vector<Token> tokenize(const std::string& source) {
    return Lexer(source).run();
}

// Gives null for every other token, so callers must check before using the result as a string.
const char* tokenName(Tok t) {
    switch (t) {
    case Tok::Line:
        return "newline";
    case Tok::Eof:
        return "end of file";
    default:
        return nullptr;
    }
}

} // namespace wrenc
