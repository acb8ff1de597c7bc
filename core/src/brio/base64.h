#pragma once
// Standard Base64 (RFC 4648, with padding): how binary payloads (audio clips, board chunks) travel
// inside the tutor protocol's JSON lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirn::core::brio {

std::string base64Encode(const uint8_t* data, std::size_t size);
inline std::string base64Encode(const std::vector<uint8_t>& bytes) {
    return base64Encode(bytes.data(), bytes.size());
}
// None for text that isn't padded standard Base64.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

} // namespace quirn::core::brio
