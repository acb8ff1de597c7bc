/*
 * Runs a tutor session on one background thread. Public calls only queue a Command under mutex_
 * and wake that thread; run() takes the queued commands in order, lets handle() turn them into
 * JSON lines, then reads the socket and lets handleLine() turn replies into events for poll().
 * session_ and micOpen_ belong to that thread and need no lock, while shaping_ is shared with
 * takeShaping() under a mutex of its own. Any step that writes or handles a line may end the
 * session, so session_ must be checked again afterwards.
 */
#include "brio/transport.h"

#include "brio/base64.h"
#include "brio/line_socket.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace quirn::core::brio {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Lives from a successful TCP connect until endSession() deletes it; a null session_ is how the
// rest of the code knows there is none.
class Transport::Session {
public:
    LineSocket socket;
    ConnectRequest request;
    uint64_t welcomesAtStart = 0;
    bool welcomed = false;
    Clock::time_point deadline; // for the welcome
};

namespace {

BrioEventDto event(auto record) {
    BrioEventDto e;
    e.value = std::move(record);
    return e;
}

// A missing field and one of another type both read as "", so callers can't tell them apart.
std::string textField(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An absent or empty field gives no bytes, but text that fails to decode throws; handleLine()
// catches that and reports it as an error status.
std::vector<uint8_t> bytesField(const json& j, const char* key) {
    const std::string text = textField(j, key);
    if (text.empty()) return {};
    auto bytes = base64Decode(text);
    if (!bytes) throw std::runtime_error(std::string("\"") + key + "\" is not Base64");
    return std::move(*bytes);
}

template <class T> T numberField(const json& j, const char* key, T fallback) {
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<T>() : fallback;
}

} // namespace

Transport& Transport::instance() {
    // Never destroyed: the thread may still run while the program exits.
    static Transport* transport = new Transport;
    return *transport;
}

void Transport::init() {
    std::lock_guard lock(mutex_);
    // Tested and set under the lock, so callers arriving together start one thread between them.
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
    thread_.detach();
}

void Transport::enqueue(Command command) {
    // Must come before the lock below: init() takes the same mutex, which can't be locked twice by
    // one thread.
    init();
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    wake_.notify_one();
}

void Transport::connect(ConnectRequest request) {
    // The welcome count is read on the caller's thread, at the time of the call, because handle()
    // may run after a welcome has changed it.
    Command c{Command::Connect, std::move(request), {}, {}, welcomes_.load()};
    enqueue(std::move(c));
}
void Transport::disconnect() {
    enqueue({Command::Disconnect, {}, {}, {}});
}
void Transport::openMic() {
    enqueue({Command::OpenMic, {}, {}, {}});
}
void Transport::closeMic() {
    enqueue({Command::CloseMic, {}, {}, {}});
}
void Transport::sendAudio(std::vector<uint8_t> pcm16) {
    enqueue({Command::Audio, {}, {}, std::move(pcm16)});
}
void Transport::sendContext(std::vector<uint8_t> packet) {
    enqueue({Command::Context, {}, {}, std::move(packet)});
}
void Transport::sendControl(std::string message) {
    enqueue({Command::Control, {}, std::move(message), {}});
}
void Transport::sendText(std::string text) {
    enqueue({Command::Text, {}, std::move(text), {}});
}

std::string Transport::takeShaping(uint32_t step) {
    std::lock_guard lock(shapingMutex_);
    const auto it = shaping_.find(step);
    if (it == shaping_.end()) return {};
    std::string text = std::move(it->second);
    shaping_.erase(it);
    return text;
}

void Transport::status(const std::string& action) {
    events_.push(event(BrioControl{action}));
}

void Transport::run() {
    std::vector<std::string> lines;
    for (;;) {
        std::deque<Command> batch;
        {
            std::unique_lock lock(mutex_);
            // Sleeps only without a session. With one, the short read below does the waiting, so a
            // new command is noticed after about 5 ms at most when the line is quiet.
            if (!session_) wake_.wait(lock, [&] { return !commands_.empty(); });
            // Takes the whole queue at once and handles it unlocked, so a slow connect doesn't
            // block callers in enqueue().
            batch.swap(commands_);
        }
        for (Command& c : batch) handle(c);
        if (!session_) continue;

        lines.clear();
        const auto result = session_->socket.readLines(lines, 5);
        for (const std::string& line : lines) {
            handleLine(line);
            // A "refused" or "bye" line deletes the session; the lines after it are dropped, as
            // handleLine() needs a live one.
            if (!session_) break;
        }
        if (!session_) continue;
        // Checked after the lines are handled, so messages that came just before the close, or a
        // welcome in this read, still count.
        if (result == LineSocket::ReadResult::Closed) {
            endSession("DISC: the tutor service closed the session");
        } else if (!session_->welcomed && Clock::now() > session_->deadline) {
            endSession("DISC: the tutor service did not answer in time");
        }
    }
}

// A failed write ends the session here, so after false session_ is null and the disconnect has
// already been reported.
bool Transport::send(const std::string& line) {
    if (!session_) return false;
    if (session_->socket.sendLine(line)) return true;
    endSession("DISC: the connection to the tutor service was lost");
    return false;
}

// Reports the reason first, then BrioDisconnected. An empty reason, used for ends that were asked
// for, sends the event alone. The null check keeps one session from being reported as ended twice.
void Transport::endSession(const std::string& why) {
    if (!session_) return;
    delete session_;
    session_ = nullptr;
    micOpen_ = false;
    if (!why.empty()) status(why);
    events_.push(event(BrioDisconnected{}));
}

void Transport::handle(Command& c) {
    switch (c.kind) {
    case Command::Connect: {
        // Two callers connecting at once share one session: an equal connect asked for before this
        // session's welcome came joins it, instead of ending it with a disconnect that would fail
        // the first caller's wait. (The welcome may already have been read by the time this runs.)
        if (session_ && session_->request == c.connect && c.welcomesBefore == session_->welcomesAtStart) return;
        if (session_) endSession("");
        const auto address = parseAddress(c.connect.server);
        if (!address) {
            status("DISC: no usable tutor address \"" + c.connect.server + "\"");
            events_.push(event(BrioDisconnected{}));
            return;
        }
        std::string error;
        LineSocket socket = LineSocket::connectTo(*address, kConnectTimeoutMs, error);
        if (!socket.isOpen()) {
            status("DISC: " + error);
            events_.push(event(BrioDisconnected{}));
            return;
        }
        session_ = new Session;
        session_->socket = std::move(socket);
        session_->request = c.connect;
        // Later connects are compared with this count. If it is 3, an equal request made before
        // the welcome also carries 3 and joins; one made after it carries 4 and replaces the
        // session.
        session_->welcomesAtStart = welcomes_.load();
        session_->deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
        {
            // Text left from the previous session would otherwise be handed out for a step with
            // the same number in this one.
            std::lock_guard lock(shapingMutex_);
            shaping_.clear();
        }
        json hello = {{"type", "hello"},
                      {"voice", c.connect.voice},
                      {"language", c.connect.language},
                      {"greet", c.connect.greet}};
        hello["token"] = c.connect.token ? json(*c.connect.token) : json(nullptr);
        // The result can be ignored: on failure send() has already ended the session and queued
        // its events.
        send(hello.dump());
        return;
    }
    case Command::Disconnect:
        if (session_) {
            // Bypasses send(), which on a failed write would report a lost connection although the
            // caller asked for the end.
            session_->socket.sendLine(json{{"type", "bye"}}.dump());
            endSession("");
        } else {
            events_.push(event(BrioDisconnected{}));
        }
        return;
    case Command::OpenMic:
        if (!session_) {
            // No turn can open: say so, and close it again so the caller's microphone flag clears.
            status("ERR: no tutor session for the microphone");
            events_.push(event(BrioMicStopped{}));
            return;
        }
        // The started event doesn't wait for the service. If "mic_started" follows, handleLine()
        // finds micOpen_ already set and adds no second event.
        if (send(json{{"type", "mic_open"}}.dump())) {
            micOpen_ = true;
            events_.push(event(BrioMicStarted{}));
        }
        return;
    case Command::CloseMic:
        if (session_) send(json{{"type", "mic_close"}}.dump());
        micOpen_ = false;
        // Sent even with no session or after a failed write, so a close request is answered by a
        // stopped event in each case.
        events_.push(event(BrioMicStopped{}));
        return;
    case Command::Audio:
        // Audio outside an open microphone is dropped without a status, unlike the other messages,
        // which report a missing session.
        if (session_ && micOpen_) send(json{{"type", "audio"}, {"pcm16", base64Encode(c.bytes)}}.dump());
        return;
    case Command::Context: {
        if (!session_) {
            status("ERR: no tutor session: context not sent");
            return;
        }
        json j = {{"type", "context"}};
        // Only the first byte decides: a packet starting with '{' travels as a string under
        // "json", anything else, an empty packet included, as Base64 under "bytes".
        if (!c.bytes.empty() && c.bytes.front() == '{')
            j["json"] = std::string(c.bytes.begin(), c.bytes.end());
        else
            j["bytes"] = base64Encode(c.bytes);
        // A JSON packet that isn't valid UTF-8 can't go in a JSON string: send it as bytes.
        std::string line;
        try {
            line = j.dump();
        } catch (const json::exception&) {
            line = json{{"type", "context"}, {"bytes", base64Encode(c.bytes)}}.dump();
        }
        send(line);
        return;
    }
    case Command::Control:
        if (!session_) {
            status("ERR: no tutor session: control message not sent");
            return;
        }
        // Invalid UTF-8 is replaced rather than thrown on, since handle() has no catch here. The
        // -1 keeps the output on one line, and newlines inside the text are escaped, so the line
        // framing holds.
        send(json{{"type", "control"}, {"message", c.text}}.dump(-1, ' ', false, json::error_handler_t::replace));
        return;
    case Command::Text:
        if (!session_) {
            status("ERR: no tutor session: message not sent");
            return;
        }
        send(json{{"type", "text"}, {"text", c.text}}.dump(-1, ' ', false, json::error_handler_t::replace));
        return;
    }
}

// Needs a live session, since the welcome branch uses session_ unchecked. Bad input becomes an
// "ERR:" status and the session goes on.
void Transport::handleLine(const std::string& line) {
    json j;
    try {
        j = json::parse(line);
    } catch (const json::exception&) {
        status("ERR: unreadable message from the tutor service");
        return;
    }
    if (!j.is_object()) {
        status("ERR: unreadable message from the tutor service");
        return;
    }
    const std::string type = textField(j, "type");
    try {
        if (type == "welcome") {
            if (!session_->welcomed) {
                session_->welcomed = true;
                // Raised before the event is queued, so a caller that has seen BrioConnected and
                // connects again carries the new count.
                ++welcomes_;
                events_.push(event(BrioConnected{}));
            }
        } else if (type == "refused") {
            const std::string reason = textField(j, "reason");
            endSession("DISC: " + (reason.empty() ? std::string("the tutor service refused the session") : reason));
        } else if (type == "bye") {
            endSession("DISC: the tutor service ended the session");
        } else if (type == "say") {
            events_.push(event(BrioTutorResponse{textField(j, "text")}));
        } else if (type == "transcript") {
            events_.push(event(BrioTranscript{textField(j, "text")}));
        } else if (type == "control") {
            // The action is a plain word or a JSON object; objects may also come unquoted.
            const auto it = j.find("action");
            if (it == j.end()) return;
            // A string action is passed on bare and any other value as its JSON text: "clear"
            // gives clear, {"a":1} gives {"a":1}.
            events_.push(event(BrioControl{it->is_string() ? it->get<std::string>() : it->dump()}));
        } else if (type == "mic_started") {
            // The service may open or close the microphone by itself; comparing with the flag
            // queues an event only when the state changes.
            if (!micOpen_) {
                micOpen_ = true;
                events_.push(event(BrioMicStarted{}));
            }
        } else if (type == "mic_stopped") {
            if (micOpen_) {
                micOpen_ = false;
                events_.push(event(BrioMicStopped{}));
            }
        } else if (type == "tts") {
            events_.push(event(BrioTtsAudio{bytesField(j, "wav")}));
        } else if (type == "wb_step") {
            BrioWbStep step;
            step.step = numberField<uint32_t>(j, "step", 0);
            step.total = numberField<uint32_t>(j, "total", 0);
            step.snippet = textField(j, "snippet");
            step.voiceover = textField(j, "voiceover");
            step.durationMs = numberField<int32_t>(j, "duration_ms", 0);
            // Decoded before the shaping text is stored and the event queued, so a step with bad
            // Base64 leaves nothing behind.
            step.wbc = bytesField(j, "wbc");
            if (const auto s = j.find("shaping"); s != j.end() && !s->is_null()) {
                // Stored before the event is queued, so the text is there for whoever reacts to
                // the step by calling takeShaping().
                std::lock_guard lock(shapingMutex_);
                shaping_[step.step] = s->is_string() ? s->get<std::string>() : s->dump();
            }
            events_.push(event(std::move(step)));
        } else if (type == "wb_audio") {
            events_.push(event(BrioWbAudio{numberField<uint32_t>(j, "step", 0), bytesField(j, "ogg")}));
        } else if (type == "error") {
            status("ERR: " + textField(j, "text"));
        }
        // Anything else is a message of a newer service: ignored.
    } catch (const std::exception& e) {
        status(std::string("ERR: bad \"") + type + "\" message from the tutor service: " + e.what());
    }
}

} // namespace quirn::core::brio
