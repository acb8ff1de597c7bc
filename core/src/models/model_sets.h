#pragma once
// Model sets: named versions of downloadable model files, each with a manifest (file names, sizes
// and SHA-256 digests). A file counts as present only when its size and digest match; downloads go
// to "<name>.part" and are renamed into place once checked, so a broken or cut-off download never
// passes for a model.
//
// The manifests come from the catalogue built in here (the stand-in sets of assets/models/sets:
// the script router, the Latin, Tamil and Devanagari vision readers and the math digits), or from
// the JSON file named by the environment variable QUIRN_MODELS_CATALOG when it is set:
//   {"versions": {"<version>": {"files": [{"name": "...", "size": N, "sha256": "<hex>"}]}}}
// Files are hosted under QUIRN_MODELS_URL (default kDefaultHost) as "<host>/<version>/<name>".
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::core::models {

class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ModelFile {
    std::string name;
    uint64_t size = 0;
    std::string sha256; // lower-case hex
};

inline constexpr const char* kDefaultHost = "https://models.quirn.app/sets";

// The files of a version; throws ModelError for a version the catalogue doesn't know.
std::vector<ModelFile> manifest(const std::string& version);
std::string baseUrl(const std::string& version);
uint64_t approxBytes(const std::string& version);
// Names of the version's files not (completely and correctly) in `folder`, in manifest order.
std::vector<std::string> missing(const std::string& folder, const std::string& version);
// Downloads one file of the version into `folder` (created when needed).
void fetchFile(const std::string& folder, const std::string& name, const std::string& version,
               const std::string& baseUrl);
// Deletes the version's files (and leftover partial downloads) from `folder`.
void clear(const std::string& folder, const std::string& version);

// Lower-case hex SHA-256 of a file; throws ModelError when it can't be read.
std::string fileSha256(const std::string& path);

} // namespace quirn::core::models
