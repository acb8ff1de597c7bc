#pragma once
// Plain values of the auth module, independent of the wire (the ops layer maps them onto the Dtos).
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quirn::core::auth {

struct UserInfo {
    std::string uid;
    std::string name;
    std::string provider; // "anon" for a guest, "google" after Google sign-in
    bool operator==(const UserInfo&) const = default;
};

struct AuthResult {
    std::string token; // the new session token: a secret, never logged
    UserInfo user;
};

struct Challenge {
    std::string challenge;
    uint64_t bits = 0;
    std::string suggestedName;
    std::string suggestedUid;
};

// A sign-in failure with a text the application shows or logs unchanged. Texts never contain a
// token, a code or any other secret.
class AuthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace quirn::core::auth
