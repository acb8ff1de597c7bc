#pragma once
// The operation table as plain data, shared by the application and the core: ids, names, modules,
// call modes, whether an operation declares an error text, and the content hash of the whole table.
#include "quirn/wire_tags.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quirn::wire {

enum class OpId : int32_t {
#define QUIRN_OP(id, name, module, mode, errors, ...) name = id,
#include "quirn/ops.def"
#undef QUIRN_OP
};

struct OpInfo {
    int32_t id;
    std::string_view name;
    std::string_view module;
    Mode mode;
    Errors errors;
};

inline constexpr OpInfo kOps[] = {
#define QUIRN_OP(id, name, module, mode, errors, ...) {id, #name, #module, Mode::mode, Errors::errors},
#include "quirn/ops.def"
#undef QUIRN_OP
};

inline constexpr std::size_t kOpCount = sizeof(kOps) / sizeof(kOps[0]);

// The table's info for `id`, or nullptr when the id is not an operation.
constexpr const OpInfo* findOp(int32_t id) {
    for (const OpInfo& op : kOps)
        if (op.id == id) return &op;
    return nullptr;
}

// Two operations added on separate branches can take the same free id and still compile and merge
// cleanly; the second would then never be called. Refuse such a table at compile time.
constexpr bool opIdsAreUnique() {
    for (std::size_t i = 0; i < kOpCount; ++i)
        for (std::size_t j = i + 1; j < kOpCount; ++j)
            if (kOps[i].id == kOps[j].id) return false;
    return true;
}
static_assert(opIdsAreUnique(), "two operations in quirn/ops.def share an id");

namespace detail {

// The tables as text, exactly as the preprocessor sees them (comments stripped).
inline constexpr char kTableText[] =
#define QUIRN_OP(...) #__VA_ARGS__ "\n"
#include "quirn/ops.def"
#undef QUIRN_OP
#define QUIRN_RECORD_BEGIN(name) "record " #name "{"
#define QUIRN_FIELD(tag, field) #tag " " #field ";"
#define QUIRN_RECORD_END(name) "}\n"
#define QUIRN_ENUM_BEGIN(name) "enum " #name "{"
#define QUIRN_ENUMERATOR(name, value) #value ";"
#define QUIRN_ENUM_END(name) "}\n"
#define QUIRN_UNION_BEGIN(name) "union " #name "{"
#define QUIRN_VARIANT(name, variant, record) #variant ":" #record ";"
#define QUIRN_UNION_END(name) "}\n"
#include "quirn/records.def"
#undef QUIRN_RECORD_BEGIN
#undef QUIRN_FIELD
#undef QUIRN_RECORD_END
#undef QUIRN_ENUM_BEGIN
#undef QUIRN_ENUMERATOR
#undef QUIRN_ENUM_END
#undef QUIRN_UNION_BEGIN
#undef QUIRN_VARIANT
#undef QUIRN_UNION_END
    "";

// 32-bit FNV-1a.
constexpr uint32_t fnv1a(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace detail

// The content hash of this build's table. The library reports it through quirn_core_content_hash();
// the application refuses a library whose hash differs from its own.
inline constexpr int32_t kContentHash =
    static_cast<int32_t>(detail::fnv1a(std::string_view(detail::kTableText, sizeof(detail::kTableText) - 1)));

} // namespace quirn::wire
