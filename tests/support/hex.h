#pragma once
// Bytes written as hex digits, spaces between them allowed ("0a 1b ff").
#include <QtCore/QByteArray>

namespace quirn::test {

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace quirn::test
