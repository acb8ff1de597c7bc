#pragma once
// Files served over loopback HTTP, as a model host serves them: "GET /<folder>/<name>" answers the
// bytes put under "<folder>/<name>", else the file at that path under the root folder, else 404.
// One file may be served spoilt (its first byte changed), to test checks of what was downloaded.
// Started on a free port of 127.0.0.1 by the constructor, stopped by the destructor.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quirn::test {

class FileServer {
public:
    // `root` empty: only what is put. `port` 0 takes a free one.
    explicit FileServer(std::string root = {}, int port = 0);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    void put(const std::string& path, const std::string& bytes);
    // Serves the file of that name (in any folder) with its first byte changed.
    void spoil(const std::string& name);
    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string url() const;
    // False when the asked-for port could not be bound.
    bool listening() const { return port_ > 0; }
    // The paths asked for so far ("<folder>/<name>"), in order.
    std::vector<std::string> requested() const;

private:
    std::string root_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::string spoilt_;
    std::vector<std::string> requested_;
};

} // namespace quirn::test
