#pragma once
// A TCP connection that carries text lines (one JSON object each): connect with a time limit,
// write whole lines, read whatever lines have arrived within a short wait. Also the listening side,
// for the loopback tutor of the tests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quirn::core::brio {

// The host and port of a service address such as "brio://127.0.0.1:7311", "ws://host:80/live" or
// "host:7311" (scheme and path are ignored). None when there is no host or no valid port.
struct HostPort {
    std::string host;
    uint16_t port = 0;
};
std::optional<HostPort> parseAddress(const std::string& address);

class LineSocket {
public:
    LineSocket() = default;
    explicit LineSocket(intptr_t fd) : fd_(fd) {}
    ~LineSocket();
    LineSocket(LineSocket&& other) noexcept;
    LineSocket& operator=(LineSocket&& other) noexcept;
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;

    // Connects, giving up after `timeoutMs`; on failure the text says why.
    static LineSocket connectTo(const HostPort& to, int timeoutMs, std::string& error);

    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Stops a blocked read on another thread (the socket stays owned here).
    void shutdown();

    // Writes `line` and a newline. False once the peer is gone.
    bool sendLine(const std::string& line);

    enum class ReadResult { Lines, Timeout, Closed };
    // Waits up to `timeoutMs` for data and appends every complete line to `lines`. Lines longer
    // than kMaxLine close the connection (a peer that never ends a line can't grow memory).
    ReadResult readLines(std::vector<std::string>& lines, int timeoutMs);

    static constexpr std::size_t kMaxLine = 64u << 20;

private:
    intptr_t fd_ = -1;
    std::string pending_;
};

// A listening socket on 127.0.0.1.
class LineListener {
public:
    // Port 0 picks a free one.
    explicit LineListener(uint16_t port = 0);
    ~LineListener();
    LineListener(const LineListener&) = delete;
    LineListener& operator=(const LineListener&) = delete;

    uint16_t port() const { return port_; }
    // Waits up to `timeoutMs` for a connection; an unopened socket when none came.
    LineSocket accept(int timeoutMs);
    void close();

private:
    intptr_t fd_ = -1;
    uint16_t port_ = 0;
};

} // namespace quirn::core::brio
