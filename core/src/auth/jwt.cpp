/*
 * Turns the middle part of a dotted token into a UserInfo: decodeJwt cuts it out, decodes it from
 * base64url, parses it as JSON and picks the claims. Each failed step answers none, and a token
 * without a usable user id counts as a failure too.
 */
#include "auth/jwt.h"

#include "auth/encoding.h"

#include <nlohmann/json.hpp>

namespace quirn::core::auth {
namespace {

// Checked before any decoding, so the work spent on an overlong text stays bounded.
constexpr std::size_t kMaxTokenBytes = 64 * 1024;

// A claim that is missing or isn't a string reads as empty, so callers have one case to test.
std::string textClaim(const nlohmann::json& claims, const char* name) {
    const auto it = claims.find(name);
    return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string providerOf(const nlohmann::json& claims) {
    std::string provider = textClaim(claims, "provider");
    if (!provider.empty()) return provider;
    const auto firebase = claims.find("firebase");
    if (firebase == claims.end() || !firebase->is_object()) return {};
    provider = textClaim(*firebase, "sign_in_provider");
    if (provider == "anonymous") return "anon";
    if (provider == "google.com") return "google";
    return provider;
}

} // namespace

std::optional<UserInfo> decodeJwt(std::string_view token) {
    if (token.size() > kMaxTokenBytes) return std::nullopt;
    const std::size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = token.find('.', first + 1);
    // Exactly two dots are required. For "a.b.c" first is 1 and second is 3, so the payload is the
    // one character at position 2.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    const std::optional<std::string> payload = base64UrlDecode(token.substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which the object test below turns
    // away as well.
    const nlohmann::json claims = nlohmann::json::parse(*payload, nullptr, /*allow_exceptions=*/false);
    if (!claims.is_object()) return std::nullopt;

    UserInfo user;
    for (const char* name : {"uid", "user_id", "sub"}) {
        user.uid = textClaim(claims, name);
        // An empty claim falls through to the next name: {"uid": "", "sub": "u7"} gives "u7".
        if (!user.uid.empty()) break;
    }
    if (user.uid.empty()) return std::nullopt;
    user.name = textClaim(claims, "name");
    user.provider = providerOf(claims);
    return user;
}

} // namespace quirn::core::auth
