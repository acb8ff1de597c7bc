#pragma once
// Text encodings the sign-in protocols need: Base64url (JWT parts, PKCE) and URL percent-encoding.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quirn::core::auth {

std::string base64UrlEncode(const uint8_t* data, std::size_t size);
std::string base64UrlEncode(std::string_view bytes);
// Accepts the text with or without '=' padding; none for anything else that isn't Base64url.
std::optional<std::string> base64UrlDecode(std::string_view text);

// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string percentEncode(std::string_view text);
// "a=1&b=2" with both sides percent-encoded.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);
// Decodes one query component ('+' as space); none when a '%' escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace quirn::core::auth
