#pragma once
// The small pieces that tie ink and marks to characters of laid-out text: which characters a
// stroke covers, whether that answer is believable, and where a phrase or a narrated sentence lies
// inside a text. All pure; ranges are UTF-16 code units, start inclusive, end exclusive.
#include "ink/ink_types.h"
#include "platform/phrase_search.h"

#include <QtCore/QRectF>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace quirn::reading {

using quirn::CharRange;
using quirn::lowerEach;
using quirn::lowerOne;
using quirn::rangeOfPhrase;

// The smallest rectangle holding every point (radii not added); `points` must not be empty.
QRectF strokeBounds(const std::vector<SP>& points);

// Whether a stroke of `strokeWidth` page units believably covers a span `span` wide: spans of one
// unit or less never; a wide stroke (8 or more) needs a span of at least 0.35 of its width.
bool spanIsPlausible(const std::optional<QRectF>& span, double strokeWidth);

// Union of boxes; none for no boxes.
std::optional<QRectF> unionOfBoxes(const std::vector<QRectF>& boxes);

// One rectangle per text line: boxes (in the layout's order) with no area are dropped, a box joins
// the first line whose vertical centre is within half the smaller height of its own, and the lines
// come out top to bottom.
std::vector<QRectF> mergeLineBoxes(const std::vector<QRectF>& boxes);

// Moves both ends of a stroke's span to word edges: a word more than half covered is taken whole,
// one half or less covered is dropped.
CharRange snapSpanToWords(const QString& text, int start, int end);

// Where a plain narrated sentence stands in block text that may carry list, quote and heading
// prefixes and emphasis markers; widened over markers around it.
std::optional<CharRange> sentenceSpanIn(const QString& source, const QString& sentence);

} // namespace quirn::reading
