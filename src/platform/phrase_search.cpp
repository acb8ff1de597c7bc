/*
 * Finds a phrase in three passes, from strict to lenient. The first two compare strings of
 * unchanged length, so a hit is already an index of the text; the last searches a collapsed copy
 * and maps back.
 */
#include "platform/phrase_search.h"

namespace quirn {

QChar lowerOne(QChar c) {
    return c.toLower();
}

QString lowerEach(const QString& text) {
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) out[i] = lowerOne(text[i]);
    return out;
}

std::optional<CharRange> rangeOfPhrase(const QString& text, const QString& phrase) {
    const QString needle = phrase.trimmed();
    if (needle.isEmpty() || text.isEmpty()) return std::nullopt;
    const int length = int(needle.size());
    if (const auto i = text.indexOf(needle); i >= 0) return CharRange{int(i), int(i) + length};
    if (const auto i = lowerEach(text).indexOf(lowerEach(needle)); i >= 0) return CharRange{int(i), int(i) + length};

    // Runs of white space count as one blank in both the text and the phrase.
    QString projected;
    // index[p] is the place in text that projected[p] came from. With two blanks in "The  Big",
    // the phrase "the big" matches at k = 0, its last position 6 maps to 7, and the range is 0 to
    // 8.
    std::vector<int> index;
    for (int i = 0; i < int(text.size());) {
        if (text[i].isSpace()) {
            projected += u' ';
            index.push_back(i);
            while (i < int(text.size()) && text[i].isSpace()) ++i;
        } else {
            projected += lowerOne(text[i]);
            index.push_back(i);
            ++i;
        }
    }
    QString folded;
    for (int i = 0; i < int(needle.size());) {
        if (needle[i].isSpace()) {
            folded += u' ';
            while (i < int(needle.size()) && needle[i].isSpace()) ++i;
        } else {
            folded += lowerOne(needle[i++]);
        }
    }
    const auto k = projected.indexOf(folded);
    if (k < 0) return std::nullopt;
    // The needle was trimmed, so a match never ends on a blank, whose index marks only the start
    // of its run.
    return CharRange{index[size_t(k)], index[size_t(k + folded.size() - 1)] + 1};
}

} // namespace quirn
