/*
 * Looks each requested path up in the bytes given to `put`, then under the root folder, and
 * answers 404 when neither has it. The handler runs on the server's threads, so a mutex guards
 * what it shares with the test: the put files, the spoilt name and the log of requests.
 */
#include "support/file_server/file_server.h"

#include <httplib.h>

#include <fstream>
#include <iterator>

namespace quirn::test {

FileServer::FileServer(std::string root, int port)
    : root_(std::move(root)), server_(std::make_unique<httplib::Server>()) {
    // Names of one path part each: nothing outside the root can be asked for.
    server_->Get(R"(/([\w.-]+)/([\w.-]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string folder = req.matches[1].str(), name = req.matches[2].str();
        const std::string path = folder + "/" + name;
        std::string bytes;
        bool found = false;
        {
            // Bytes are copied out so that the disk read below runs without the lock. Paths that
            // end in a 404 are logged too.
            std::lock_guard lock(mutex_);
            requested_.push_back(path);
            if (const auto it = files_.find(path); it != files_.end()) {
                bytes = it->second;
                found = true;
            }
        }
        // The route's pattern allows dots, so ".." matches it and has to be refused here.
        if (!found && !root_.empty() && folder != ".." && name != "..") {
            std::ifstream in(root_ + "/" + path, std::ios::binary);
            if (in) {
                bytes.assign(std::istreambuf_iterator<char>(in), {});
                found = true;
            }
        }
        if (!found) {
            res.status = 404;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Flips one bit of the copy, so "A" becomes "a": the length stays the same and the
            // stored file is untouched.
            if (name == spoilt_ && !bytes.empty()) bytes[0] = char(bytes[0] ^ 0x20);
        }
        res.set_content(bytes, "application/octet-stream");
    });
    server_->set_tcp_nodelay(true); // a reply is not held back for the client's delayed acknowledgement
    if (port > 0)
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    else
        port_ = server_->bind_to_any_port("127.0.0.1");
    // No thread is started after a failed bind, hence the joinable test in the destructor.
    if (port_ <= 0) return;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
}

FileServer::~FileServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void FileServer::put(const std::string& path, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = bytes;
}

// Holds one name at a time; a second call replaces the first.
void FileServer::spoil(const std::string& name) {
    std::lock_guard lock(mutex_);
    spoilt_ = name;
}

std::string FileServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> FileServer::requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

} // namespace quirn::test
