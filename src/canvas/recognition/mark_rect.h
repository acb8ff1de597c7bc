#pragma once
// Where a tutor's mark goes: the stored row it names, narrowed horizontally to the recognised words
// that the marked phrase covers; vertically the whole row.
#include "bridge/records.h"
#include "ink/ink_types.h"

#include <optional>
#include <utility>

namespace quirn::recognition {

// The character range [start, end) of `phrase` (trimmed) in `text`: the first exact occurrence,
// else the first ignoring case, else one where every run of white space counts as one blank,
// ignoring case. None for an empty phrase or text, or no match.
std::optional<std::pair<int, int>> rangeOfPhrase(const QString& text, const QString& phrase);

// The rectangles of the row's words that overlap the phrase, in order.
std::vector<InkRect> wordsCovering(const native::RecognitionDto& row, const QString& phrase);
// The row's rectangle narrowed to the phrase's words; none for an empty row box.
std::optional<InkRect> rectForMark(const native::RecognitionDto& row, const QString& phrase);

} // namespace quirn::recognition
