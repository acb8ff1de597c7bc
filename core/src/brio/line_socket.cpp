/*
 * Puts Winsock and POSIX TCP sockets behind one set of calls. connectTo() and
 * LineListener::accept() yield a LineSocket that owns its descriptor; sendLine() then ends each
 * text with a newline, and readLines() cuts incoming bytes at newlines, keeping an unfinished tail
 * in pending_ between calls. A descriptor of -1 means closed, and sending or reading then fails at
 * once. Time limits come from polling in waitFor().
 */
#include "brio/line_socket.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
#define QUIRN_POLL WSAPoll
#define QUIRN_CLOSE closesocket
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#define QUIRN_POLL ::poll
#define QUIRN_CLOSE ::close
#endif

namespace quirn::core::brio {

namespace {

#ifdef _WIN32
struct WinsockInit {
    WinsockInit() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
void ensureSockets() {
    static WinsockInit init;
}
void setNonBlocking(intptr_t fd, bool on) {
    u_long mode = on ? 1 : 0;
    ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &mode);
}
constexpr int kInProgress = WSAEWOULDBLOCK;
int lastError() {
    return WSAGetLastError();
}
constexpr int kNoSignal = 0;
#else
void ensureSockets() {}
void setNonBlocking(intptr_t fd, bool on) {
    const int flags = fcntl(static_cast<int>(fd), F_GETFL, 0);
    fcntl(static_cast<int>(fd), F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}
constexpr int kInProgress = EINPROGRESS;
int lastError() {
    return errno;
}
// Makes a send to a vanished peer fail with an error instead of raising SIGPIPE, which by default
// ends the process.
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

// Returns 0 on timeout, a negative value on failure, and otherwise the event bits. These may
// include POLLERR or POLLHUP unasked, so callers learn the real outcome from the next socket call.
int waitFor(intptr_t fd, short events, int timeoutMs) {
    pollfd p{};
    p.fd = static_cast<decltype(p.fd)>(fd);
    p.events = events;
    for (;;) {
        const int n = QUIRN_POLL(&p, 1, timeoutMs);
        if (n < 0 && lastError() == EINTR) continue;
        if (n <= 0) return n;
        return p.revents;
    }
}

} // namespace

std::optional<HostPort> parseAddress(const std::string& address) {
    std::string rest = address;
    if (const auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
    if (const auto slash = rest.find('/'); slash != std::string::npos) rest = rest.substr(0, slash);
    // The last colon splits host from port, since an IPv6 host has colons of its own: "[::1]:7311"
    // splits at index 5, and the brackets then come off to leave "::1".
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size()) return std::nullopt;
    HostPort hp;
    hp.host = rest.substr(0, colon);
    if (hp.host.size() > 2 && hp.host.front() == '[' && hp.host.back() == ']')
        hp.host = hp.host.substr(1, hp.host.size() - 2);
    unsigned long port = 0;
    for (char c : rest.substr(colon + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned long>(c - '0');
        // Checked at each digit, so port is at most 65535 before the next multiplication and a
        // long run of digits can't overflow.
        if (port > 65535) return std::nullopt;
    }
    if (port == 0) return std::nullopt;
    hp.port = static_cast<uint16_t>(port);
    return hp;
}

LineSocket::~LineSocket() {
    close();
}

LineSocket::LineSocket(LineSocket&& other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_)) {
    // Two owners would close one descriptor twice, and the second close could hit an unrelated
    // socket given the same number.
    other.fd_ = -1;
}

LineSocket& LineSocket::operator=(LineSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        pending_ = std::move(other.pending_);
        other.fd_ = -1;
    }
    return *this;
}

void LineSocket::close() {
    if (fd_ >= 0) QUIRN_CLOSE(static_cast<int>(fd_));
    fd_ = -1;
    pending_.clear();
}

// Ends traffic both ways but leaves fd_ and pending_ alone, so the system can't reuse the number
// while another thread still waits on it.
void LineSocket::shutdown() {
#ifdef _WIN32
    if (fd_ >= 0) ::shutdown(static_cast<SOCKET>(fd_), SD_BOTH);
#else
    if (fd_ >= 0) ::shutdown(static_cast<int>(fd_), SHUT_RDWR);
#endif
}

LineSocket LineSocket::connectTo(const HostPort& to, int timeoutMs, std::string& error) {
    ensureSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(to.port);
    if (getaddrinfo(to.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        error = "unknown host " + to.host;
        return {};
    }
    error = "could not reach " + to.host + ":" + port;
    for (addrinfo* a = found; a; a = a->ai_next) {
        const auto fd = static_cast<intptr_t>(::socket(a->ai_family, a->ai_socktype, a->ai_protocol));
        if (fd < 0) continue;
        // A blocking connect would wait as long as the system likes; in non-blocking mode it
        // returns at once and waitFor() sets the limit.
        setNonBlocking(fd, true);
        int rc = ::connect(static_cast<int>(fd), a->ai_addr, static_cast<socklen_t>(a->ai_addrlen));
        if (rc != 0 && lastError() == kInProgress) {
            const int ev = waitFor(fd, POLLOUT, timeoutMs);
            int soError = 0;
            socklen_t len = sizeof soError;
            // A failed attempt also makes the socket ready, so readiness alone proves nothing:
            // SO_ERROR tells whether the connection was made.
            getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
            rc = (ev > 0 && soError == 0) ? 0 : -1;
            if (ev == 0) error = "timed out reaching " + to.host + ":" + port;
        }
        if (rc == 0) {
            // sendLine() relies on blocking sends: on a non-blocking socket a full send buffer
            // would look like a lost connection.
            setNonBlocking(fd, false);
            int one = 1;
            setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&one), sizeof one);
            freeaddrinfo(found);
            error.clear();
            return LineSocket(fd);
        }
        QUIRN_CLOSE(static_cast<int>(fd));
    }
    freeaddrinfo(found);
    return {};
}

bool LineSocket::sendLine(const std::string& line) {
    if (fd_ < 0) return false;
    std::string data = line;
    data += '\n';
    std::size_t sent = 0;
    while (sent < data.size()) {
        const auto n =
            ::send(static_cast<int>(fd_), data.data() + sent, static_cast<int>(data.size() - sent), kNoSignal);
        if (n < 0 && lastError() == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Does at most one recv() per call. Bytes that complete no line give Timeout, just as silence
// does, and wait in pending_ for the next call.
LineSocket::ReadResult LineSocket::readLines(std::vector<std::string>& lines, int timeoutMs) {
    if (fd_ < 0) return ReadResult::Closed;
    const int ev = waitFor(fd_, POLLIN, timeoutMs);
    if (ev == 0) return ReadResult::Timeout;
    if (ev < 0) return ReadResult::Closed;
    char buf[65536];
    const auto n = ::recv(static_cast<int>(fd_), buf, sizeof buf, 0);
    if (n <= 0) return ReadResult::Closed;
    pending_.append(buf, static_cast<std::size_t>(n));
    const std::size_t before = lines.size();
    std::size_t start = 0;
    // With pending_ holding "a\r\nb", the loop appends "a", moves start to 3, and the erase below
    // leaves "b". Blank lines are skipped.
    for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = pending_.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
    }
    pending_.erase(0, start);
    // Measures only the unfinished tail. Lines completed by this read are already in `lines`, even
    // when Closed is returned.
    if (pending_.size() > kMaxLine) return ReadResult::Closed;
    return lines.size() > before ? ReadResult::Lines : ReadResult::Timeout;
}

LineListener::LineListener(uint16_t port) {
    ensureSockets();
    fd_ = static_cast<intptr_t>(::socket(AF_INET, SOCK_STREAM, 0));
    if (fd_ < 0) throw std::runtime_error("cannot open a socket");
    int one = 1;
    setsockopt(static_cast<int>(fd_), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&one), sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(static_cast<int>(fd_), 8) != 0) {
        // The destructor doesn't run for an object whose constructor throws, so the descriptor
        // must be closed here.
        close();
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    socklen_t len = sizeof addr;
    // With port 0 the system picks the number at bind time; reading the address back is how port()
    // learns it.
    getsockname(static_cast<int>(fd_), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

LineListener::~LineListener() {
    close();
}

void LineListener::close() {
    if (fd_ >= 0) QUIRN_CLOSE(static_cast<int>(fd_));
    fd_ = -1;
}

LineSocket LineListener::accept(int timeoutMs) {
    if (fd_ < 0) return {};
    if (waitFor(fd_, POLLIN, timeoutMs) <= 0) return {};
    const auto fd = static_cast<intptr_t>(::accept(static_cast<int>(fd_), nullptr, nullptr));
    if (fd < 0) return {};
    return LineSocket(fd);
}

} // namespace quirn::core::brio
