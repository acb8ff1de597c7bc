/*
 * Runs one blocking HTTP exchange per call on a libcurl handle of its own, so calls share nothing
 * but libcurl's one-time global setup. httpSend builds the header list, sets the options and
 * performs the transfer, while collect appends each arriving piece to the response body. A
 * transfer that breaks off throws, and the HTTP status is read only after one that completed.
 */
#include "auth/http_client.h"

#include "auth/auth_types.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quirn::core::auth {
namespace {

// 1 << 20 is 1,048,576 bytes; a body may reach exactly this size but not pass it.
constexpr std::size_t kMaxReplyBytes = 1 << 20;

void ensureCurl() {
    // curl_global_init is not thread-safe; do it exactly once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's write callback, called once per piece of the reply. Any return value other than the
// piece's size makes the transfer fail, so an oversized reply ends as an AuthError and not as a
// silently cut body.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    if (body->size() + bytes > kMaxReplyBytes) return 0; // aborts the transfer
    body->append(data, bytes);
    return bytes;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

HttpResponse httpSend(const HttpRequest& request) {
    ensureCurl();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw AuthError("could not start an HTTP request");
    HttpResponse response;
    char errorText[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&](const std::string& header) {
        // curl_slist_append copies the text and returns the head of the list, so temporaries may
        // be passed and ownership is let go for the call and taken back from its result.
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    };
    addHeader("Accept: application/json");
    if (!request.contentType.empty()) addHeader("Content-Type: " + request.contentType);
    std::string authorization;
    if (!request.bearer.empty()) {
        authorization = "Authorization: Bearer " + request.bearer;
        addHeader(authorization);
    }

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this libcurl may use signals for its timeouts, which doesn't suit a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    // The option is read as a variadic long, hence the cast; zero would mean no time limit at all.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "quirn-core");
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps only this pointer, so request.body must stay unchanged until the transfer
        // ends. The explicit size below lets a body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode code = curl_easy_perform(c);
    std::fill(authorization.begin(), authorization.end(), '\0');
    if (code != CURLE_OK) {
        // libcurl doesn't fill the buffer for every failure; the generic text for the code stands
        // in then.
        const std::string detail = errorText[0] ? errorText : curl_easy_strerror(code);
        // The query is cut off so that its values don't reach error texts; without a '?' find
        // gives npos and the whole URL is kept.
        throw AuthError("could not reach " + std::string(request.url.substr(0, request.url.find('?'))) + ": " + detail);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

} // namespace quirn::core::auth
