// Lexer of Wren 0.4.0 source text.
//
// The whole file is turned into tokens up front: the parser needs a token of lookahead past
// newlines (a '.' on the next line continues a call chain, an 'else' on the next line continues
// an 'if'), which is trivial over a vector. String interpolation is lexed here too: the text
// before each "%(" becomes an Interpolation token, the expression inside is lexed as ordinary
// tokens, and the text after its closing ')' continues the string.
#pragma once

#include <string>
#include <vector>

namespace wrenc {

enum class Tok {
    LeftParen,
    RightParen,
    LeftBracket,
    RightBracket,
    LeftBrace,
    RightBrace,
    Colon,
    Dot,
    DotDot,
    DotDotDot,
    Comma,
    Star,
    Slash,
    Percent,
    Hash,
    Plus,
    Minus,
    LtLt,
    GtGt,
    Pipe,
    PipePipe,
    Caret,
    Amp,
    AmpAmp,
    Bang,
    Tilde,
    Question,
    Eq,
    Lt,
    Gt,
    LtEq,
    GtEq,
    EqEq,
    BangEq,
    As,
    Break,
    Continue,
    Class,
    Construct,
    Else,
    False,
    For,
    Foreign,
    If,
    Import,
    In,
    Is,
    Null,
    Return,
    Static,
    Super,
    This,
    True,
    Var,
    While,
    Field,
    StaticField,
    Name,
    Number,
    String,
    Interpolation,
    Line,
    Error,
    Eof
};

struct Token {
    Tok type = Tok::Eof;
    std::string text; // the source text of the token (for names, operators, keywords)
    std::string str;  // decoded value of a String or Interpolation token; message of an Error token
    double num = 0;
    int line = 1;
};

// Tokenizes `source`; lexical errors become Error tokens in the stream, at the place they occur.
std::vector<Token> tokenize(const std::string& source);

const char* tokenName(Tok t);

} // namespace wrenc
