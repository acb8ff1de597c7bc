/*
 * Runs programs for tests and reads what their sources say should happen. A child process writes
 * its two output streams into temporary files, which are read back after it has exited.
 * Expectations are gathered from marker comments, one source line at a time, so a test can compare
 * the two results. Source text made up by a test gets a directory of its own, deleted together
 * with the object that owns it.
 */
#include "suite_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace wrenc::test {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return out;
}
} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv) {
    ProcessResult r;
    // mkstemp replaces the X's in place, so this must be a writable array; unlink later needs the
    // filled-in name.
    char outName[] = "/tmp/wrenc-test-out-XXXXXX";
    char errName[] = "/tmp/wrenc-test-err-XXXXXX";
    // With files instead of pipes, a child that prints a lot cannot block on a full pipe while the
    // parent sits in waitpid.
    int outFd = ::mkstemp(outName);
    int errFd = ::mkstemp(errName);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null. It does not search PATH, so the first
        // argument must be a path.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal gives -1; one whose execv failed gives 127.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::lseek(outFd, 0, SEEK_SET);
    ::lseek(errFd, 0, SEEK_SET);
    r.out = drain(outFd);
    r.err = drain(errFd);
    ::close(outFd);
    ::close(errFd);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}

Expectations readExpectations(const std::string& source) {
    Expectations e;
    std::istringstream in(source);
    std::string line;
    int lineNo = 0;
    // Finds the marker anywhere in the line, so it may follow a statement, and hands back the rest
    // of the line.
    auto after = [&](const std::string& marker, std::string& into) {
        size_t at = line.find(marker);
        if (at == std::string::npos) return false;
        into = line.substr(at + marker.size());
        return true;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // getline leaves the '\r' of a CRLF ending, which would otherwise become part of the
        // expected text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string text;
        if (after("// expect: ", text))
            e.output.push_back(text);
        else if (after("// expect runtime error: ", text))
            e.runtimeError = text;
        else if (after("// expect compile error: ", text)) {
            e.compileError = text;
            e.compileErrorLine = lineNo;
        }
    }
    return e;
}

TempSource::TempSource(const std::string& source, const std::string& name) {
    char templ[] = "/tmp/wrenc-src-XXXXXX";
    dir = ::mkdtemp(templ);
    path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << source;
}

TempSource::~TempSource() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::vector<std::string> programsIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".wren") out.push_back(entry.path().string());
    // Directory iteration has no specified order.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace wrenc::test
