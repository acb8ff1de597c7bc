#pragma once
// The learning-service token is a JSON Web Token whose middle part carries "exp" (seconds since
// the Unix epoch). Only the expiry is read; the token is never verified here, the service does.
#include <QtCore/QString>

#include <optional>

namespace quirn {

// Expiry in milliseconds since the Unix epoch, or none for anything malformed.
std::optional<qint64> jwtExpiry(const QString& token);
// True when there is no token or it expires within 120 s of `nowMs`; a token without a readable
// expiry is used until the service rejects it.
bool jwtNeedsRefresh(const std::optional<QString>& token, qint64 nowMs);

inline constexpr qint64 kCadraRefreshMarginMs = 120'000;

} // namespace quirn
