#pragma once
// Fills in the environment the tests read (source, build and artifacts folders, Qt platform)
// when the test runner did not set it, so a test program behaves the same under CTest, run by
// hand, or from another working folder. The folders are baked in when the support library builds.
#include <cstdlib>

namespace quirn::test {

inline void applyTestEnvironment() {
    const auto fill = [](const char* name, const char* value) {
        const char* now = std::getenv(name);
        if (!now || !*now) setenv(name, value, 1);
    };
    fill("QT_QPA_PLATFORM", "offscreen");
    fill("QUIRN_SOURCE_DIR", QUIRN_TEST_SOURCE_DIR);
    fill("QUIRN_BUILD_DIR", QUIRN_TEST_BUILD_DIR);
    fill("QUIRN_ARTIFACTS_DIR", QUIRN_TEST_ARTIFACTS_DIR);
}

} // namespace quirn::test
