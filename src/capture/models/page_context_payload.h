#pragma once
// The canvas's page context for the tutor (version 2): a cropped picture of the ink the tutor has
// not seen yet, the boxes of that ink's clusters, the page's recognised rows and its diagram boxes,
// as one compact JSON object. Picture coordinates are pixels of the output picture, k pixels per
// page unit, from the page's top-left corner; every number is rounded with halves away from zero.
//
// The picture comes from a PagePicture that the view floor supplies (it paints the page's ink);
// the PNG is encoded on the thread pool so a dense page does not hold the UI thread.
#include "bridge/records.h"
#include "canvas/recognition/ink_geometry.h"
#include "ink/ink_types.h"

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace quirn {

inline constexpr int kContextPictureSide = 600;
inline constexpr double kContextCropMargin = 20;
inline constexpr std::size_t kContextMaxRows = 200;
inline constexpr std::size_t kContextMaxDiagrams = 200;

// A picture of `crop` (page units) of page `page`, painted into `size` pixels on white; none when
// the page cannot be painted now.
using PagePicture = std::function<std::optional<QImage>(int page, QRectF crop, QSize size)>;

struct PageContextInput {
    std::vector<StrokePtr> strokes; // the page's strokes the tutor has not been sent
    std::vector<recognition::InkBox> diagrams;
    std::optional<QString> model;
    int pageIdx = 0;
    QList<native::RecognitionDto> recognised;
    double scale = 1; // screen units per page unit of the canvas
};

// "p" + page + "r" + the smallest stroke id; empty for a row without ids.
QString rowIdFor(const native::RecognitionDto& row, int page);
nlohmann::ordered_json textEntriesFor(const QList<native::RecognitionDto>& rows, int page, double k);
nlohmann::ordered_json boxEntriesFor(const std::vector<recognition::InkBox>& boxes, double k);

// The crop and output size of a payload, before any picture is painted; none when the strokes
// have no cluster or the crop is empty.
struct ContextFrame {
    QRectF crop; // page units
    QSize size;  // output pixels
    double k = 1;
    std::vector<recognition::InkBox> regions;
};
std::optional<ContextFrame> contextFrameFor(const std::vector<StrokePtr>& strokes, double scale);

QCoro::Task<std::optional<QByteArray>> buildContextPayload(PagePicture picture, PageContextInput input);

} // namespace quirn
