#pragma once
// The core's HTTP requests to the web API and the identity provider, on libcurl.
//
// No redirects are followed, replies are capped at 1 MiB, TLS peers are verified (libcurl's
// default, never switched off), and nothing is printed. Transport failures throw AuthError with
// libcurl's text; HTTP statuses come back to the caller.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace quirn::core::auth {

struct HttpRequest {
    std::string method = "GET"; // "GET" or "POST"
    std::string url;
    std::string body;
    std::string contentType;          // for POST
    std::string bearer;               // sent as "Authorization: Bearer ..." when not empty
    std::chrono::seconds timeout{30}; // the whole exchange
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

HttpResponse httpSend(const HttpRequest& request);

} // namespace quirn::core::auth
