#include "canvas/recognition/mark_rect.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace quirn::recognition {

namespace {

// The text with every run of white space turned into one blank, and for each character of it the
// index of the text's character it came from.
QString collapsed(const QString& text, std::vector<int>& origin) {
    QString out;
    origin.clear();
    bool inSpace = false;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) {
            if (inSpace) continue;
            inSpace = true;
            out += QLatin1Char(' ');
        } else {
            inSpace = false;
            out += text[i];
        }
        origin.push_back(i);
    }
    return out;
}

} // namespace

std::optional<std::pair<int, int>> rangeOfPhrase(const QString& text, const QString& rawPhrase) {
    const QString phrase = rawPhrase.trimmed();
    if (phrase.isEmpty() || text.isEmpty()) return std::nullopt;
    if (int at = int(text.indexOf(phrase)); at >= 0) return std::pair{at, at + int(phrase.size())};
    if (int at = int(text.indexOf(phrase, 0, Qt::CaseInsensitive)); at >= 0)
        return std::pair{at, at + int(phrase.size())};
    std::vector<int> origin, phraseOrigin;
    const QString t = collapsed(text, origin);
    const QString p = collapsed(phrase, phraseOrigin);
    const int at = int(t.indexOf(p, 0, Qt::CaseInsensitive));
    if (at < 0) return std::nullopt;
    const int lastChar = at + int(p.size()) - 1;
    return std::pair{origin[at], origin[lastChar] + 1};
}

std::vector<InkRect> wordsCovering(const native::RecognitionDto& row, const QString& phrase) {
    QStringList texts;
    for (const auto& w : row.words) texts.push_back(w.text);
    const auto range = rangeOfPhrase(texts.join(QLatin1Char(' ')), phrase);
    std::vector<InkRect> out;
    if (!range || range->first >= range->second) return out;
    const auto [start, end] = *range;
    int s = 0;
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
