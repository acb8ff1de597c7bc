/*
 * Converts page flags to and from the JSON text of a page's slot. Reading also classifies the
 * slot, and flagSlotTextFor() relies on that class to refuse a write over foreign content, so a
 * slot must be read before its new text is made.
 */
#include "ink/page_flags.h"

#include "ink/json_depth.h"

#include <algorithm>

namespace quirn {

nlohmann::ordered_json PageFlag::toJson() const {
    nlohmann::ordered_json j;
    j["k"] = static_cast<int>(kind);
    j["l"] = label;
    if (target) j["t"] = *target;
    return j;
}

// Missing keys keep their defaults, so {} reads as a link with an empty label and no target.
std::optional<PageFlag> PageFlag::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    PageFlag flag;
    // A key holding null reads as absent.
    if (auto k = value.find("k"); k != value.end() && !k->is_null()) {
        if (!k->is_number_integer()) return std::nullopt;
        // Clamped before the cast so the enum holds a named value: 7 becomes book, -2 becomes
        // link.
        flag.kind = static_cast<FlagKind>(std::clamp<std::int64_t>(k->get<std::int64_t>(), 0, 3));
    }
    if (auto l = value.find("l"); l != value.end() && !l->is_null()) {
        if (!l->is_string()) return std::nullopt;
        flag.label = l->get<std::string>();
    }
    if (auto t = value.find("t"); t != value.end() && !t->is_null()) {
        if (!t->is_string()) return std::nullopt;
        flag.target = t->get<std::string>();
    }
    return flag;
}

PageFlagSlot readPageFlagSlot(const std::optional<std::string>& text) {
    PageFlagSlot slot;
    if (!text || text->empty()) return slot;
    // Set before the checks, so each early return below leaves the text protected.
    slot.content = FlagSlotContent::other;
    if (!jsonNestingWithin(*text)) return slot;
    nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_array()) return slot;
    std::vector<PageFlag> flags;
    flags.reserve(parsed.size());
    for (const nlohmann::json& element : parsed) {
        auto flag = PageFlag::fromJson(element);
        // One unreadable element rejects the whole array; keeping just the others would lose it at
        // the next write.
        if (!flag) return slot;
        flags.push_back(std::move(*flag));
    }
    slot.content = FlagSlotContent::flags;
    slot.flags = std::move(flags);
    return slot;
}

std::string encodePageFlags(std::span<const PageFlag> flags) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const PageFlag& flag : flags) array.push_back(flag.toJson());
    return array.dump();
}

std::optional<std::string> flagSlotTextFor(const PageFlagSlot& slot, std::span<const PageFlag> flags) {
    if (slot.content == FlagSlotContent::other) return std::nullopt;
    return encodePageFlags(flags);
}

} // namespace quirn
