#pragma once
// Page flags: link markers pinned to a notebook page, kept as one JSON array in the page's text
// slot of the notebook store.
//
// The text slot is not ours alone, so a slot holding anything other than a flag array (or nothing)
// is never overwritten by a flag change: the caller is told the write was refused and keeps the
// stored text as it was.
#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirn {

// The index is what is stored, so the order is fixed.
enum class FlagKind : int { link = 0, chat = 1, page = 2, book = 3 };

struct PageFlag {
    FlagKind kind = FlagKind::link;
    std::string label;
    std::optional<std::string> target;

    // {"k": kind, "l": label} and "t" only with a target.
    nlohmann::ordered_json toJson() const;
    // None when a key holds a value of the wrong type or the value is not an object.
    static std::optional<PageFlag> fromJson(const nlohmann::json& value);

    friend bool operator==(const PageFlag&, const PageFlag&) = default;
};

enum class FlagSlotContent {
    empty, // absent or empty text
    flags, // a JSON array of flag objects (possibly empty)
    other, // anything else: left alone
};

struct PageFlagSlot {
    FlagSlotContent content = FlagSlotContent::empty;
    std::vector<PageFlag> flags; // empty unless content is flags
};

// Reads a page's text slot. Text that is not a flag array shows no flags.
PageFlagSlot readPageFlagSlot(const std::optional<std::string>& text);

// The JSON array of the flags, in order ("[]" for none).
std::string encodePageFlags(std::span<const PageFlag> flags);

// The text to write into the slot that was read as `slot`, or none when the slot holds other
// content that writing the flags would destroy.
std::optional<std::string> flagSlotTextFor(const PageFlagSlot& slot, std::span<const PageFlag> flags);

} // namespace quirn
