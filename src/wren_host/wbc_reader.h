// Readers of the two bytecode containers into plain records.
//
// Bundle (".wbc"): magic "WBC\0", u16 format version 2, u32 Wren version 4000, u16 flags (bit 0
// debug data, bit 1 core bundle), u32 core variable count, u32 module count M, u32 root module
// (0xFFFFFFFF or M - 1), required modules (u32 count + texts), M module names, symbols (u32 count
// + texts), then per module its variable names (u32 count + texts) and its body function record.
//
// Chunk (".wbk"): magic "WBK\0", versions and flags as above, the module name, u32 module
// variable count, symbol slots (u32 count, then u32 slot + text pairs), new variable names
// (u32 count + texts) and the body function record.
//
// Function record: u8 arity, u16 max slots, u8 upvalue count, u32 code length + code, u16
// constant count + constants (u8 tag: 0 null, 1 false, 2 true, 3 double, 4 string bytes, 5 a
// nested function record), then with debug data a debug name and line runs (u32 count of
// (line, run length) pairs). All integers are little-endian.
//
// Only the bytes are checked here; whether a container fits a VM is the loader's business.
#pragma once

#include "wren_host/wbc_format.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::wren {

class WbcFormatException : public std::runtime_error {
public:
    explicit WbcFormatException(const std::string& message)
        : std::runtime_error("WbcFormatException: " + message), message_(message) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

struct WbcFn;

struct WbcConst {
    ConstTag tag = ConstTag::Null;
    double num = 0;                  // Num
    std::string bytes;               // String: raw bytes, not decoded
    std::shared_ptr<const WbcFn> fn; // Fn
    bool boolValue() const { return tag == ConstTag::True; }
};

struct WbcFn {
    int arity = 0;
    int maxSlots = 0;
    int upvalueCount = 0;
    std::span<const uint8_t> code; // a view of the input bytes
    std::vector<WbcConst> constants;
    std::optional<std::string> debugName;
    std::optional<std::vector<int>> lines;
};

struct WbcModule {
    std::string name;
    std::vector<std::string> variableNames;
    WbcFn fn;
};

struct WbcBundle {
    bool isCore = false;
    bool hasDebug = false;
    uint32_t coreVariableCount = 0;
    uint32_t rootModule = kNoRootModule;
    std::vector<std::string> requiredModules;
    std::vector<std::string> symbols;
    std::vector<WbcModule> modules;

    // The code views point into `bytes`, which must outlive the bundle.
    static WbcBundle parse(std::span<const uint8_t> bytes);
};

struct WbcChunk {
    bool hasDebug = false;
    std::string moduleName;
    uint32_t moduleVariableCount = 0;
    std::vector<uint32_t> symbolSlots;
    std::vector<std::string> symbolSignatures;
    std::vector<std::string> newVariableNames;
    WbcFn fn;

    static WbcChunk parse(std::span<const uint8_t> bytes);
};

} // namespace quirn::wren
