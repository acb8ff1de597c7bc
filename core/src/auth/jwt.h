#pragma once
// Reads the signed-in user out of a session token (a JWT) without the network.
//
// Only the payload is read; the signature is the web API's to check, and the user read here is
// only what the application shows. Claims: "uid" (else "user_id", else "sub") must be a non-empty
// text; "name" (else empty); "provider" (else Firebase's "firebase"."sign_in_provider", where
// "anonymous" reads as "anon" and "google.com" as "google"; else empty).
#include "auth/auth_types.h"

#include <optional>
#include <string_view>

namespace quirn::core::auth {

// None for anything that isn't a readable token: never throws.
std::optional<UserInfo> decodeJwt(std::string_view token);

} // namespace quirn::core::auth
