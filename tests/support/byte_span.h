#pragma once
// A QByteArray's bytes as the span the engines take.
#include <QtCore/QByteArray>

#include <cstdint>
#include <span>

namespace quirn::test {

inline std::span<const uint8_t> bytes(const QByteArray& b) {
    return {reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size())};
}

} // namespace quirn::test
