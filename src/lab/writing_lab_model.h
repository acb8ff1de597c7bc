// What the writing lab computes, apart from its widgets: the strokes it captures and how they go
// to the on-device models (y turned upwards, times in milliseconds), the word boxes brought back to
// the ink area, the ghost word taken from a completion, where the generated ghost ink is placed and
// how an accepted ghost word joins the strokes; and the banner's and the status card's texts.
#pragma once

#include "bridge/records.h"

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace quirn::lab {

// One captured stroke: samples in the ink area (logical pixels, y down) and the time of each in
// milliseconds on the page's stopwatch; the two lists are always equally long.
struct CapStroke {
    std::vector<QPointF> points;
    std::vector<double> times;
};

using GhostInk = std::vector<std::vector<QPointF>>;

// The models' input: every point as (x, -y, t) and the point count of each stroke.
struct ModelInk {
    QList<native::InkPoint> points;
    QList<quint32> counts;
    bool isEmpty() const { return points.isEmpty(); }
};

// The strokes at `indices`, in ascending order of index (strokes without points are skipped).
ModelInk flattenStrokes(const std::vector<CapStroke>& strokes, std::vector<int> indices);
// Every stroke that has a point, in drawing order.
ModelInk flattenAll(const std::vector<CapStroke>& strokes);

// A word box of the model frame (y up, y its lower edge) as a rectangle of the ink area.
QRectF boxToScreen(const native::WordBox& word);

// The word the generator writes for a completion: the first blank-separated piece that keeps at
// least two ASCII letters once everything else is taken out, cut to 12 letters; empty when none.
QString ghostWord(const QString& completion);
inline constexpr int kGhostWordMaxLetters = 12;

// The generated strokes (generator units, y down) placed right of the written ink: as tall as all
// of it, 0.45 of that height to the right of its rightmost point, aligned with its top. Empty when
// either side has no point or no height.
GhostInk placeGhost(const QList<native::GhostStroke>& generated, const std::vector<CapStroke>& written);

// The ghost strokes as written strokes, 8 ms a point from `startMs` on, counting on from one
// stroke to the next; strokes without points are left out.
std::vector<CapStroke> acceptedStrokes(const GhostInk& ghost, double startMs);
inline constexpr double kAcceptedPointMs = 8.0;

// The vision side of the page, as the status card reads it.
struct VisionStatus {
    std::optional<QString> error;
    bool fetching = false;
    int filesDone = 0;
    int filesTotal = 0;
    bool loaded = false;
    bool read = false;
    QString text;
    QString detectedScript = QStringLiteral("latin");
    double scriptConfidence = 0;
    int groupCount = 0;
    int tokenCount = 0;
    double firstMs = 0;
    double secondMs = 0;
    bool cutOff = false;
};

// "latin 87%, 2 parts, 12 + 3 ms, 9 tok".
QString visionStatistics(const VisionStatus& v);
// The status card's line.
QString visionStatusText(const VisionStatus& v);

// The banner's line (without the ghost tail, which is drawn apart).
QString bannerText(const std::optional<QString>& error, bool loadingRecognizer, const QString& recognised);
// The ghost tail as shown after the recognised text: a blank before it unless it has one.
QString ghostTail(const QString& ghostText);

} // namespace quirn::lab
