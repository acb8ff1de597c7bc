#pragma once
// Where a tutor's mark goes: the stored row it names, narrowed horizontally to the recognised words
// that the marked phrase covers; vertically the whole row.
#include "bridge/records.h"
#include "ink/ink_types.h"
#include "platform/phrase_search.h"

#include <optional>

namespace quirn::recognition {

// The rectangles of the row's words that overlap the phrase, in order.
std::vector<InkRect> wordsCovering(const native::RecognitionDto& row, const QString& phrase);
// The row's rectangle narrowed to the phrase's words; none for an empty row box.
std::optional<InkRect> rectForMark(const native::RecognitionDto& row, const QString& phrase);

} // namespace quirn::recognition
