#pragma once
// The one failure type of the native bridge. Its text is what callers log or show, unchanged: for
// an operation's own error text it is exactly the core's text, with no prefix.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

namespace quirn {

class NativeError : public std::exception {
public:
    enum class Kind {
        ErrorText,         // action 1 of an operation that declares an error text
        NoErrorDecoder,    // action 1 of an operation that declares none
        StreamClosed,      // action 2
        Panic,             // action 3: the core's panic message
        UnsupportedAction, // any other action byte
        Format,            // malformed UTF-8 in a reply
        Range,             // a reply shorter than it announces, a count or index out of range
        Unimplemented,     // a union tag outside its variants (empty text)
        State,             // not initialised, initialised twice, hash mismatch
        Argument,          // a missing entry point of the library
        Load,              // the library could not be opened
    };

    NativeError(Kind kind, QString text) : kind_(kind), text_(std::move(text)), utf8_(text_.toUtf8()) {}

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    Kind kind_;
    QString text_;
    QByteArray utf8_;
};

} // namespace quirn
