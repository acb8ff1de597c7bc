// quirn_sim_tutor: the simulated tutor as a program, for trying Quirn without the tutor service.
//   quirn_sim_tutor [--port N] [--script FILE] [--boards DIR] [--require-token] [--log]
// Point the tutor address setting (QUIRN_TUTOR_URL) at the address it prints (--port 0: a free
// port). With --log it prints "got <type>" (control and context: "got control <type>"; a photo
// "got context photo" with its crop box, a page context the rows it read, a labelled picture of
// working "got context picture" with its label) for every message it receives, in order, and
// `heard "<words>"` for what it heard in each spoken turn.
#include "sim_tutor/sim_tutor.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

namespace {
volatile std::sig_atomic_t stop = 0;
void onSignal(int) {
    stop = 1;
}
} // namespace

int main(int argc, char** argv) {
    quirn::test::SimTutor::Options options;
    bool log = false;
    options.port = 7311;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc)
            options.port = static_cast<uint16_t>(std::atoi(argv[++i]));
        else if (a == "--script" && i + 1 < argc)
            options.scriptPath = argv[++i];
        else if (a == "--boards" && i + 1 < argc)
            options.boardDir = argv[++i];
        else if (a == "--require-token")
            options.requireToken = true;
        else if (a == "--log")
            log = true;
        else {
            std::cerr << "usage: quirn_sim_tutor [--port N] [--script FILE] [--boards DIR] [--require-token] [--log]\n";
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        quirn::test::SimTutor tutor(options);
        std::cout << "simulated tutor listening on " << tutor.url() << std::endl;
        std::size_t logged = 0, heardLogged = 0;
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!log) continue;
            const auto received = tutor.received();
            for (; logged < received.size(); ++logged) {
                const nlohmann::json& m = received[logged];
                const std::string type = m.value("type", std::string());
                std::string inner;
                if (type == "control" || type == "context") {
                    const auto j = nlohmann::json::parse(m.value(type == "control" ? "message" : "json", std::string()),
                                                         nullptr, false);
                    if (j.is_object()) inner = j.value("type", std::string());
                    // A photo says what part of the page it holds; a page context what it read.
                    if (j.is_object() && j.contains("image") && j.contains("text")) {
                        inner = "picture " + j.value("text", std::string());
                    } else if (j.is_object() && j.contains("image") && !j.contains("v")) {
                        const nlohmann::json r = j.value("regions", nlohmann::json::array());
                        inner = "photo" + (r.is_array() && !r.empty() ? " " + r[0].dump() : std::string());
                    } else if (j.is_object() && j.contains("image")) {
                        inner = "page";
                        if (j.contains("ink_text") && j["ink_text"].is_array())
                            for (const nlohmann::json& row : j["ink_text"])
                                if (row.is_object())
                                    inner +=
                                        " [" + row.value("id", std::string()) + "] " + row.value("text", std::string());
                    } else if (j.is_object() && j.contains("ink_text") && j["ink_text"].is_array()) {
                        for (const nlohmann::json& row : j["ink_text"])
                            if (row.is_object())
                                inner +=
                                    " [" + row.value("id", std::string()) + "] " + row.value("text", std::string());
                    }
                }
                if (type == "audio") continue; // fifty a second: counted by the turn, not logged
                std::cout << "got " << type << (inner.empty() ? "" : " " + inner) << std::endl;
            }
            const auto heard = tutor.heard();
            for (; heardLogged < heard.size(); ++heardLogged)
                std::cout << "heard \"" << heard[heardLogged] << "\"" << std::endl;
        }
    } catch (const std::exception& e) {
        std::cerr << "quirn_sim_tutor: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
