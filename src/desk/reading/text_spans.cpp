/*
 * Measures strokes and text boxes, and moves character ranges onto whole words or sentences. The
 * geometry half finds the extent of a stroke, joins boxes into lines and judges whether a span is
 * wide enough for its stroke. The text half finds a plain sentence in marked-up text by rewriting
 * both with project() and mapping the hit back through the source indices. The functions share no
 * state.
 */
#include "desk/reading/text_spans.h"

#include <algorithm>
#include <cmath>

namespace quirn::reading {

namespace {

bool isWordSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isEmphasisMarker(QChar c) {
    return c == u'*' || c == u'_' || c == u'`' || c == u'~';
}

// A text rewritten for comparison, with the index in the source of every character it holds.
struct Projection {
    // Both members grow together through put(), one index per UTF-16 unit; sentenceSpanIn relies
    // on that to turn a hit in the text into a source range.
    QString text;
    std::vector<int> sourceIndex;
    void put(QChar c, int index) {
        text += c;
        sourceIndex.push_back(index);
    }
};

// Drops line prefixes (quote, heading, bullet and number markers) and emphasis markers, folds
// white space to single blanks and lower-cases, so a plain sentence can be found in block text.
Projection project(const QString& source) {
    Projection p;
    bool spacePending = false;
    bool atLineStart = true;
    const int n = int(source.size());
    int i = 0;
    while (i < n) {
        const QChar c = source[i];
        if (c == u'\n' || c == u'\r') {
            if (!p.text.isEmpty()) spacePending = true;
            atLineStart = true;
            ++i;
            continue;
        }
        // atLineStart stays true after a skipped prefix, so stacked prefixes come off in turn: ">
        // - 1. Text" leaves "text".
        if (atLineStart) {
            if (c == u' ' || c == u'\t' || c == u'>' || c == u'#') {
                ++i;
                continue;
            }
            // The blank after it tells a bullet from a minus sign or an emphasis marker: "-5" is
            // kept whole, and "*word*" goes on to the emphasis test.
            if ((c == u'-' || c == u'*' || c == u'+') && i + 1 < n &&
                (source[i + 1] == u' ' || source[i + 1] == u'\t')) {
                ++i;
                continue;
            }
            if (c.isDigit() && c.unicode() < 128) {
                int j = i;
                while (j < n && source[j].unicode() < 128 && source[j].isDigit()) ++j;
                // "12. Tides" loses its number; "3.5 km" keeps it, since no white space follows
                // the point.
                if (j + 1 < n && (source[j] == u'.' || source[j] == u')') && source[j + 1].isSpace()) {
                    i = j + 2;
                    continue;
                }
            }
        }
        if (isEmphasisMarker(c)) {
            atLineStart = false;
            ++i;
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (!p.text.isEmpty()) spacePending = true;
            atLineStart = false;
            ++i;
            continue;
        }
        // A blank is written just ahead of a character, so the projection neither begins nor ends
        // with one, and a hit starts and stops on a character with its own index.
        if (spacePending) p.put(u' ', i);
        p.put(lowerOne(c), i);
        spacePending = false;
        atLineStart = false;
        ++i;
    }
    return p;
}

} // namespace

QRectF strokeBounds(const std::vector<SP>& points) {
    double left = points.front().x, right = left, top = points.front().y, bottom = top;
    for (const auto& p : points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

bool spanIsPlausible(const std::optional<QRectF>& span, double strokeWidth) {
    if (!span) return false;
    const double width = span->right() - span->left();
    if (width <= 1) return false;
    // A stroke 100 wide needs a span of 35; one 7 wide skips this test and needs just more than 1.
    if (strokeWidth >= 8 && width < 0.35 * strokeWidth) return false;
    return true;
}

std::optional<QRectF> unionOfBoxes(const std::vector<QRectF>& boxes) {
    if (boxes.empty()) return std::nullopt;
    double left = boxes[0].left(), top = boxes[0].top(), right = boxes[0].right(), bottom = boxes[0].bottom();
    for (const auto& b : boxes) {
        left = std::min(left, b.left());
        top = std::min(top, b.top());
        right = std::max(right, b.right());
        bottom = std::max(bottom, b.bottom());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

std::vector<QRectF> mergeLineBoxes(const std::vector<QRectF>& boxes) {
    std::vector<QRectF> lines;
    for (const auto& box : boxes) {
        if (box.width() <= 0 || box.height() <= 0) continue;
        bool taken = false;
        for (auto& line : lines) {
            // A line from 0 to 20 and a box from 12 to 22 have centres 7 apart, over the limit of
            // 5, so that box starts its own line.
            const double limit = std::min(line.height(), box.height()) / 2;
            if (std::abs(line.center().y() - box.center().y()) < limit) {
                // The line grows to hold the box, so its centre may shift for the boxes that
                // follow.
                line = *unionOfBoxes({line, box});
                taken = true;
                break;
            }
        }
        if (!taken) lines.push_back(box);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    return lines;
}

// Each end is judged on its own, so the result may be empty: 3 to 4 in "hello" moves both ends to
// 5. An empty or reversed range comes back as given, before any clamping.
CharRange snapSpanToWords(const QString& text, int start, int end) {
    if (text.isEmpty() || start >= end) return {start, end};
    const int n = int(text.size());
    start = std::clamp(start, 0, n);
    end = std::clamp(end, start, n);
    const auto wordAround = [&](int at) {
        int first = at, last = at;
        while (first > 0 && !isWordSpace(text[first - 1])) --first;
        while (last < n && !isWordSpace(text[last])) ++last;
        return std::pair{first, last};
    };

    // An end moves only when it stands inside a word. In "hello" a start at 2 leaves 3 of 5
    // letters, 6 > 5, and goes to 0; a start at 3 leaves 2, 4 > 5 fails, and it goes to 5.
    if (!(start == n || isWordSpace(text[start]) || start == 0 || isWordSpace(text[start - 1]))) {
        const auto [first, last] = wordAround(start);
        const int wordLength = last - first;
        start = 2 * (last - start) > wordLength ? first : last;
    }
    if (!(end == 0 || isWordSpace(text[end - 1]) || end == n || isWordSpace(text[end]))) {
        const auto [first, last] = wordAround(end);
        const int wordLength = last - first;
        end = 2 * (end - first) > wordLength ? last : first;
    }
    while (start < end && isWordSpace(text[start])) ++start;
    while (end > start && isWordSpace(text[end - 1])) --end;
    if (end < start) end = start;
    return {start, end};
}

std::optional<CharRange> sentenceSpanIn(const QString& source, const QString& sentence) {
    if (source.isEmpty() || sentence.isEmpty()) return std::nullopt;
    const Projection src = project(source);
    const Projection needle = project(sentence);
    // A sentence of markers alone projects to nothing; indexOf would find that at 0, and the index
    // of its last character would be -1.
    if (needle.text.isEmpty()) return std::nullopt;
    const auto k = src.text.indexOf(needle.text);
    if (k < 0) return std::nullopt;
    // The first hit counts. For "> **Hello** world" and "Hello world" it covers 4 to 17, and the
    // loops below then widen the start over the two stars to 2.
    int start = src.sourceIndex[size_t(k)];
    int end = src.sourceIndex[size_t(k + needle.text.size() - 1)] + 1;
    while (start > 0 && isEmphasisMarker(source[start - 1])) --start;
    while (end < int(source.size()) && isEmphasisMarker(source[end])) ++end;
    return CharRange{start, end};
}

} // namespace quirn::reading
