/*
 * Finds the rectangle for a marked phrase in a recognised row. wordsCovering matches the phrase
 * against the row's words joined by spaces, and rectForMark takes the horizontal extent of those
 * words, falling back to the whole row when there is no match.
 */
#include "canvas/recognition/mark_rect.h"

#include <algorithm>

namespace quirn::recognition {

std::vector<InkRect> wordsCovering(const native::RecognitionDto& row, const QString& phrase) {
    QStringList texts;
    for (const auto& w : row.words) texts.push_back(w.text);
    const auto range = rangeOfPhrase(texts.join(QLatin1Char(' ')), phrase);
    std::vector<InkRect> out;
    if (!range || range->start >= range->end) return out;
    const int start = range->start, end = range->end;
    int s = 0;
    // s and e are the word's offsets in the joined text, and the + 1 steps over the space. For "ab
    // cd ef" and the range 3 to 5, "ab" (0 to 2) fails, "cd" (3 to 5) overlaps, and "ef" would
    // start at 6, so the loop ends.
    for (const auto& w : row.words) {
        const int e = s + int(w.text.size());
        if (s < end && start < e) out.push_back(InkRect{w.left, w.top, w.left + w.width, w.top + w.height});
        s = e + 1;
        if (s > end) break;
    }
    return out;
}

std::optional<InkRect> rectForMark(const native::RecognitionDto& row, const QString& phrase) {
    const InkRect rowRect{row.left, row.top, row.left + row.width, row.top + row.height};
    // Written as a negated test so that a NaN size is refused too.
    if (!(rowRect.width() > 0) || !(rowRect.height() > 0)) return std::nullopt;
    if (phrase.trimmed().isEmpty() || row.words.isEmpty()) return rowRect;
    const std::vector<InkRect> words = wordsCovering(row, phrase);
    if (words.empty()) return rowRect;
    double left = words.front().left, right = words.front().right;
    for (const InkRect& w : words) {
        left = std::min(left, w.left);
        right = std::max(right, w.right);
    }
    return InkRect{left, rowRect.top, right, rowRect.bottom};
}

} // namespace quirn::recognition
