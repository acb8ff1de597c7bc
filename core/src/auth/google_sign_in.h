#pragma once
// Google sign-in in the system browser, as OAuth 2.0 for native apps: authorisation code with PKCE
// (S256) and a one-shot redirect receiver on 127.0.0.1 at a free port.
//
//  1. The web API names the identity provider (GET /auth/google/config), so no client id is built in.
//  2. The receiver starts; the application is asked to open the authorisation URL (`openUrl`).
//  3. The browser comes back to http://127.0.0.1:<port>/callback with the code and our `state`;
//     requests with another state are turned away and the wait goes on.
//  4. The code and the PKCE verifier buy an identity token (and a refresh token) at the provider.
//  5. The web API trades the identity token, and the current session token when there is one, for a
//     session token.
//
// The provider's refresh token is kept in the TokenStore (kind Google) with the token endpoint, so
// freshGoogleIdToken() can mint identity tokens later without the browser. A newer sign-in attempt
// ends an older one that is still waiting for the browser.
#include "auth/auth_types.h"
#include "auth/token_store.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace quirn::core::auth {

// Opens a URL in the browser: none once it did, else the failure's text.
using OpenUrl = std::function<std::optional<std::string>(const std::string& url)>;

struct GoogleSignInOptions {
    std::chrono::milliseconds browserTimeout = std::chrono::minutes(10);
};

AuthResult signInWithGoogle(const std::string& endpoint, const std::optional<std::string>& currentToken,
                            const OpenUrl& openUrl, TokenStore& store, const GoogleSignInOptions& options = {});

// A fresh identity token from the saved Google credential; AuthError when there is none.
std::string freshGoogleIdToken(TokenStore& store);

} // namespace quirn::core::auth
