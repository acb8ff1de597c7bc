/*
 * Reads the expiry from the middle part of a token and decides from it whether a new token is due.
 * A part that does not decode or parse gives none instead of an exception, and jwtNeedsRefresh
 * then keeps the token.
 */
#include "cadra/cadra_jwt.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <cmath>

namespace quirn {

std::optional<qint64> jwtExpiry(const QString& token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::Base64UrlEncoding |
                                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray bytes = *decoded;
    // The final false turns parse exceptions off: bad JSON gives a discarded value, which is not
    // an object and so ends at the next check.
    const nlohmann::json payload =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    const auto it = payload.find("exp");
    if (it == payload.end()) return std::nullopt;
    qint64 seconds = 0;
    if (it->is_number()) {
        // The range is checked on the double before either conversion, since a cast from outside
        // the qint64 range is undefined. A fraction is cut: 1700000000.9 counts as 1700000000 and
        // is returned as 1700000000000.
        const double d = std::trunc(it->get<double>());
        if (!std::isfinite(d) || std::fabs(d) > 9.0e15) return std::nullopt;
        seconds = it->is_number_float() ? qint64(d) : it->get<qint64>();
    } else {
        // Any other value by its text form: a text of decimal digits works, true does not.
        const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
        bool ok = false;
        seconds = QString::fromStdString(text).toLongLong(&ok);
        if (!ok) return std::nullopt;
    }
    if (std::llabs(seconds) > 9'000'000'000'000LL) return std::nullopt;
    return seconds * 1000;
}

bool jwtNeedsRefresh(const std::optional<QString>& token, qint64 nowMs) {
    if (!token || token->isEmpty()) return true;
    const std::optional<qint64> expiry = jwtExpiry(*token);
    if (!expiry) return false;
    // The bound is inclusive: with an expiry of 1,000,000 ms a refresh is due from nowMs = 880,000
    // on.
    return *expiry <= nowMs + kCadraRefreshMarginMs;
}

} // namespace quirn
