#pragma once
// CadraJsonText: a JSON value already written out as compact text, shared without copying.
//
// A request body is serialised once, when it is made, so a re-send after a 401 sends the same
// bytes without writing them again, and the network layer takes them as they are. The attempt
// annotations of a paper (tens of thousands of numbers) go with every save and every save follows
// a choice: the exam keeps each question's part as text until its ink changes, and the
// annotations are those parts side by side (`joined`), written out only once, into the body that
// carries them.
#include "cadra/json_fields.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <string>

namespace quirn {

class CadraJsonText {
public:
    // Implicit, so any JSON value can be passed where a body is wanted.
    CadraJsonText(const CadraJson& value) : pieces_{QByteArray::fromStdString(value.dump())} {}
    // Text the caller vouches is one compact JSON value (as CadraJson::dump writes it).
    static CadraJsonText fromBytes(QByteArray text) {
        CadraJsonText out;
        out.pieces_ = {std::move(text)};
        return out;
    }
    // Pieces whose concatenation is one compact JSON value; each is shared, not copied.
    static CadraJsonText joined(QList<QByteArray> pieces) {
        CadraJsonText out;
        out.pieces_ = std::move(pieces);
        return out;
    }
    qsizetype size() const {
        qsizetype n = 0;
        for (const QByteArray& p : pieces_) n += p.size();
        return n;
    }
    // Writes the text at the end of `out` (reserve size() first to write it in one go).
    void appendTo(QByteArray& out) const {
        for (const QByteArray& p : pieces_) out += p;
    }
    // The whole text; a text of one piece is shared, not copied.
    QByteArray bytes() const {
        if (pieces_.size() == 1) return pieces_.front();
        QByteArray out;
        out.reserve(size());
        appendTo(out);
        return out;
    }
    std::string text() const { return bytes().toStdString(); }
    // The value read back (for tests and logs; the hot paths never parse).
    CadraJson value() const {
        const QByteArray b = bytes();
        return CadraJson::parse(b.constData(), b.constData() + b.size());
    }

private:
    CadraJsonText() = default;
    QList<QByteArray> pieces_;
};

} // namespace quirn
