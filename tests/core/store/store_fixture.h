/*
 * Gives a store test real files to work on, in a folder that goes away with the test.
 * LibraryFixture ties the parts together: SetUp opens the library on the folder, openNew creates a
 * notebook there and opens its file in the store, and reopen makes the store read that file
 * afresh.
 */
#pragma once
// Shared helpers of the store tests: a temporary library folder and stroke builders.
#include "store/notebook_library.h"
#include "store/notebook_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quirn::core::store::test {

inline const std::string kDevice = "quirn on Windows";

class ScopedFolder {
public:
    ScopedFolder() {
        // The process id keeps test programs running side by side apart, the counter the folders
        // within one process. Leftovers of an earlier process with the same id are removed first.
        path_ = std::filesystem::temp_directory_path() /
                ("quirn-store-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScopedFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

inline Stroke makeStroke(int n, uint8_t red = 10, int tool = 1) {
    Stroke s;
    s.colorR = red;
    s.colorG = 20;
    s.colorB = 30;
    s.baseRadius = 1.5f + static_cast<float>(n) * 0.25f;
    s.toolIndex = tool;
    for (int i = 0; i < n; ++i)
        s.points.push_back({static_cast<float>(i) * 1.5f, 100.0f + static_cast<float>(i), 0.5f});
    return s;
}

inline std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A library with its store, on a folder of its own, with a settable clock.
struct LibraryFixture : ::testing::Test {
    // Members are destroyed in reverse order, so library and store are gone before the folder is
    // deleted. The library reads the clock at each call, so a test can set it at any time.
    ScopedFolder folder;
    NotebookStore store;
    Millis clock = 1'700'000'000'000;
    NotebookLibrary library{store, [this] { return clock; }};

    void SetUp() override { library.open(folder.str()); }

    NotebookMeta openNew(const std::string& name = "Maths") {
        NotebookMeta m = library.create(name, 0xFF6C8EF5u, "");
        store.open(m.path);
        return m;
    }
    void reopen() {
        const std::string p = store.path();
        store.close();
        store.open(p);
    }
};

} // namespace quirn::core::store::test
