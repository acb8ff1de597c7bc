// Model sets through the frame against a loopback file server: what is missing, fetching with
// size and SHA-256 checks, refused names, corrupt and cut-off downloads, clearing.
#include "frame/frame.h"
#include "frame_calls.h"
#include "models/model_sets.h"
#include "ops/ops.h"
#include "scratch_dir.h"
#include "support/file_server/file_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace quirn::core {
namespace {

using wire::Bytes8;

// Replaces whatever the path held. The stream is a temporary that closes at the end of the
// statement, so the bytes are on disk before the next call hashes or reads them.
void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Binary mode keeps the bytes as stored, since sizes and hashes are compared. A file that cannot
// be opened gives an empty string, not an error.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Serves both as the key in the catalogue and as the first part of each file's path on the server,
// so the two must stay the same.
constexpr const char* kVersion = "scribane-latin-v0.2.1";

// Each test gets its own scratch folder, file server and catalogue. Requests go through the frame
// as encoded calls, and the helpers read folder_ at the time of the call, so a test can point them
// at another folder by assigning it.
class ModelsTest : public test::FrameCallTest {
protected:
    void SetUp() override {
        registerModelsOps(frame_.registry());
        // The tests count on these lengths: 3000 bytes and 12 bytes (three words of three letters,
        // each with its newline). The map goes through names in sorted order, so encoder.bin comes
        // first in the catalogue and in the lists of missing files.
        files_ = {{"encoder.bin", std::string(3000, 'e')}, {"lexicon.txt", "cat\ndog\nsum\n"}};
        nlohmann::json catalogue;
        for (const auto& [name, bytes] : files_) {
            // fileSha256 takes a path, so the bytes go through a scratch file that is overwritten
            // on each round.
            writeFile(scratch_.path() / "tmp", bytes);
            catalogue["versions"][kVersion]["files"].push_back(
                {{"name", name},
                 {"size", bytes.size()},
                 {"sha256", models::fileSha256((scratch_.path() / "tmp").string())}});
            server_.put(std::string(kVersion) + "/" + name, bytes);
        }
        // A set whose only file name climbs out of its folder. The name is listed in the
        // catalogue, so a refusal cannot come from its being unknown.
        catalogue["versions"]["bad-v1"]["files"].push_back({{"name", "../escape.bin"}, {"size", 1}, {"sha256", ""}});
        writeFile(scratch_.path() / "catalogue.json", catalogue.dump());
        // Both variables belong to the whole process; the final 1 replaces a value already set
        // outside the test.
        setenv("QUIRN_MODELS_CATALOG", (scratch_.path() / "catalogue.json").c_str(), 1);
        setenv("QUIRN_MODELS_URL", (server_.url() + "/").c_str(), 1);
        // Only the path is set here. The folder is not created, and the first test relies on that.
        folder_ = (scratch_.path() / "models" / "scribane-latin").string();
    }
    // Without this, later tests in the same process would look for a catalogue and a server that
    // went away with this fixture.
    void TearDown() override {
        unsetenv("QUIRN_MODELS_CATALOG");
        unsetenv("QUIRN_MODELS_URL");
    }

    // The reply is a status byte, 0 for success, and then the list of names.
    std::vector<std::string> missing(const std::string& version = kVersion) {
        const Bytes8 reply = call(OpId::modelsMissing, [&](wire::Writer& w) {
            w.str(folder_);
            w.str(version);
        });
        wire::Reader r(reply);
        EXPECT_EQ(r.u8(), 0);
        return r.read<List<Str>>();
    }
    // "" on success, else the error text.
    std::string fetch(const std::string& name, const std::string& version = kVersion) {
        // The operation takes folder, file name, version and base address in this order. The
        // address ends in a slash, with the file name left off.
        const Bytes8 reply = call(OpId::modelsFetchFile, [&](wire::Writer& w) {
            w.str(folder_);
            w.str(name);
            w.str(version);
            w.str(server_.url() + "/" + version + "/");
        });
        wire::Reader r(reply);
        const uint8_t action = r.u8();
        return action == 0 ? std::string() : r.str();
    }
    std::vector<std::string> folderEntries() {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code, a folder that does not exist gives an empty range instead of
        // throwing, so "no folder" and "empty folder" both come back as an empty list.
        for (const auto& e : std::filesystem::directory_iterator(folder_, ec))
            out.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted before tests compare them.
        std::sort(out.begin(), out.end());
        return out;
    }

    test::ScratchDir scratch_;
    quirn::test::FileServer server_;
    std::map<std::string, std::string> files_;
    std::string folder_;
};

TEST_F(ModelsTest, FetchingEveryMissingFileMakesTheSetReady) {
    const std::vector<std::string> all = {"encoder.bin", "lexicon.txt"};
    EXPECT_EQ(missing(), all) << "a folder that does not exist lists every file";
    EXPECT_FALSE(std::filesystem::exists(folder_));

    // The list is taken once, before the first fetch, so files arriving during the loop do not
    // change what it goes through.
    for (const std::string& name : missing()) EXPECT_EQ(fetch(name), "") << name;
    EXPECT_TRUE(missing().empty());
    EXPECT_EQ(fileText(std::filesystem::path(folder_) / "lexicon.txt"), files_["lexicon.txt"]);
    EXPECT_EQ(folderEntries(), all) << "no partial downloads left behind";

    // A file spoilt on disk afterwards no longer counts.
    writeFile(std::filesystem::path(folder_) / "lexicon.txt", "cat\ndog\nsux\n");
    // "sux" is as long as "sum", so the file still has its 12 bytes and only the hash can tell it
    // is spoilt.
    EXPECT_EQ(missing(), std::vector<std::string>{"lexicon.txt"});

    const Bytes8 cleared = call(OpId::modelsClear, [&](wire::Writer& w) {
        w.str(folder_);
        w.str(kVersion);
    });
    EXPECT_EQ(cleared, Bytes8{0});
    EXPECT_EQ(missing(), all);
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(ModelsTest, BadDownloadsAreRefusedAndLeaveNothing) {
    struct Row {
        std::string served;
        std::string error;
    };
    const Row rows[] = {
        {std::string(2999, 'e') + "x", "corrupt"},                // same size, other bytes
        {std::string(1000, 'e'), "is 1000 bytes, expected 3000"}, // cut off
        {std::string(5000, 'e'), "larger than its manifest"},
    };
    // Each row replaces the file on the server. The rows share one folder, so anything a refused
    // download left there would also show in the next row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        server_.put(std::string(kVersion) + "/encoder.bin", row.served);
        const std::string error = fetch("encoder.bin");
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
        EXPECT_TRUE(folderEntries().empty());
        EXPECT_EQ(missing().front(), "encoder.bin");
    }
}

TEST_F(ModelsTest, NamesThatAreNotPlainFilesOfTheSetAreRefused) {
    // other.bin is a plain name but is not in the set; the others are empty or hold a path
    // separator or a parent folder.
    for (const std::string name : {"../encoder.bin", "sub/encoder.bin", "sub\\encoder.bin", "", "..", "other.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(fetch(name), "");
    }
    EXPECT_NE(fetch("../escape.bin", "bad-v1").find("refused"), std::string::npos);
    // folder_ is models/scribane-latin, so "../escape.bin" written under it would land here.
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "models" / "escape.bin"));
    EXPECT_EQ(missing("bad-v1"), std::vector<std::string>{"../escape.bin"});
}

TEST_F(ModelsTest, SizeAddressAndUnknownVersions) {
    // Skips the status byte, so it reads the text of a success and of an error alike.
    auto text = [](const Bytes8& reply) {
        wire::Reader r(reply);
        r.u8();
        return r.str();
    };
    const Bytes8 size = call(OpId::modelsApproxBytes, [](wire::Writer& w) { w.str(kVersion); });
    wire::Reader r(size);
    EXPECT_EQ(r.u8(), 0);
    EXPECT_EQ(r.u64(), 3000u + 12u);
    EXPECT_EQ(text(call(OpId::modelsBaseUrl, [](wire::Writer& w) { w.str(kVersion); })),
              server_.url() + "/" + kVersion + "/");

    for (OpId id : {OpId::modelsApproxBytes, OpId::modelsBaseUrl}) {
        const Bytes8 reply = call(id, [](wire::Writer& w) { w.str("nope-v9"); });
        ASSERT_EQ(reply[0], 1);
        EXPECT_EQ(text(reply), "unknown model set nope-v9");
    }
    // An empty body is a download too: it arrives with 0 bytes where the catalogue says 12.
    server_.put(std::string(kVersion) + "/lexicon.txt", "");
    EXPECT_NE(fetch("lexicon.txt").find("expected 12"), std::string::npos);
}

TEST_F(ModelsTest, MissingFileOnTheServerFailsWithItsStatus) {
    const Bytes8 reply = call(OpId::modelsFetchFile, [&](wire::Writer& w) {
        w.str(folder_);
        w.str("lexicon.txt");
        w.str(kVersion);
        // The server holds files only under the version's path, so this address has nothing to
        // give.
        w.str(server_.url() + "/elsewhere/");
    });
    ASSERT_EQ(reply[0], 1);
    wire::Reader r(reply);
    r.u8();
    EXPECT_NE(r.str().find("HTTP 404"), std::string::npos);
}

// Without QUIRN_MODELS_CATALOG the packaged stand-in sets are listed, and once fetched from a
// server their files load into the readers.
TEST_F(ModelsTest, PackagedSetsDownloadAndLoad) {
    // Undoes part of SetUp, so the packaged catalogue is used; the server address stays set.
    unsetenv("QUIRN_MODELS_CATALOG");
    // Only this test loads readers, so their operations are registered here and not in SetUp.
    registerInkvisionOps(frame_.registry());
    registerInkscriptOps(frame_.registry());
    const std::filesystem::path sets = std::filesystem::path(QUIRN_ASSETS_DIR) / "models" / "sets";
    // The names are compared as ordered lists, so each must follow the order in which the set's
    // missing files are reported.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"scribane-router-v0.2.1", {"router.onnx"}},
        {"scribane-latin-v0.2.1", {"reader.net", "vision.json"}},
        {"scribane-tamil-v0.2.1", {"glyphs.txt", "vision.json"}},
        {"scribane-hindi-v0.2.1", {"glyphs.txt", "vision.json"}},
        {"scribane-mathdigits-v0.1.0", {"reader.net", "vision.json"}},
    };
    for (const auto& [version, names] : expected) {
        SCOPED_TRACE(version);
        folder_ = (scratch_.path() / "models" / version).string();
        EXPECT_EQ(missing(version), names);
        uint64_t bytes = 0;
        for (const std::string& name : names) {
            // The server gets the packaged bytes themselves, so a fetch succeeds only if the
            // catalogue's size and hash match the files as they stand.
            const std::string content = fileText(sets / version / name);
            bytes += content.size();
            server_.put(version + "/" + name, content);
        }
        const Bytes8 size = call(OpId::modelsApproxBytes, [&](wire::Writer& w) { w.str(version); });
        wire::Reader r(size);
        ASSERT_EQ(r.u8(), 0);
        EXPECT_EQ(r.u64(), bytes);
        for (const std::string& name : names) EXPECT_EQ(fetch(name, version), "") << name;
        EXPECT_TRUE(missing(version).empty());
    }

    auto errorOf = [](const Bytes8& reply) {
        if (reply.at(0) == 0) return std::string();
        wire::Reader r(reply);
        r.u8();
        return r.str();
    };
    const auto downloaded = scratch_.path() / "models";
    EXPECT_EQ(errorOf(call(
                  OpId::inkscriptLoad,
                  [&](wire::Writer& w) { w.str((downloaded / "scribane-router-v0.2.1" / "router.onnx").string()); })),
              "");
    // The number is the script passed to the load call. The maths digits go in under 0, the same
    // as Latin.
    for (const auto& [version, script] : {std::pair<std::string, uint32_t>{"scribane-latin-v0.2.1", 0},
                                          {"scribane-tamil-v0.2.1", 1},
                                          {"scribane-hindi-v0.2.1", 2},
                                          {"scribane-mathdigits-v0.1.0", 0}}) {
        EXPECT_EQ(errorOf(call(OpId::inkvisionLoad,
                               [&](wire::Writer& w) {
                                   w.str((downloaded / version).string());
                                   w.u32(script);
                               })),
                  "")
            << version;
    }

    // A spoilt copy on the server is refused and leaves the set as it was.
    folder_ = (scratch_.path() / "models" / "fresh-router").string();
    // One added byte is enough to pass the listed size.
    server_.put("scribane-router-v0.2.1/router.onnx", fileText(sets / "scribane-router-v0.2.1" / "router.onnx") + " ");
    EXPECT_NE(fetch("router.onnx", "scribane-router-v0.2.1").find("larger than its manifest"), std::string::npos);
    std::string spoilt = fileText(sets / "scribane-router-v0.2.1" / "router.onnx");
    // Flipping one bit keeps the size, so this gets past the size check and must be caught by the
    // hash.
    spoilt[10] ^= 1;
    server_.put("scribane-router-v0.2.1/router.onnx", spoilt);
    EXPECT_NE(fetch("router.onnx", "scribane-router-v0.2.1").find("corrupt"), std::string::npos);
    EXPECT_EQ(missing("scribane-router-v0.2.1"), std::vector<std::string>{"router.onnx"});
    // So is a classifier whose weights were changed on the way, however little.
    folder_ = (scratch_.path() / "models" / "fresh-math").string();
    std::string weights = fileText(sets / "scribane-mathdigits-v0.1.0" / "reader.net");
    weights[weights.size() / 2] ^= 1;
    server_.put("scribane-mathdigits-v0.1.0/reader.net", weights);
    EXPECT_NE(fetch("reader.net", "scribane-mathdigits-v0.1.0").find("corrupt"), std::string::npos);

    // The packaged readers' model files stay small enough to ship and download.
    uint64_t modelBytes = std::filesystem::file_size(sets.parent_path() / "scribane-text-ctc-v0.1.0.onnx");
    for (const auto& [version, names] : expected)
        for (const std::string& name : names) modelBytes += std::filesystem::file_size(sets / version / name);
    // The limit is 8 MiB, 8388608 bytes, for the text model and the files of all five sets
    // together. A file packaged in two sets counts twice.
    EXPECT_LT(modelBytes, 8u << 20);
}

} // namespace
} // namespace quirn::core
