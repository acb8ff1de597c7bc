// build/bin/quirn_model_host: our stand-in for the host the recognition model sets are downloaded
// from. It serves the packaged sets ("<version>/<file>", as the core asks for them) on loopback,
// prints the address to give Quirn as QUIRN_MODELS_URL, and runs until it is stopped (SIGINT or
// SIGTERM). scripts/run starts it when QUIRN_MODELS_URL is not set.
//
//   quirn_model_host [--root FOLDER] [--port N]
//
// FOLDER defaults to the build tree's copy of assets/models/sets beside this program; N to a free port.
#include "support/file_server/file_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

std::filesystem::path programFolder(const char* argv0) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path();
    return std::filesystem::absolute(argv0).parent_path();
}

int usage() {
    std::fprintf(stderr, "usage: quirn_model_host [--root FOLDER] [--port N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path root = programFolder(argv[0]) / ".." / "data" / "assets" / "models" / "sets";
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
            if (port <= 0 || port > 65535) return usage();
        } else {
            return usage();
        }
    }
    std::error_code ec;
    root = std::filesystem::weakly_canonical(root, ec);
    if (ec || !std::filesystem::is_directory(root)) {
        std::fprintf(stderr, "quirn_model_host: no model sets at %s\n", root.string().c_str());
        return 1;
    }
    quirn::test::FileServer host(root.string(), port);
    if (!host.listening()) {
        std::fprintf(stderr, "quirn_model_host: port %d is taken\n", port);
        return 1;
    }
    std::printf("QUIRN_MODELS_URL=%s\n", host.url().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "quirn_model_host: serving %s\n", root.string().c_str());
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
