/*
 * Turns captured pen strokes into flat model input, brings model output back to the ink area, and
 * words the status lines. The ink area has y growing downwards and the model frame upwards, so y
 * changes sign on the way in and again for word boxes. Ghost ink takes a separate path: a word is
 * picked from a completion, the strokes generated for it are scaled beside the writing, and on
 * acceptance they become timed strokes like captured ones. These are free functions that keep no
 * state between calls.
 */
#include "lab/writing_lab_model.h"

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quirn::lab {

namespace {

// Adds one stroke to the flat list; its entry in counts is what lets the points be cut back into
// strokes. Both callers skip strokes without points, so no count is 0. Times are read by point
// index, so the two lists must be equally long.
void append(ModelInk& ink, const CapStroke& stroke) {
    ink.counts.push_back(quint32(stroke.points.size()));
    for (size_t i = 0; i < stroke.points.size(); ++i)
        ink.points.push_back(native::InkPoint{stroke.points[i].x(), -stroke.points[i].y(), stroke.times[i]});
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

ModelInk flattenStrokes(const std::vector<CapStroke>& strokes, std::vector<int> indices) {
    // Sorting restores drawing order, because a stroke's index is its place in that order. An
    // index given twice adds its stroke twice; negative or too large ones are skipped below.
    std::sort(indices.begin(), indices.end());
    ModelInk ink;
    for (int i : indices)
        if (i >= 0 && size_t(i) < strokes.size() && !strokes[size_t(i)].points.empty()) append(ink, strokes[size_t(i)]);
    return ink;
}

ModelInk flattenAll(const std::vector<CapStroke>& strokes) {
    ModelInk ink;
    for (const CapStroke& s : strokes)
        if (!s.points.empty()) append(ink, s);
    return ink;
}

// The upper edge in the model frame, y + height, becomes the top once negated: y 10 and height 20
// give a top of -30 and a bottom of -10.
QRectF boxToScreen(const native::WordBox& word) {
    return QRectF(QPointF(word.x, -(word.y + word.height)), QPointF(word.x + word.width, -word.y));
}

QString ghostWord(const QString& completion) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& piece : completion.trimmed().split(blanks, Qt::SkipEmptyParts)) {
        QString letters;
        for (QChar c : piece)
            if (isAsciiLetter(c)) letters += c;
        if (letters.size() >= 2) return letters.left(kGhostWordMaxLetters);
    }
    return {};
}

GhostInk placeGhost(const QList<native::GhostStroke>& generated, const std::vector<CapStroke>& written) {
    // The infinities mark an extent that has seen no point yet; a maximum still at -infinity below
    // means that side is empty.
    constexpr double inf = std::numeric_limits<double>::infinity();
    double gMinX = inf, gMinY = inf, gMaxX = -inf, gMaxY = -inf;
    for (const native::GhostStroke& s : generated)
        for (const native::GhostPoint& p : s.points) {
            gMinX = std::min(gMinX, double(p.x));
            gMinY = std::min(gMinY, double(p.y));
            gMaxX = std::max(gMaxX, double(p.x));
            gMaxY = std::max(gMaxY, double(p.y));
        }
    // The height is the divisor of the scale, so a flat shape has to stop here.
    if (!std::isfinite(gMaxX) || gMaxY <= gMinY) return {};
    double uMaxX = -inf, uMinY = inf, uMaxY = -inf;
    for (const CapStroke& s : written)
        for (const QPointF& p : s.points) {
            uMaxX = std::max(uMaxX, p.x());
            uMinY = std::min(uMinY, p.y());
            uMaxY = std::max(uMaxY, p.y());
        }
    if (!std::isfinite(uMaxX) || uMaxY <= uMinY) return {};
    const double h = uMaxY - uMinY;
    // One factor serves both axes, which keeps the letter proportions. Ink 40 high and a ghost 20
    // high give a scale of 2 and a gap of 18.
    const double scale = h / (gMaxY - gMinY);
    const double originX = uMaxX + 0.45 * h;
    const double originY = uMinY;
    GhostInk out;
    out.reserve(size_t(generated.size()));
    for (const native::GhostStroke& s : generated) {
        std::vector<QPointF> stroke;
        stroke.reserve(size_t(s.points.size()));
        for (const native::GhostPoint& p : s.points)
            stroke.emplace_back(originX + (p.x - gMinX) * scale, originY + (p.y - gMinY) * scale);
        out.push_back(std::move(stroke));
    }
    return out;
}

std::vector<CapStroke> acceptedStrokes(const GhostInk& ghost, double startMs) {
    std::vector<CapStroke> out;
    // The clock is not reset between strokes: from 100, strokes of three and two points get 100,
    // 108, 116 and then 124, 132.
    double t = startMs;
    for (const std::vector<QPointF>& g : ghost) {
        if (g.empty()) continue;
        CapStroke s;
        s.points = g;
        for (size_t i = 0; i < g.size(); ++i, t += kAcceptedPointMs) s.times.push_back(t);
        out.push_back(std::move(s));
    }
    return out;
}

QString visionStatistics(const VisionStatus& v) {
    return v.detectedScript + u' ' + QString::number(std::lround(v.scriptConfidence * 100)) + QStringLiteral("%, ") +
           QString::number(v.groupCount) +
           (v.groupCount == 1 ? QStringLiteral(" part, ") : QStringLiteral(" parts, ")) +
           QString::number(std::lround(v.firstMs)) + QStringLiteral(" + ") + QString::number(std::lround(v.secondMs)) +
           QStringLiteral(" ms, ") + QString::number(v.tokenCount) + QStringLiteral(" tok");
}

QString visionStatusText(const VisionStatus& v) {
    // The first matching state wins, so an error hides a running fetch, and a fetch hides an
    // earlier reading. Without a known file total the download size is shown in place of a count.
    if (v.error) return *v.error;
    if (v.fetching && v.filesTotal > 0)
        return QStringLiteral("Fetching %1 of %2 files…").arg(v.filesDone).arg(v.filesTotal);
    if (v.fetching) return QStringLiteral("Fetching 27 MB…");
    if (!v.loaded) return QStringLiteral("Vision model not downloaded (27 MB)");
    if (v.read && !v.text.isEmpty())
        return v.text + QStringLiteral("   ·   ") + visionStatistics(v) +
               (v.cutOff ? QStringLiteral(" · cut off") : QString());
    if (v.read) return QStringLiteral("read nothing (") + visionStatistics(v) + u')';
    return QStringLiteral("Loaded — write something");
}

QString bannerText(const std::optional<QString>& error, bool loadingRecognizer, const QString& recognised) {
    if (error) return *error;
    if (loadingRecognizer) return QStringLiteral("Loading recognizer…");
    if (!recognised.isEmpty()) return recognised;
    return QStringLiteral("Write a line — recognition runs on pen-up.");
}

QString ghostTail(const QString& ghostText) {
    // The empty check comes first because front() needs a character; an empty tail stays empty and
    // gains no blank.
    if (ghostText.isEmpty() || ghostText.front().isSpace()) return ghostText;
    return u' ' + ghostText;
}

} // namespace quirn::lab
