/*
 * Runs an HTTP server on its own thread and answers each generateContent POST from the reply
 * currently set. The handler and the test's calls meet in one State under its mutex: the handler
 * records the request, copies the reply, waits out any delay and then writes the response without
 * the lock.
 */
#include "support/fake_lm_service/fake_lm_service.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quirn::test {

struct FakeLmService::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable released;
    bool releasing = false;
    Reply reply;
    size_t served = 0;
    std::vector<Request> received;
};

FakeLmService::FakeLmService() : state_(std::make_unique<State>()) {
    State* s = state_.get();
    // The raw pointer stays valid because the destructor joins the server thread before State is
    // freed.
    s->server.Post(
        R"(/v1beta/models/([^/:]+):generateContent)", [s](const httplib::Request& req, httplib::Response& res) {
            Reply reply;
            std::string text;
            {
                std::unique_lock lock(s->mutex);
                // Recorded before the delay, so a test can see a request whose answer is still
                // held back.
                s->received.push_back(
                    {req.method, req.path, req.get_param_value("key"), req.get_header_value("Content-Type"), req.body});
                // A copy, so a setReply() during the wait changes later answers and not this one.
                reply = s->reply;
                text = reply.text;
                ++s->served;
                // The wait gives up the mutex, which lets release() and received() run meanwhile;
                // the predicate ignores spurious wake-ups.
                if (reply.delay.count() > 0) s->released.wait_for(lock, reply.delay, [s] { return s->releasing; });
            }
            res.status = reply.status;
            if (reply.malformed) {
                res.set_content("{\"candidates\": [", "application/json");
                return;
            }
            if (reply.status != 200) {
                res.set_content(R"({"error":{"code":500,"message":"the model is resting"}})", "application/json");
                return;
            }
            // The extra brace levels make "candidates" and "parts" arrays of one element each.
            nlohmann::json body = {{"candidates", {{{"content", {{"parts", {{{"text", text}}}}, {"role", "model"}}}}}}};
            res.set_content(body.dump(), "application/json");
        });
    // One request per connection: stopping then never waits out a keep-alive.
    s->server.set_keep_alive_max_count(1);
    s->server.set_tcp_nodelay(true); // a reply is not held back for the client's delayed acknowledgement
    // Bound before the thread starts, so the port is known once the constructor returns.
    s->port = s->server.bind_to_any_port("127.0.0.1");
    s->thread = std::thread([s] { s->server.listen_after_bind(); });
    while (!s->server.is_running()) std::this_thread::yield();
}

FakeLmService::~FakeLmService() {
    // Comes first, or the join would wait for a held-back answer to run out its delay.
    release();
    state_->server.stop();
    state_->thread.join();
}

std::string FakeLmService::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

int FakeLmService::port() const {
    return state_->port;
}

void FakeLmService::setReply(Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->reply = std::move(reply);
    state_->served = 0;
    // Undoes an earlier release(), so a delay in the new reply holds again. The recorded requests
    // are kept.
    state_->releasing = false;
}

std::vector<FakeLmService::Request> FakeLmService::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

void FakeLmService::release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->releasing = true;
    }
    state_->released.notify_all();
}

} // namespace quirn::test
