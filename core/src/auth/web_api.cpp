/*
 * Builds the web API's addresses, checks its replies and carries out the guest sign-in requests. A
 * request goes from endpointUrl through httpSend to expectJsonReply, which lets only a JSON object
 * with a 2xx status through to the code that reads its fields. The challenge from fetchChallenge
 * has to be solved by the caller before signInAnonymously can send it back with the nonce.
 * Failures found here are thrown as AuthError.
 */
#include "auth/web_api.h"

#include "auth/http_client.h"
#include "auth/jwt.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace quirn::core::auth {
namespace {

using nlohmann::json;

std::string lower(std::string_view text) {
    std::string out(text);
    // Taking the character as unsigned char matters: tolower is undefined for the negative values
    // a plain char may hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Decides whether plain http is allowed. The user info has to go first, or "localhost@other" would
// pass for this machine although the host is "other".
bool isLoopbackHost(std::string_view authority) {
    // Strip user info and port: "[::1]:8080", "127.0.0.1:80", "localhost".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (host.starts_with('[')) {
        // An IPv6 address has colons of its own, so it is cut at the bracket: "[::1]:8080" gives
        // "[::1]". Without a closing bracket npos + 1 wraps to 0, and the empty host matches
        // nothing.
        host = host.substr(0, host.find(']') + 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    const std::string h = lower(host);
    return h == "127.0.0.1" || h == "localhost" || h == "[::1]";
}

// A short, printable excerpt of what a service said, for an error text.
std::string excerpt(std::string_view text) {
    std::string out;
    // Control characters, line breaks among them, become spaces, so a service's text stays on one
    // line of the error; at most 200 bytes are taken.
    for (char c : text.substr(0, 200)) out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    return out;
}

// An empty string is accepted here; a caller that can't use one has to test for it, as
// readAuthResult does for the token.
std::string requireText(const json& object, const char* name, std::string_view what) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        throw AuthError("the " + std::string(what) + " reply has no \"" + name + "\"");
    return it->get<std::string>();
}

std::string optionalText(const json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::string endpointUrl(std::string_view base, std::string_view path) {
    // substr from 0 is valid for a base of any length, so a short or empty one just fails the
    // comparison.
    const bool https = lower(base.substr(0, 8)) == "https://";
    const bool http = !https && lower(base.substr(0, 7)) == "http://";
    // A '?' or '#' in the base would turn the path appended later into part of the query or
    // fragment; blanks and control characters don't belong in an address either.
    const bool clean = std::none_of(base.begin(), base.end(),
                                    [](unsigned char c) { return c <= 0x20 || c == 0x7F || c == '?' || c == '#'; });
    if (!clean || (!https && !http)) throw AuthError("the web API endpoint is not an http(s) address");
    std::string_view rest = base.substr(https ? 8 : 7);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty()) throw AuthError("the web API endpoint has no host");
    if (http && !isLoopbackHost(authority))
        throw AuthError("the web API endpoint must use https (plain http only to this machine)");
    while (base.ends_with('/')) base.remove_suffix(1);
    // Trailing slashes are gone by now, so a base ending in "/v1/" and the path "/auth/anon" join
    // as "/v1/auth/anon" with no double slash.
    return std::string(base) + std::string(path);
}

json expectJsonReply(long status, const std::string& body, std::string_view what) {
    // Parsed before the status is looked at, because an error reply may carry its reason as JSON.
    // A body that doesn't parse, such as an HTML error page, still gives an error with the status.
    json reply = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (status < 200 || status >= 300) {
        std::string detail;
        if (reply.is_object()) {
            // The most detailed text wins: "error" is often just a short code beside
            // "error_description", as in OAuth replies.
            detail = optionalText(reply, "error_description");
            if (detail.empty()) detail = optionalText(reply, "error");
            if (detail.empty()) detail = optionalText(reply, "message");
        }
        throw AuthError(std::string(what) + " failed (HTTP " + std::to_string(status) + ")" +
                        (detail.empty() ? std::string() : ": " + excerpt(detail)));
    }
    if (!reply.is_object()) throw AuthError("the " + std::string(what) + " reply is not a JSON object");
    return reply;
}

AuthResult readAuthResult(const json& reply) {
    AuthResult result;
    result.token = requireText(reply, "token", "sign-in");
    if (result.token.empty()) throw AuthError("the sign-in reply has an empty token");
    const auto user = reply.find("user");
    // A user object in the reply is taken as it stands. If its uid is missing, the token isn't
    // consulted and the check below throws.
    if (user != reply.end() && user->is_object()) {
        result.user = {optionalText(*user, "uid"), optionalText(*user, "name"), optionalText(*user, "provider")};
    } else if (std::optional<UserInfo> fromToken = decodeJwt(result.token)) {
        result.user = *fromToken;
    }
    if (result.user.uid.empty()) throw AuthError("the sign-in reply names no user");
    return result;
}

Challenge fetchChallenge(const std::string& endpoint) {
    HttpRequest request;
    request.url = endpointUrl(endpoint, "/auth/anon/challenge");
    const HttpResponse response = httpSend(request);
    const json reply = expectJsonReply(response.status, response.body, "guest challenge");
    Challenge challenge;
    challenge.challenge = requireText(reply, "challenge", "guest challenge");
    const auto bits = reply.find("bits");
    // nlohmann parses non-negative integers as unsigned, so a negative number, a fraction or a
    // text is refused here. The upper limit is solvePow's to enforce.
    if (bits == reply.end() || !bits->is_number_unsigned())
        throw AuthError("the guest challenge reply has no \"bits\"");
    challenge.bits = bits->get<uint64_t>();
    challenge.suggestedName = optionalText(reply, "suggestedName");
    challenge.suggestedUid = optionalText(reply, "suggestedUid");
    return challenge;
}

AuthResult signInAnonymously(const std::string& endpoint, const std::string& uid, const std::string& name,
                             const std::string& challenge, uint64_t nonce) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpointUrl(endpoint, "/auth/anon");
    request.contentType = "application/json";
    // dump throws on invalid UTF-8 by default; the replace handler puts U+FFFD in its place, so an
    // oddly encoded name doesn't stop the sign-in.
    request.body = json{{"uid", uid}, {"name", name}, {"challenge", challenge}, {"nonce", nonce}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    const HttpResponse response = httpSend(request);
    return readAuthResult(expectJsonReply(response.status, response.body, "guest sign-in"));
}

} // namespace quirn::core::auth
