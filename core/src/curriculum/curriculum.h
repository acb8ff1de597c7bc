#pragma once
// Study courses built by the web API's course builder from a goal and source material (pasted text
// or a file), and refined by a free-text instruction.
//
//   POST <endpoint>/curriculum/build  {"goal", "text"} or {"goal", "text": "", "file": {"mime", "data" (Base64)}}
//   POST <endpoint>/curriculum/refine {"courseId", "instruction"}
//   200 {"courseId", "title", "chapters"}; otherwise {"error": text} or just the status.
// The saved session token, when there is one, goes as the bearer.
#include "wire/records.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::core::curriculum {

class CurriculumError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

CurriculumResultDto build(const std::string& endpoint, const std::string& goal, const std::string& text,
                          const std::optional<std::string>& mime, const std::optional<std::vector<uint8_t>>& file);
CurriculumResultDto refine(const std::string& endpoint, uint64_t courseId, const std::string& instruction);

inline constexpr std::size_t kMaxFileBytes = 20u << 20;

} // namespace quirn::core::curriculum
