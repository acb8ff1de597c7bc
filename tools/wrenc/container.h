// Writing .wbc bundles and .wbk chunks, and reading back the little the compiler needs of
// bundles and chunks it links against: module and variable names, symbols, and each module
// body as its serialised function record (copied verbatim into a linked bundle).
#pragma once

#include "compiler.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace wrenc {

struct BundleModule {
    std::string name;
    std::vector<std::string> variables;
    std::shared_ptr<FnProto> body; // compiled here, or
    std::string rawBody;           // a function record taken from another bundle
};

struct BundleContents {
    bool isCore = false;
    uint32_t coreVariableCount = 0;
    bool hasRoot = true; // the last module runs when the bundle is loaded
    std::vector<std::string> requiredModules;
    std::vector<std::string> symbols;
    std::vector<BundleModule> modules;
};

struct ChunkContents {
    std::string moduleName;
    uint32_t moduleVariableCount = 0;
    std::vector<std::string> symbols; // written as slot pairs (i, symbols[i])
    std::vector<std::string> newVariables;
    std::shared_ptr<FnProto> body;
};

// Both always carry debug data (function names and line runs).
std::string writeBundle(const BundleContents& contents);
std::string writeChunk(const ChunkContents& contents);

struct ContainerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ReadModule {
    std::string name;
    std::vector<std::string> variables;
    std::string rawBody;
};

struct ReadBundle {
    uint16_t flags = 0;
    uint32_t coreVariableCount = 0;
    uint32_t rootModule = 0;
    std::vector<std::string> requiredModules;
    std::vector<std::string> symbols;
    std::vector<ReadModule> modules;
};

struct ReadChunk {
    std::string moduleName;
    uint32_t moduleVariableCount = 0;
    std::vector<std::string> newVariables;
};

ReadBundle readBundle(const std::string& bytes);
ReadChunk readChunk(const std::string& bytes);

} // namespace wrenc
