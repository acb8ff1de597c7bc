#pragma once
// A fake of the learning service on 127.0.0.1 at a free port: stateful over every path the client
// uses, seeded from key-ordered JSON fixtures (fixtures/seed.json), with media of its own making
// (WAV clips of the beats' lengths, a short Y4M video, a PNG, an SVG) under "/media/".
//
// "/auth/google" accepts the identity tokens a test names (or that `acceptIdToken` approves) and
// mints JWTs whose "exp" is chosen by `tokenExp`; every other path wants a token it minted. Each
// request is recorded (method, path, raw query, headers, raw body). Scripts per path replace the
// answer: a status and body, a delay, a hang (until released or the fake stops) or a dropped
// connection.
//
//   quirn::test::FakeCadra cadra;           // listening once constructed
//   cadra.endpoint();                       // "http://127.0.0.1:<port>" (QUIRN_CADRA_API)
//   cadra.acceptedIdTokens.insert("idt-1");
//   cadra.script("GET", "/goals", {.status = 500, .body = R"({"error":"boom"})"});
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quirn::test {

class FakeCadra {
public:
    using Json = nlohmann::ordered_json;

    struct Request {
        std::string method;
        std::string path;  // without "/api/v1" and without the query
        std::string query; // the raw query, as sent
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string header(const std::string& name) const; // "" when absent (case-insensitive name)
    };

    struct Script {
        int status = 200;
        std::optional<std::string> body; // none: the fake's own answer with this status
        int delayMs = 0;
        bool hang = false;
        bool drop = false;
        int times = -1; // how many requests it answers; -1: all
    };

    struct Options {
        std::string fixturesDir; // default: this folder's fixtures
        std::string samplesDir;  // the compiled whiteboard samples (lesson_step*.wbk, pendulum.wbc)
        bool requireToken = true;
        // Start as a student who has just arrived (a name, no profile, no goals, no history)
        // instead of the seed's returning one.
        bool newStudent = false;
        std::string newStudentName;
        // The port to listen on when it is free; 0, or a port taken, lets the system pick one.
        int port = 0;
    };

    FakeCadra();
    explicit FakeCadra(Options options);
    ~FakeCadra();
    FakeCadra(const FakeCadra&) = delete;
    FakeCadra& operator=(const FakeCadra&) = delete;

    std::string endpoint() const;

    // Identity tokens "/auth/google" takes; `acceptIdToken`, when set, is asked for the others.
    std::set<std::string> acceptedIdTokens;
    std::function<bool(const std::string&)> acceptIdToken;
    // The "exp" of the next minted token (seconds since the epoch); default: now + 1 hour.
    std::function<int64_t()> tokenExp;

    // A JWT with this "exp" that the fake accepts as a bearer token.
    std::string mintToken(int64_t exp);
    // Forgets every minted token: the next request with one is answered 401.
    void revokeTokens();

    void script(const std::string& method, const std::string& path, Script script);
    void clearScripts();
    // Lets every hanging request go (it is then answered as without the script).
    void releaseHangs();

    std::vector<Request> received() const;
    std::vector<Request> received(const std::string& method, const std::string& path) const;
    int count(const std::string& method, const std::string& path) const;
    void clearReceived();

    // The service's state (the seed with every change since); a copy.
    Json state() const;
    // Replaces one top-level entry of the state.
    void setState(const std::string& key, Json value);
    // A course the course builder made: a goal's course with a dashboard and a syllabus.
    int64_t addBuiltCourse(const std::string& goal);

    // What a later fake needs to go on where this one stopped, as a real service keeps its students
    // across restarts: the state, the tokens it minted and its next id. `revision` counts the
    // requests answered, so a caller keeping it on disk writes it again only after a change.
    Json kept() const;
    uint64_t revision() const;
    // Goes on from what `kept` gave (of this fake or an earlier one; addresses of the earlier one's
    // media now point here). Throws std::runtime_error, changing nothing, when it is not such a value.
    void restoreKept(const Json& kept);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quirn::test
