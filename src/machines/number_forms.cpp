/*
 * Turns doubles into text in two fixed forms. fixedDecimals tries a quick conversion first and
 * falls back to the full decimal expansion when the value may lie on a half; shortestReal takes
 * the shortest round-trip digits and lays them out again by exponent. Both hand NaN and the
 * infinities to the same helper before doing any digit work.
 */
#include "machines/number_forms.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quirn::machines {

namespace {

std::string nonFinite(double v) {
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-Infinity" : "Infinity";
}

// Rounds the exact decimal expansion of |value| at `decimals` digits, a half going up.
std::string exactRoundedAway(double value, int decimals) {
    // Every double's expansion ends within 1100 digits after the point, so this text is exact.
    std::vector<char> buf(1500);
    // The sign is dropped here and put back at the end, so rounding up in magnitude means away
    // from zero for negatives too. decimals must be from 0 to 1099 to index a digit of the
    // fraction.
    const double a = std::fabs(value);
    std::snprintf(buf.data(), buf.size(), "%.1100f", a);
    std::string s(buf.data());
    const size_t point = s.find('.');
    std::string whole = s.substr(0, point);
    std::string frac = s.substr(point + 1);
    // The digits are exact, so this one decides: 5 or more means at least a half. For 0.125 at two
    // decimals it is the 5, giving 0.13.
    const bool up = frac[static_cast<size_t>(decimals)] >= '5';
    std::string digits = whole + frac.substr(0, static_cast<size_t>(decimals));
    if (up) {
        // Carries through trailing nines. 9.5 at no decimals has the digits "9", which become "0"
        // and then "10".
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[static_cast<size_t>(i)];
    }
    // Counted from the right, because a carry may have made the whole part one digit longer.
    const size_t wholeLen = digits.size() - static_cast<size_t>(decimals);
    std::string out = digits.substr(0, wholeLen);
    if (decimals > 0) out += "." + digits.substr(wholeLen);
    if (value < 0) out.insert(out.begin(), '-');
    return out;
}

} // namespace

std::string fixedDecimals(double value, int decimals) {
    if (!std::isfinite(value)) return nonFinite(value);
    char buf[64];
    // One more digit tells whether the value may sit on a half; only then is the slow exact path
    // needed, since printf breaks exact ties towards even.
    if (std::fabs(value) < 1e15) {
        // 2.5 at no decimals gives "2.5" here, ends in 5 and takes the exact path to "3"; 2.44 at
        // one decimal ends in 4, so the ordinary rounding to "2.4" is right. Text that does not
        // fit the buffer also goes to the exact path.
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals + 1);
        if (r.ec == std::errc() && *(r.ptr - 1) != '5') {
            auto q = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
            std::string s(buf, q.ptr);
            if (value == 0 && s[0] == '-') s.erase(0, 1); // -0.0 writes as 0
            return s;
        }
    }
    return exactRoundedAway(value, decimals);
}

std::string shortestReal(double value) {
    if (!std::isfinite(value)) return nonFinite(value);
    // Unlike fixedDecimals, this keeps the sign of negative zero, so that reading the text back
    // gives the same double.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const size_t e = sci.find('e');
    // atoi accepts the plus sign and leading zero of an exponent such as "+02".
    const int exponent = std::atoi(sci.c_str() + e + 1);
    std::string mantissa = sci.substr(0, e);
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    std::string out;
    // An exponent from -6 to 20 is written out in full: 0.000001 stays plain, while 1e-7 does not.
    if (exponent >= 21 || exponent < -6) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    } else if (exponent >= 0) {
        // 600 arrives as digit "6" with exponent 2, so three whole digits are needed and two zeros
        // are added: "600.0". 12.5 arrives as "125" with exponent 1 and is split after two digits.
        const size_t wholeLen = static_cast<size_t>(exponent) + 1;
        if (digits.size() <= wholeLen) {
            out = digits + std::string(wholeLen - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, wholeLen) + "." + digits.substr(wholeLen);
        }
    } else {
        // 0.05 arrives as "5" with exponent -2, so one zero goes between the point and the digits.
        out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return negative ? "-" + out : out;
}

} // namespace quirn::machines
