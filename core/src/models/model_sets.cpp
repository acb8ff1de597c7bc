/*
 * Keeps folders of model files in step with a catalogue that gives the name, size and SHA-256 of
 * each file. manifest reads the catalogue anew on each call; missing compares a folder with it,
 * and fetchFile downloads one file under a temporary name, checks it and renames it into place.
 * missing and fetchFile share a mutex-guarded cache of digests, so a file whose size and time are
 * unchanged isn't hashed again.
 */
#include "models/model_sets.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace quirn::core::models {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The stand-in sets packaged in assets/models/sets, listed by the build (kBuiltInCatalogue).
#include "models/catalogue.inc"

// getenv gives null for an unset variable, which a std::string can't be built from. Unset and
// empty look alike to the callers, and both select the built-in value.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::map<std::string, std::vector<ModelFile>> parseCatalogue(const std::string& text, const std::string& source) {
    // With exceptions turned off, a syntax error yields a discarded value that is no object, so it
    // ends in the ModelError below.
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("versions") || !j["versions"].is_object())
        throw ModelError("the model catalogue " + source + " is not readable");
    std::map<std::string, std::vector<ModelFile>> out;
    for (const auto& [version, entry] : j["versions"].items()) {
        std::vector<ModelFile> files;
        for (const json& f : entry.value("files", json::array())) {
            // Absent fields become empty or zero instead of dropping the entry. An empty name then
            // fails plainName, so missing keeps reporting it.
            ModelFile file;
            file.name = f.value("name", std::string());
            file.size = f.value("size", uint64_t{0});
            file.sha256 = f.value("sha256", std::string());
            files.push_back(std::move(file));
        }
        out[version] = std::move(files);
    }
    return out;
}

std::map<std::string, std::vector<ModelFile>> catalogue() {
    const std::string path = env("QUIRN_MODELS_CATALOG");
    if (path.empty()) return parseCatalogue(kBuiltInCatalogue, "built in");
    std::ifstream in(path);
    if (!in) throw ModelError("cannot read the model catalogue " + path);
    return parseCatalogue(std::string(std::istreambuf_iterator<char>(in), {}), path);
}

// A file name of a set: one plain name, never a path.
bool plainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The colon covers Windows forms such as "C:x"; a null byte would cut the name short in C
    // calls such as fopen.
    return name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

// The result points into files, so the caller must keep that vector alive.
const ModelFile& fileOf(const std::vector<ModelFile>& files, const std::string& name, const std::string& version) {
    for (const ModelFile& f : files)
        if (f.name == name) return f;
    throw ModelError("\"" + name + "\" is not a file of model set " + version);
}

// Digests of checked files by path, size and time, so that a ready set isn't hashed on every ask.
struct Checked {
    uint64_t size;
    fs::file_time_type time;
    // The digest measured on disk, not the expected one, so one entry can answer for manifests
    // that expect different digests.
    std::string sha;
};
std::mutex checkedMutex;
std::map<std::string, Checked> checkedFiles;

bool present(const fs::path& path, const ModelFile& file) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size test comes first because it settles most mismatches without reading the file.
    if (ec || size != file.size) return false;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return false;
    {
        // The lock is released before hashing, so a large file doesn't hold up other threads; two
        // threads may then both hash the same file.
        std::lock_guard lock(checkedMutex);
        const auto it = checkedFiles.find(path.string());
        if (it != checkedFiles.end() && it->second.size == size && it->second.time == time)
            return it->second.sha == file.sha256;
    }
    std::string sha;
    try {
        sha = fileSha256(path.string());
    } catch (const ModelError&) {
        return false;
    }
    std::lock_guard lock(checkedMutex);
    checkedFiles[path.string()] = Checked{size, time, sha};
    return sha == file.sha256;
}

size_t writeToFile(char* data, size_t size, size_t count, void* user) {
    // fwrite counts items but curl expects bytes. A short write gives a smaller number than curl
    // passed in, which makes it abort the transfer.
    return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

struct Limit {
    std::FILE* file;
    uint64_t limit;
    uint64_t written = 0;
    // Tells a stop made by writeLimited from a failed write, since curl reports the same error for
    // both.
    bool tooLarge = false;
};
size_t writeLimited(char* data, size_t size, size_t count, void* user) {
    auto* l = static_cast<Limit*>(user);
    const uint64_t n = uint64_t(size) * count;
    // With a limit of 100 and 90 bytes written, a chunk of 20 is refused whole, while one of 10
    // still fits.
    if (l->written + n > l->limit) { // longer than the manifest says: stop
        l->tooLarge = true;
        return 0;
    }
    l->written += n;
    return writeToFile(data, size, count, l->file);
}

} // namespace

std::vector<ModelFile> manifest(const std::string& version) {
    const auto all = catalogue();
    const auto it = all.find(version);
    if (it == all.end()) throw ModelError("unknown model set " + version);
    return it->second;
}

std::string baseUrl(const std::string& version) {
    // Called only for its exception when the version is unknown.
    manifest(version);
    std::string host = env("QUIRN_MODELS_URL");
    if (host.empty()) host = kDefaultHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host + "/" + version + "/";
}

// Sums the whole set, whether or not some files are already on disk.
uint64_t approxBytes(const std::string& version) {
    uint64_t total = 0;
    for (const ModelFile& f : manifest(version)) total += f.size;
    return total;
}

std::vector<std::string> missing(const std::string& folder, const std::string& version) {
    std::vector<std::string> out;
    for (const ModelFile& f : manifest(version))
        if (!plainName(f.name) || !present(fs::path(folder) / f.name, f)) out.push_back(f.name);
    return out;
}

void fetchFile(const std::string& folder, const std::string& name, const std::string& version,
               const std::string& base) {
    if (!plainName(name)) throw ModelError("refused model file name \"" + name + "\"");
    const std::vector<ModelFile> files = manifest(version);
    // Refers into the local files vector, which therefore has to live to the end of the download.
    const ModelFile& file = fileOf(files, name, version);
    const fs::path dir(folder);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw ModelError("cannot create " + folder + ": " + ec.message());
    const fs::path target = dir / name;
    // A file that already matches costs no network access.
    if (present(target, file)) return;
    // The partial file lies in the same folder, so the final rename stays on one file system and
    // an unfinished download never bears the real name.
    const fs::path part = dir / (name + ".part");

    std::FILE* out = std::fopen(part.string().c_str(), "wb");
    if (!out) throw ModelError("cannot write " + part.string());
    std::string url = base;
    if (!url.empty() && url.back() != '/') url += '/';
    url += name;
    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fclose(out);
        throw ModelError("no HTTP client");
    }
    Limit limit{out, file.size};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeLimited);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &limit);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Both the first request and its redirects are held to HTTP and HTTPS, so a redirect can't
    // lead to another scheme such as file.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // Gives up after 60 seconds below one byte per second. There is no limit on total time, so a
    // large file may take as long as it needs.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    // Keeps curl from using signals for timeouts, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Closed before the checks, because buffered bytes reach the disk only here and the hash below
    // reads the file by its path.
    const bool flushed = std::fclose(out) == 0;

    // Reuses ec, which is harmless for the rename error below: its message is built before this
    // runs.
    auto fail = [&](const std::string& why) {
        fs::remove(part, ec);
        throw ModelError(why);
    };
    // Tested before rc, since the refused chunk also makes curl fail and its own text would hide
    // the real cause.
    if (limit.tooLarge) fail(name + " is larger than its manifest says (" + std::to_string(file.size) + " bytes)");
    if (rc != CURLE_OK) fail("download of " + name + " failed: " + (errorText[0] ? errorText : curl_easy_strerror(rc)));
    // curl treats an HTTP error page as a successful transfer here, so the status has to be tested
    // separately.
    if (status != 200) fail("download of " + name + " failed: HTTP " + std::to_string(status));
    if (!flushed) fail("cannot write " + part.string());
    if (limit.written != file.size)
        fail(name + " is " + std::to_string(limit.written) + " bytes, expected " + std::to_string(file.size));
    if (fileSha256(part.string()) != file.sha256) fail(name + " is corrupt (SHA-256 does not match)");
    // Replaces an older or damaged target of the same name.
    fs::rename(part, target, ec);
    if (ec) fail("cannot move " + name + " into place: " + ec.message());
}

// Removes only files the manifest names and their partial downloads; the folder and anything else
// in it stay. Files that are absent or can't be removed are passed over.
void clear(const std::string& folder, const std::string& version) {
    std::error_code ec;
    for (const ModelFile& f : manifest(version)) {
        if (!plainName(f.name)) continue;
        fs::remove(fs::path(folder) / f.name, ec);
        fs::remove(fs::path(folder) / (f.name + ".part"), ec);
    }
}

std::string fileSha256(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ModelError("cannot read " + path);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        // The last read usually falls short and sets the fail state, yet its bytes still count:
        // 100000 bytes come as 65536 and then 34464.
        const auto n = in.gcount();
        if (n > 0) crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buf.data()), uint64_t(n));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Each byte gives two lower-case digits, 0xa7 becoming "a7", so the result has 64. Callers
    // compare the text exactly, so the catalogue must use lower case too.
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace quirn::core::models
