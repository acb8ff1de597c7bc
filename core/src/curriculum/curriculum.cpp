/*
 * Sends course requests to the web API and turns its JSON answers into CurriculumResultDto.
 * build() and refine() check their input first, so a rejected request never reaches the network,
 * then hand a path and a JSON body to post(). That function does the whole exchange: it adds the
 * session token if one can be loaded, sends the request, and turns a transport failure or a status
 * other than 200 into a CurriculumError. No state is kept between calls here.
 */
#include "curriculum/curriculum.h"

#include "auth/auth_types.h"
#include "auth/http_client.h"
#include "auth/token_store.h"
#include "brio/base64.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quirn::core::curriculum {

using json = nlohmann::json;

namespace {

// `what` completes the fallback message: "built" with status 502 gives "the course could not be
// built (HTTP 502)".
CurriculumResultDto post(const std::string& endpoint, const std::string& path, const json& body, const char* what) {
    auth::HttpRequest request;
    request.method = "POST";
    // Both paths begin with a slash, so trailing ones are cut from the endpoint first: "api//"
    // becomes "api/curriculum/build".
    std::string base = endpoint;
    while (!base.empty() && base.back() == '/') base.pop_back();
    request.url = base + path;
    // With `replace`, invalid UTF-8 in pasted text becomes U+FFFD; the default handler would
    // throw.
    request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    request.contentType = "application/json";
    request.timeout = std::chrono::seconds(180); // building reads the whole source
    try {
        if (auto token = auth::TokenStore::instance().load(auth::TokenKind::Session)) request.bearer = *token;
    } catch (const std::exception&) {
        // No credential store: ask as a guest.
    }
    auth::HttpResponse response;
    try {
        response = auth::httpSend(request);
    } catch (const auth::AuthError& e) {
        throw CurriculumError(std::string("could not reach the course builder: ") + e.what());
    }
    // Parsed before the status check because error replies carry their text in JSON too. With
    // exceptions off, a body that is not JSON yields a discarded value, which fails is_object()
    // below and so leads to the fallback message.
    const json reply = json::parse(response.body, nullptr, false);
    if (response.status != 200) {
        if (reply.is_object() && reply.contains("error") && reply["error"].is_string())
            throw CurriculumError(reply["error"].get<std::string>());
        throw CurriculumError(std::string("the course could not be ") + what + " (HTTP " +
                              std::to_string(response.status) + ")");
    }
    // A reply that is not an object takes the same path as a missing id. The id must be a whole
    // number of at least 0: 7 passes, while -1, 7.5 and "7" are refused.
    const auto id = reply.is_object() ? reply.find("courseId") : reply.end();
    if (id == reply.end() || !(id->is_number_unsigned() || (id->is_number_integer() && id->get<int64_t>() >= 0)))
        throw CurriculumError("the course builder sent an unreadable answer");
    CurriculumResultDto out;
    out.courseId = reply["courseId"].get<uint64_t>();
    out.title = reply.value("title", std::string());
    const auto chapters = reply.value("chapters", int64_t{0});
    // Clamped while still 64 bits wide, since the cast alone would wrap: -3 becomes 0 and
    // 5000000000 becomes 4294967295.
    out.chapters = uint32_t(std::clamp<int64_t>(chapters, 0, UINT32_MAX));
    return out;
}

} // namespace

CurriculumResultDto build(const std::string& endpoint, const std::string& goal, const std::string& text,
                          const std::optional<std::string>& mime, const std::optional<std::vector<uint8_t>>& file) {
    if (goal.empty()) throw CurriculumError("the goal needs a name");
    // Past this check `mime` is set whenever `file` is, which the dereference of `mime` below
    // depends on.
    if (mime.has_value() != file.has_value()) throw CurriculumError("a file needs both its type and its contents");
    if (file && file->empty()) throw CurriculumError("the file is empty");
    if (file && file->size() > kMaxFileBytes) throw CurriculumError("the file is too large (at most 20 MB)");
    if (!file && text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw CurriculumError("paste some text or choose a file to build the course from");
    // A file takes precedence: any text passed along with it is sent as an empty string.
    json body = {{"goal", goal}, {"text", file ? std::string() : text}};
    if (file) body["file"] = {{"mime", *mime}, {"data", brio::base64Encode(*file)}};
    return post(endpoint, "/curriculum/build", body, "built");
}

CurriculumResultDto refine(const std::string& endpoint, uint64_t courseId, const std::string& instruction) {
    if (instruction.find_first_not_of(" \t\r\n") == std::string::npos)
        throw CurriculumError("say how the course should change");
    return post(endpoint, "/curriculum/refine", {{"courseId", courseId}, {"instruction", instruction}}, "refined");
}

} // namespace quirn::core::curriculum
