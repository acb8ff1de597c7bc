#pragma once
// A fake of the maker's web API on 127.0.0.1 at a free port, for the sign-in tests.
//
// It serves the guest challenge and sign-in (checking the proof of work itself), the Google setup,
// a fake identity provider (authorise, which approves at once and redirects back, and the token
// endpoint with PKCE, code and refresh grants) and the Google sign-in, and records every request
// it received. Session tokens are real HS256 JWTs signed with a key of the fake's own.
//
//   quirn::test::FakeWebApi api;           // listening once constructed
//   api.endpoint();                        // "http://127.0.0.1:<port>"
//   api.received("/auth/anon");            // what came in on that path
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quirn::test {

class FakeWebApi {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> params; // query and form fields
        std::string body;
        std::string authorization; // the Authorization header, empty when none
    };

    struct Options {
        uint64_t powBits = 10;
        std::string guestName = "Curious Otter";
        std::string googleName = "Ada Lovelace";
        std::string googleSub = "g-1815";
        // The identity provider's answer to authorise: empty approves, else the OAuth error code.
        std::string denyWith;
        bool issueRefreshToken = true;
        // The port to listen on when it is free; 0, or a port taken, lets the system pick one.
        int port = 0;
    };

    FakeWebApi();
    explicit FakeWebApi(Options options);
    ~FakeWebApi();

    FakeWebApi(const FakeWebApi&) = delete;
    FakeWebApi& operator=(const FakeWebApi&) = delete;

    std::string endpoint() const;
    Options& options(); // change between requests, not during one

    std::vector<Request> received() const;
    std::vector<Request> received(const std::string& path) const;

    // Every secret the fake handed out so far (session tokens, codes, identity and refresh tokens),
    // for tests that check none of them leaks.
    std::vector<std::string> issuedSecrets() const;

    // Whether the fake's identity provider issued this identity token.
    bool issuedIdToken(const std::string& idToken) const;

    // The course builder ("/curriculum/build", "/curriculum/refine"): given the request body,
    // answers the built course's id; by default a new id from 900 on.
    std::function<int64_t(const std::string& goal)> buildCourse;

    // A made-up session token: header and payload as given, signed with the fake's key.
    std::string makeSessionToken(const std::string& payloadJson) const;

    // What a later fake needs to honour what this one handed out, as a real provider does across
    // its restarts (JSON: the refresh tokens, the signing key, the next course id); `revision`
    // counts the requests answered. `restoreKept` throws std::runtime_error, changing nothing, when
    // the text is not such a value.
    std::string kept() const;
    uint64_t revision() const;
    void restoreKept(const std::string& kept);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What a browser does with the sign-in URL: GET it and follow the redirects. Empty on success,
// else a text saying what went wrong.
std::string followLikeBrowser(const std::string& url, int maxRedirects = 5);

} // namespace quirn::test
