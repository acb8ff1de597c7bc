#pragma once
// A fake of the hosted language-model service on 127.0.0.1 at a free port: it answers
// "POST /v1beta/models/<model>:generateContent?key=..." with a canned candidate, and can be told
// to fail with a status, send malformed JSON, or hold its answer back. It records every request.
//
//   quirn::test::FakeLmService lm;         // listening once constructed
//   lm.baseUrl();                          // "http://127.0.0.1:<port>"
//   lm.setReply(FakeLmService::answer("2")); // the next answers
//   lm.received();                         // what came in
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quirn::test {

class FakeLmService {
public:
    struct Reply {
        std::string text = "I see, please draw it on the whiteboard.";
        int status = 200;
        bool malformed = false;             // a body that is not JSON
        std::chrono::milliseconds delay{0}; // held back this long before answering
    };
    static Reply answer(std::string text, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        Reply r;
        r.text = std::move(text);
        r.delay = delay;
        return r;
    }
    static Reply failure(int status) {
        Reply r;
        r.status = status;
        return r;
    }
    static Reply malformedJson() {
        Reply r;
        r.malformed = true;
        return r;
    }
    struct Request {
        std::string method, path, key, contentType, body;
    };

    FakeLmService();
    ~FakeLmService();
    FakeLmService(const FakeLmService&) = delete;
    FakeLmService& operator=(const FakeLmService&) = delete;

    std::string baseUrl() const;
    int port() const;
    void setReply(Reply reply);
    std::vector<Request> received() const;
    // Ends any held-back answer at once (before the service stops).
    void release();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quirn::test
