// the lexer reports it at the line the string starts
var s = "abc // expect compile error: Unterminated string.
