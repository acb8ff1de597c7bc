#pragma once
// Fills in the environment the tests read (source, build and artifacts folders, Qt platform)
// when the test runner did not set it, so a test program behaves the same under CTest, run by
// hand, or from another working folder. The folders are baked in when the support library builds.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quirn::test {

inline void applyTestEnvironment() {
    const auto fill = [](const char* name, const char* value) {
        const char* now = std::getenv(name);
        if (!now || !*now) setenv(name, value, 1);
    };
    fill("QT_QPA_PLATFORM", "offscreen");
    fill("QUIRN_SOURCE_DIR", QUIRN_TEST_SOURCE_DIR);
    // The scripts' QUIRN_BUILD_DIR names the build folder relative to the checkout ("build-cold");
    // the tests mean the absolute folder this program was built in, whatever the scripts passed.
    setenv("QUIRN_BUILD_DIR", QUIRN_TEST_BUILD_DIR, 1);
    fill("QUIRN_ARTIFACTS_DIR", QUIRN_TEST_ARTIFACTS_DIR);
    // What the app keeps in the user's data folder (conversations, support files) goes to a folder
    // of this test program's own, removed when it ends: tests never read or write the real one,
    // nor what another test program left there.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (!dataHome || !*dataHome) {
        static std::string folder = (std::filesystem::temp_directory_path() / "quirn-test-data-XXXXXX").string();
        if (mkdtemp(folder.data())) {
            setenv("XDG_DATA_HOME", folder.c_str(), 1);
            std::atexit([] {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            });
        }
    }
}

} // namespace quirn::test
