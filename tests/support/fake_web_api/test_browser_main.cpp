// quirn_test_browser: stands in for the system's web browser in the end-to-end checks. Quirn hands
// the Google sign-in address to the desktop's URL opener; this program, run in the browser's
// place, fetches the address and follows its redirects (the web API fake's identity provider
// approves at once) back to Quirn's loopback receiver, as a browser does once the student has
// picked their account.
//
//   quirn_test_browser URL
//
// When QUIRN_TEST_BROWSER_LOG names a file, one line per address is appended to it: "opened" and
// the address without its query (the query carries the sign-in's state and challenge), then
// "followed" or "failed: " and why. Exits 0 when the redirects ended on a page that loaded.
#include "support/fake_web_api/fake_web_api.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void note(const std::string& line) {
    const char* log = std::getenv("QUIRN_TEST_BROWSER_LOG");
    if (!log || !*log) return;
    std::ofstream out(log, std::ios::app);
    out << line << '\n';
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quirn_test_browser URL\n");
        return 2;
    }
    const std::string url = argv[1];
    note("opened " + url.substr(0, url.find('?')));
    const std::string failure = quirn::test::followLikeBrowser(url);
    note(failure.empty() ? "followed" : "failed: " + failure);
    return failure.empty() ? 0 : 1;
}
