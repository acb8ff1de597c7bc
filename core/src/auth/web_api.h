#pragma once
// The maker's web API as the sign-in needs it. Our contract with it (JSON bodies):
//
//   GET  <endpoint>/auth/anon/challenge  -> {"challenge", "bits", "suggestedName", "suggestedUid"}
//   POST <endpoint>/auth/anon            {"uid", "name", "challenge", "nonce"} -> {"token", "user"}
//   GET  <endpoint>/auth/google/config   -> {"authorizationEndpoint", "tokenEndpoint", "clientId",
//                                            optional "clientSecret"}
//   POST <endpoint>/auth/google          {"idToken"}, with the current session token as bearer when
//                                        there is one (a guest's account is carried over)
//                                        -> {"token", "user"}
//
// "user" is {"uid", "name", "provider"}; a reply without it takes the user from the token. Error
// replies carry {"error": text}. Endpoints must be https; plain http is accepted only for this
// machine (127.0.0.1, ::1, localhost), where the tests' fake service runs.
#include "auth/auth_types.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace quirn::core::auth {

// `base` with `path` appended, after checking the scheme rule above. Throws AuthError.
std::string endpointUrl(std::string_view base, std::string_view path);

// The JSON object of a 2xx reply; AuthError with the service's own error text otherwise.
nlohmann::json expectJsonReply(long status, const std::string& body, std::string_view what);

// {"token", "user"} of a sign-in reply.
AuthResult readAuthResult(const nlohmann::json& reply);

Challenge fetchChallenge(const std::string& endpoint);
AuthResult signInAnonymously(const std::string& endpoint, const std::string& uid, const std::string& name,
                             const std::string& challenge, uint64_t nonce);

} // namespace quirn::core::auth
