#pragma once
// The tutor transport: one session at a time with the tutor service, run on the transport's own
// thread. Every call returns at once; outcomes arrive as events in the queue (`poll`).
//
// Protocol: a TCP connection to the address given to connect ("brio://host:port"), carrying one
// JSON object per line, each with a "type". See README.md for the messages both ways.
#include "brio/event_queue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quirn::core::brio {

struct ConnectRequest {
    std::string server;
    std::string voice;
    std::string language;
    std::optional<std::string> token;
    bool greet = false;
    friend bool operator==(const ConnectRequest&, const ConnectRequest&) = default;
};

class Transport {
public:
    static Transport& instance();

    // How long a connect may take, from the call to the service's welcome.
    static constexpr int kConnectTimeoutMs = 10'000;

    void init();
    // A connect during a session ends that one first, except that an equal connect asked for
    // before that session's welcome reached the caller joins it (one `connected` for both).
    void connect(ConnectRequest request);
    void disconnect();
    void openMic();
    void closeMic();
    void sendAudio(std::vector<uint8_t> pcm16);
    void sendContext(std::vector<uint8_t> packet);
    void sendControl(std::string message);
    void sendText(std::string text);

    // The oldest queued event (an encoded BrioEventDto), none when there is none.
    std::optional<wire::Bytes8> poll() { return events_.pop(); }
    // The shaping text of a board step, once; "" when the step brought none.
    std::string takeShaping(uint32_t step);

    EventQueue& events() { return events_; }

    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

private:
    Transport() = default;

    struct Command {
        enum Kind { Connect, Disconnect, OpenMic, CloseMic, Audio, Context, Control, Text } kind;
        ConnectRequest connect;
        std::string text;
        std::vector<uint8_t> bytes;
        uint64_t welcomesBefore = 0; // welcomes delivered when the caller asked (connects only)
    };

    void enqueue(Command command);
    void run();
    void handle(Command& command);
    void handleLine(const std::string& line);
    bool send(const std::string& line);
    void endSession(const std::string& why);
    void status(const std::string& action);

    EventQueue events_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Command> commands_;
    std::thread thread_;
    bool started_ = false;

    std::mutex shapingMutex_;
    std::map<uint32_t, std::string> shaping_;

    // Owned by the transport thread.
    class Session;
    Session* session_ = nullptr;
    bool micOpen_ = false;
    std::atomic<uint64_t> welcomes_{0};
};

} // namespace quirn::core::brio
