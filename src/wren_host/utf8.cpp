/*
 * Turns arbitrary bytes into well-formed UTF-8 and encodes single code points. The decoder walks
 * the input once, copies each well-formed sequence unchanged and writes U+FFFD for what breaks the
 * rules, so its result can be longer than the input. The encoder chooses one to four bytes by the
 * size of the value. Neither keeps state between calls.
 */
#include "wren_host/utf8.h"

namespace quirn::wren {

namespace {
constexpr const char kReplacement[] = "\xEF\xBF\xBD";
}

std::string decodeUtf8Lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const auto b0 = static_cast<uint8_t>(s[i]);
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        int need;
        uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            // The narrowed second byte refuses overlong forms (E0, F0), surrogates (ED) and values
            // above U+10FFFF (F4): ED A0 fails because A0 exceeds 9F.
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n) {
                ok = false;
                break;
            }
            const auto b = static_cast<uint8_t>(s[j]);
            const uint8_t l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
            if (b < l || b > h) {
                ok = false;
                break;
            }
        }
        if (ok) {
            out.append(s.data() + i, j - i);
        } else {
            out += kReplacement;
        }
        // After a failure j rests on the byte that did not fit, which is then read afresh as a
        // possible lead: E2 82 41 gives one U+FFFD, then "A".
        i = j;
    }
    return out;
}

void appendCodePoint(std::string& out, uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) {
        out += kReplacement;
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC splits into 2, 02 and 2C, giving E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace quirn::wren
