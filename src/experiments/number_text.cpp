/*
 * Writes doubles as short field text, reads such text back and holds values to a range. Both
 * directions share the spellings NaN and Infinity. Nothing is kept between calls but two compiled
 * patterns, so the functions can be called in any order.
 */
#include "experiments/number_text.h"

#include <QtCore/QRegularExpression>

#include <charconv>
#include <cmath>
#include <string>

namespace quirn::experiments {

QString formatNumberField(double x) {
    if (std::isnan(x)) return QStringLiteral("NaN");
    if (std::isinf(x)) return x > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Whole numbers go through an integer, which drops the sign of −0. Below 1e15 a whole double
    // fits qint64 exactly.
    if (x == std::floor(x) && std::fabs(x) < 1e15) return QString::number(static_cast<qint64>(x));
    char buf[64];
    const auto format = std::fabs(x) < 1e-6 ? std::chars_format::scientific : std::chars_format::fixed;
    const auto r = std::to_chars(buf, buf + sizeof buf, x, format);
    std::string text(buf, r.ptr);
    // "1e-07" reads as "1e-7".
    if (const auto e = text.find('e'); e != std::string::npos) {
        // 1.5e-07 splits into 1.5 and -07; the exponent loses its leading zeros and the text comes
        // back as 1.5e-7.
        std::string mantissa = text.substr(0, e), exponent = text.substr(e + 1);
        bool negative = !exponent.empty() && exponent[0] == '-';
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
        while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
        text = mantissa + "e" + (negative ? "-" : "") + exponent;
    }
    return QString::fromStdString(text);
}

std::optional<double> parseNumberField(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    static const QRegularExpression word(QStringLiteral(R"(^([+-]?)(Infinity|NaN)$)"));
    const QString t = text.trimmed();
    if (const auto m = word.match(t); m.hasMatch()) {
        // A sign before NaN is accepted and dropped.
        if (m.captured(2) == QLatin1String("NaN")) return std::nan("");
        return m.captured(1) == QLatin1String("-") ? -INFINITY : INFINITY;
    }
    // from_chars would also take words such as "inf", so the pattern screens the text first.
    if (!decimal.match(t).hasMatch()) return std::nullopt;
    std::string s = t.toStdString();
    if (s[0] == '+') s.erase(0, 1);
    double value = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars leaves `value` untouched in this case, so the result has to come from the text
    // itself.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large becomes an infinity, too small a zero, each with its sign.
        const auto e = s.find_first_of("eE");
        const bool tiny = e != std::string::npos && s.size() > e + 1 && s[e + 1] == '-';
        const bool negative = s[0] == '-';
        if (tiny) return negative ? -0.0 : 0.0;
        return negative ? -INFINITY : INFINITY;
    }
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

double clampToRange(double value, double min, double max) {
    if (min > max) std::swap(min, max);
    // NaN fails both comparisons below and would otherwise pass through unchanged.
    if (std::isnan(value)) return max;
    return value < min ? min : value > max ? max : value;
}

QString sliderValueText(double value, int decimals, const QString& unit) {
    return QString::number(value, 'f', decimals) + unit;
}

} // namespace quirn::experiments
