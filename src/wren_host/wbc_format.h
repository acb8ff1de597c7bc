// Constants of the two bytecode containers: ".wbc" bundles (whole modules) and ".wbk" chunks
// (one piece of one module, replayed in order). Both are little-endian, format version 2, for
// Wren 0.4.0. The layouts themselves are described beside the reader in wbc_reader.h.
#pragma once

#include <cstdint>

namespace quirn::wren {

inline constexpr uint8_t kBundleMagic[4] = {0x57, 0x42, 0x43, 0x00}; // "WBC\0"
inline constexpr uint8_t kChunkMagic[4] = {0x57, 0x42, 0x4B, 0x00};  // "WBK\0"
inline constexpr uint16_t kFormatVersion = 2;
inline constexpr uint32_t kWrenVersion = 4000; // 0x0FA0, Wren 0.4.0

// Header flag bits.
inline constexpr uint16_t kFlagDebug = 1u << 0; // every function record carries a debug name and line runs
inline constexpr uint16_t kFlagCore = 1u << 1;  // bundle only: this is the core library

// Root module index of a bundle that runs nothing when loaded.
inline constexpr uint32_t kNoRootModule = 0xFFFFFFFFu;

// Tag byte of a constant record.
enum class ConstTag : uint8_t { Null = 0, False = 1, True = 2, Num = 3, String = 4, Fn = 5 };
inline constexpr uint8_t kMaxConstTag = 5;

} // namespace quirn::wren
