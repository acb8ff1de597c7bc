/*
 * Converts bytes and text to the forms that URLs, form bodies and tokens can carry, and back.
 * Base64url goes through libsodium, while percent-encoding is done byte by byte here. The decoders
 * answer malformed input with nullopt instead of a partial result.
 */
#include "auth/encoding.h"

#include <sodium.h>

namespace quirn::core::auth {

std::string base64UrlEncode(const uint8_t* data, std::size_t size) {
    // sodium_init may be called repeatedly and is negative only on failure. The empty result then
    // looks the same as the encoding of empty input.
    if (sodium_init() < 0) return {};
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The computed length includes a terminating zero: 32 bytes need 43 characters plus one, so
    // 44.
    std::string out(sodium_base64_encoded_len(size, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, variant);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

std::string base64UrlEncode(std::string_view bytes) {
    return base64UrlEncode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    if (sodium_init() < 0) return std::nullopt;
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Four characters carry three bytes; the extra 3 covers rounding. 43 characters get 35 bytes
    // of room for 32 bytes of data.
    std::string out(text.size() * 3 / 4 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, libsodium can report success after stopping at a foreign
    // character. Only the comparison with the end of the text proves that all of it was read.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up: 0xC3 becomes "%C3".
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // After one field the output holds at least "=", so this test works even when names and
        // values are empty.
        if (!out.empty()) out += '&';
        out += percentEncode(name);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // percentEncode writes a space as "%20" and a plus as "%2B", so its output still decodes
        // to the original.
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Both digits must exist: "%41" passes with i + 2 = 2 < 3 and gives 'A', while "%4" is
            // rejected.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace quirn::core::auth
