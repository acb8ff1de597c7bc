// quirn_fake_cadra: the fake learning service and, beside it, the web API fake whose Google
// sign-in mints the identity tokens the learning service then takes. Prints the variables that
// point Quirn at both and runs until it is stopped (SIGINT or SIGTERM). With --echo it also
// prints each request it received, one line each ("> POST /goals/1/plan/close {...}"), so a check
// driving Quirn from outside can see what reached the service. Each --delay holds the answers to
// one path back for a while (a check that wants to see what shows while something loads). With
// --new-student the learning service starts with a student who has just arrived (the Google
// account's name and nothing else) rather than the seed's returning one; each --state replaces
// one top-level entry of its state (a check that wants a week without weekends or days off).
//
//   build/bin/quirn_fake_cadra [--env-file FILE] [--open] [--echo] [--new-student] [--state KEY JSON]... [--delay
//   METHOD PATH MS]...
#include "support/fake_cadra/fake_cadra.h"
#include "support/fake_web_api/fake_web_api.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
} // namespace

int main(int argc, char** argv) {
    std::string envFile;
    bool open = false; // serve without a token, as for a student who never signed in
    bool echo = false;
    bool newStudent = false; // a student who has just arrived, named after the Google account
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
        } else if (std::strcmp(argv[i], "--state") == 0 && i + 2 < argc) {
            entries.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (std::strcmp(argv[i], "--delay") == 0 && i + 3 < argc) {
            delays.push_back({argv[i + 1], argv[i + 2], std::atoi(argv[i + 3])});
            i += 3;
        } else {
            std::cerr << "usage: quirn_fake_cadra [--env-file FILE] [--open] [--echo] [--new-student] [--state KEY "
                         "JSON]... [--delay METHOD PATH MS]...\n";
            return 2;
        }
    }
    try {
        quirn::test::FakeWebApi webApi;
        quirn::test::FakeCadra cadra(quirn::test::FakeCadra::Options{.fixturesDir = {},
                                                                     .samplesDir = {},
                                                                     .requireToken = !open,
                                                                     .newStudent = newStudent,
                                                                     .newStudentName = webApi.options().googleName});
        cadra.acceptIdToken = [&webApi](const std::string& idToken) { return webApi.issuedIdToken(idToken); };
        webApi.buildCourse = [&cadra](const std::string& goal) { return cadra.addBuiltCourse(goal); };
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
        while (!stopRequested) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!echo) continue;
            const std::vector<quirn::test::FakeCadra::Request> all = cadra.received();
            for (; echoed < all.size(); ++echoed) {
                const auto& r = all[echoed];
                std::cout << "> " << r.method << ' ' << r.path << (r.query.empty() ? "" : "?") << r.query << ' '
                          << r.body << '\n';
            }
            std::cout << std::flush;
        }
    } catch (const std::exception& error) {
        std::cerr << "quirn_fake_cadra: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
