// quirn_fake_cadra: the fake learning service and, beside it, the web API fake whose Google
// sign-in mints the identity tokens the learning service then takes. Prints the variables that
// point Quirn at both and runs until it is stopped (SIGINT or SIGTERM). With --echo it also
// prints each request it received, one line each ("> POST /goals/1/plan/close {...}"), so a check
// driving Quirn from outside can see what reached the service. Each --delay holds the answers to
// one path back for a while (a check that wants to see what shows while something loads). With
// --new-student the learning service starts with a student who has just arrived (the Google
// account's name and nothing else) rather than the seed's returning one; each --state replaces
// one top-level entry of its state (a check that wants a week without weekends or days off).
// With --keep DIR both fakes keep what they hold in DIR/stand-ins.json (the student, the tokens
// they handed out, their ports) and the next start with the same DIR goes on from there, as the
// real services do across a restart: scripts/run keeps one beside each data folder, so a student
// who closes Quirn and starts it again is still signed in and finds their goals. A file that can't
// be read is set aside (".unreadable") and the fakes start afresh.
//
//   build/bin/quirn_fake_cadra [--env-file FILE] [--open] [--echo] [--new-student] [--keep DIR] [--state KEY
//   JSON]... [--delay METHOD PATH MS]...
#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_web_api/fake_web_api.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}

namespace fs = std::filesystem;
using Json = quirn::test::FakeCadra::Json;

// A kept file that can't be used is moved aside, so nothing is lost, and said on stderr.
void setAside(const fs::path& file, const std::string& why) {
    fs::path aside = file;
    aside += ".unreadable";
    std::error_code ec;
    fs::rename(file, aside, ec);
    std::cerr << "quirn_fake_cadra: " << file.string() << ": " << why << "; starting afresh (the file is now "
              << aside.string() << ")\n";
}

// What an earlier run with the same --keep folder left, or null when there is none or it can't
// be read (then it is set aside).
Json readKept(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return nullptr;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json kept = Json::parse(text, nullptr, false);
    if (kept.is_object() && kept.contains("cadra") && kept.contains("webApi")) return kept;
    setAside(file, "not a kept state");
    return nullptr;
}

// Writes the file whole or not at all, readable by its owner only: it holds the fakes' tokens.
void writeKept(const fs::path& file, const Json& kept) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path part = file;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << kept.dump();
        if (!out.flush()) {
            std::cerr << "quirn_fake_cadra: could not write " << part.string() << "\n";
            return;
        }
    }
    fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    fs::rename(part, file, ec);
    if (ec) std::cerr << "quirn_fake_cadra: could not keep " << file.string() << ": " << ec.message() << "\n";
}
} // namespace

int main(int argc, char** argv) {
    std::string envFile;
    bool open = false; // serve without a token, as for a student who never signed in
    bool echo = false;
    bool newStudent = false; // a student who has just arrived, named after the Google account
    std::string keepDir;
    struct Delay {
        std::string method, path;
        int ms;
    };
    std::vector<Delay> delays;
    std::vector<std::pair<std::string, std::string>> entries; // --state KEY JSON
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--env-file") == 0 && i + 1 < argc) {
            envFile = argv[++i];
        } else if (std::strcmp(argv[i], "--open") == 0) {
            open = true;
        } else if (std::strcmp(argv[i], "--echo") == 0) {
            echo = true;
        } else if (std::strcmp(argv[i], "--new-student") == 0) {
            newStudent = true;
        } else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) {
            keepDir = argv[++i];
        } else if (std::strcmp(argv[i], "--state") == 0 && i + 2 < argc) {
            entries.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (std::strcmp(argv[i], "--delay") == 0 && i + 3 < argc) {
            delays.push_back({argv[i + 1], argv[i + 2], std::atoi(argv[i + 3])});
            i += 3;
        } else {
            std::cerr << "usage: quirn_fake_cadra [--env-file FILE] [--open] [--echo] [--new-student] [--keep DIR] "
                         "[--state KEY JSON]... [--delay METHOD PATH MS]...\n";
            return 2;
        }
    }
    try {
        const fs::path keepFile = keepDir.empty() ? fs::path() : fs::path(keepDir) / "stand-ins.json";
        Json kept = keepFile.empty() ? Json() : readKept(keepFile);
        const auto keptPort = [&](const char* key) {
            return kept.is_object() && kept.contains(key) && kept[key].is_number_integer() ? kept[key].get<int>() : 0;
        };
        quirn::test::FakeWebApi::Options webOptions;
        webOptions.port = keptPort("webPort"); // the saved Google sign-in names this address
        quirn::test::FakeWebApi webApi(webOptions);
        quirn::test::FakeCadra cadra(quirn::test::FakeCadra::Options{.fixturesDir = {},
                                                                     .samplesDir = {},
                                                                     .requireToken = !open,
                                                                     .newStudent = newStudent,
                                                                     .newStudentName = webApi.options().googleName,
                                                                     .port = keptPort("cadraPort")});
        cadra.acceptIdToken = [&webApi](const std::string& idToken) { return webApi.issuedIdToken(idToken); };
        webApi.buildCourse = [&cadra](const std::string& goal) { return cadra.addBuiltCourse(goal); };
        if (kept.is_object()) {
            try {
                webApi.restoreKept(kept["webApi"].dump());
                cadra.restoreKept(kept["cadra"]);
            } catch (const std::exception& error) {
                setAside(keepFile, error.what());
            }
        }
        uint64_t keptRevision = 0;
        const auto keep = [&] {
            if (keepFile.empty()) return;
            const uint64_t revision = cadra.revision() + webApi.revision();
            if (revision == keptRevision) return;
            keptRevision = revision;
            writeKept(keepFile, Json{{"cadraPort", std::stoi(cadra.endpoint().substr(cadra.endpoint().rfind(':') + 1))},
                                     {"webPort", std::stoi(webApi.endpoint().substr(webApi.endpoint().rfind(':') + 1))},
                                     {"cadra", cadra.kept()},
                                     {"webApi", Json::parse(webApi.kept())}});
        };
        for (const auto& [key, json] : entries) cadra.setState(key, quirn::test::FakeCadra::Json::parse(json));
        for (const Delay& d : delays) {
            quirn::test::FakeCadra::Script held;
            held.delayMs = d.ms;
            cadra.script(d.method, d.path, held);
        }
        const std::string vars = "QUIRN_CADRA_API=" + cadra.endpoint() + "\nQUIRN_WEB_API=" + webApi.endpoint() + "\n";
        std::cout << vars << std::flush;
        if (!envFile.empty()) {
            std::ofstream out(envFile + ".tmp");
            out << vars;
            out.close();
            std::rename((envFile + ".tmp").c_str(), envFile.c_str());
        }
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        size_t echoed = 0;
        keep();
        for (int tick = 1; !stopRequested; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (tick % 5 == 0) keep();
            if (!echo) continue;
            const std::vector<quirn::test::FakeCadra::Request> all = cadra.received();
            for (; echoed < all.size(); ++echoed) {
                const auto& r = all[echoed];
                std::cout << "> " << r.method << ' ' << r.path << (r.query.empty() ? "" : "?") << r.query << ' '
                          << r.body << '\n';
            }
            std::cout << std::flush;
        }
        keep();
    } catch (const std::exception& error) {
        std::cerr << "quirn_fake_cadra: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
