// A child process saves strokes and is killed with SIGKILL at random moments, again and again;
// after every kill the notebook opens and holds every stroke whose save had been acknowledged.
//
// The child is this same test program started again with QUIRN_STORE_CRASH_CHILD set: a static
// initialiser below takes over before GoogleTest starts. It reports each acknowledged save as one
// line "<sequence> <stroke id>" on its stdout, which the parent reads through a pipe.
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace quirn::core::store::test {
namespace {

constexpr const char* kChildEnv = "QUIRN_STORE_CRASH_CHILD";

// Runs in the child: open, then save strokes forever, each acknowledged only once it returned.
[[noreturn]] void childMain(const char* path, long firstSequence) {
    try {
        NotebookStore store;
        store.open(path);
        for (long seq = firstSequence;; ++seq) {
            Stroke s = makeStroke(3 + static_cast<int>(seq % 40));
            s.baseRadius = static_cast<float>(seq); // the stroke's own sequence number
            if (seq % 25 == 0) store.addPage(seq, kDevice);
            const uint32_t page = store.pageCount() - 1;
            const int32_t id = store.saveStroke(page, s, seq, kDevice);
            store.touchPage(page, seq, kDevice);
            const std::string line = std::to_string(seq) + " " + std::to_string(id) + "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) _exit(3);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crash child: %s\n", e.what());
        _exit(2);
    }
}

const bool kChildStarted = [] {
    if (const char* path = std::getenv(kChildEnv)) childMain(path, std::atol(std::getenv("QUIRN_STORE_CRASH_FIRST")));
    return false;
}();

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child startChild(const std::string& path, long firstSequence) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::setenv(kChildEnv, path.c_str(), 1);
        ::setenv("QUIRN_STORE_CRASH_FIRST", std::to_string(firstSequence).c_str(), 1);
        ::execl("/proc/self/exe", "store-crash-child", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

std::string drain(int fd) {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return all;
}

TEST(StoreCrashTest, EveryAcknowledgedStrokeSurvivesSigkill) {
    (void)kChildStarted;
    ScopedFolder folder;
    NotebookStore store;
    NotebookLibrary library(store);
    library.open(folder.str());
    const std::string path = library.create("Crash", 1, "").path;

    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> delayUs(0, 250'000);
    std::map<long, int32_t> acknowledged; // sequence -> stroke id
    long next = 1;
    const auto started = std::chrono::steady_clock::now();
    int kills = 0;
    // Sixty kills or 18 s, whichever comes first; on a loaded machine a child may be killed before it
    // saves anything, so the run goes on (for at most a minute) until it has killed 20 children and
    // seen more than 50 acknowledgements.
    const auto goOn = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed >= std::chrono::seconds(60)) return false;
        if (kills < 20 || acknowledged.size() <= 50u) return true;
        return kills < 60 && elapsed < std::chrono::seconds(18);
    };
    while (goOn()) {
        Child child = startChild(path, next);
        ::usleep(static_cast<useconds_t>(delayUs(rng)));
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with status " << WEXITSTATUS(status);
        ++kills;
        std::istringstream acks(drain(child.out));
        for (long seq; acks >> seq;) {
            int32_t id = 0;
            if (!(acks >> id)) break; // a line cut short by the kill was never acknowledged
            acknowledged[seq] = id;
            next = std::max(next, seq + 1);
        }
        next += 1000; // a save that committed but was not acknowledged keeps its number to itself

        SCOPED_TRACE("after kill " + std::to_string(kills));
        ASSERT_NO_THROW(store.open(path));
        std::map<long, int32_t> found;
        for (uint32_t p = 0; p < store.pageCount(); ++p)
            for (const Stroke& s : store.loadStrokes(p)) found[static_cast<long>(s.baseRadius)] = s.id;
        for (const auto& [seq, id] : acknowledged) {
            auto it = found.find(seq);
            ASSERT_NE(it, found.end()) << "acknowledged stroke " << seq << " is missing";
            EXPECT_EQ(it->second, id);
        }
        store.close();
    }
    EXPECT_GE(kills, 20);
    EXPECT_GT(acknowledged.size(), 50u);
    RecordProperty("kills", kills);
    RecordProperty("acknowledged", static_cast<int>(acknowledged.size()));
}

} // namespace
} // namespace quirn::core::store::test
