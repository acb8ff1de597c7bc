// UTF-8 helpers shared by the container reader, WrenString and the core library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quirn::wren {

// Host text of arbitrary bytes: well-formed UTF-8 is kept, each malformed sequence (its maximal
// valid prefix, or one byte) becomes U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);
// Appends the UTF-8 encoding of a code point below 0x200000 (surrogates become U+FFFD).
void appendCodePoint(std::string& out, uint32_t codePoint);

} // namespace quirn::wren
