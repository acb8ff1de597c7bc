/*
 * Builds the canvas page's context packet in two stages. First the strokes are clustered into a
 * frame, which fixes the crop, the output size and the factor k, and the caller's painter draws
 * that crop. Then a pool job encodes the PNG and writes the JSON, scaling the crop, regions, rows
 * and diagrams by the same k so that they line up. No clusters, an empty crop, no picture or a
 * failed encoding end in an empty optional.
 */
#include "capture/models/page_context_payload.h"

#include "platform/on_pool.h"

#include <QtCore/QBuffer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quirn {

namespace {

using ojson = nlohmann::ordered_json;

long long rounded(double v) {
    return std::llround(v); // halves away from zero
}

// Each value is rounded on its own, so x + w can differ from the rounded right edge by a pixel:
// with k 1, x 10.4 and w 10.4 give 10 and 10, while the edge at 20.8 would round to 21.
ojson boxEntry(double x, double y, double w, double h, double k) {
    ojson e;
    e["x"] = rounded(x * k);
    e["y"] = rounded(y * k);
    e["w"] = rounded(w * k);
    e["h"] = rounded(h * k);
    return e;
}

} // namespace

// Taking the smallest id makes the result independent of the order of the strokes: ids 14, 9, 11
// on page 2 give "p2r9".
QString rowIdFor(const native::RecognitionDto& row, int page) {
    if (row.strokeIds.isEmpty()) return {};
    const int smallest = *std::min_element(row.strokeIds.begin(), row.strokeIds.end());
    return QStringLiteral("p%1r%2").arg(page).arg(smallest);
}

ojson textEntriesFor(const QList<native::RecognitionDto>& rows, int page, double k) {
    ojson out = ojson::array();
    // The cap counts rows before blank ones are skipped, so blanks among the first rows use up
    // places and later rows do not fill them.
    const qsizetype n = std::min<qsizetype>(rows.size(), qsizetype(kContextMaxRows));
    for (qsizetype i = 0; i < n; ++i) {
        const native::RecognitionDto& row = rows[i];
        const QString text = row.text.trimmed();
        if (text.isEmpty()) continue;
        ojson e;
        const QString id = rowIdFor(row, page);
        // A row without stroke ids is still sent, just without the "id" key.
        if (!id.isEmpty()) e["id"] = id.toStdString();
        e["x"] = rounded(row.left * k);
        e["y"] = rounded(row.top * k);
        e["w"] = rounded(row.width * k);
        e["h"] = rounded(row.height * k);
        e["kind"] = row.kind == 1 ? "math" : "text";
        e["text"] = text.toStdString();
        out.push_back(std::move(e));
    }
    return out;
}

ojson boxEntriesFor(const std::vector<recognition::InkBox>& boxes, double k) {
    ojson out = ojson::array();
    const std::size_t n = std::min(boxes.size(), kContextMaxDiagrams);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(boxEntry(boxes[i].left, boxes[i].top, boxes[i].width, boxes[i].height, k));
    return out;
}

std::optional<ContextFrame> contextFrameFor(const std::vector<StrokePtr>& strokes, double scale) {
    const std::vector<recognition::InkCluster> clusters = recognition::clusterStrokes(strokes);
    if (clusters.empty()) return std::nullopt;
    ContextFrame frame;
    for (const recognition::InkCluster& c : clusters) frame.regions.push_back(c.box);
    const recognition::InkBox u = *recognition::unionBox(frame.regions);
    // The margin stops at the page: ink starting at 5 gives 5 - 20 = -15, clamped to 0. Ink wholly
    // off the page can collapse both edges onto one value, which the size check below turns away.
    const double left = std::clamp(u.left - kContextCropMargin, 0.0, kPageWidth);
    const double right = std::clamp(u.left + u.width + kContextCropMargin, 0.0, kPageWidth);
    const double top = std::clamp(u.top - kContextCropMargin, 0.0, kPageHeight);
    const double bottom = std::clamp(u.top + u.height + kContextCropMargin, 0.0, kPageHeight);
    if (right - left <= 0 || bottom - top <= 0) return std::nullopt;
    frame.crop = QRectF(left, top, right - left, bottom - top);
    const double pw = frame.crop.width() * scale;
    const double ph = frame.crop.height() * scale;
    // Shrinks but never enlarges. A 400 by 200 crop at scale 2 is 800 by 400 pixels, so f is 0.75,
    // the picture 600 by 300 and k 1.5.
    const double f = std::min(1.0, kContextPictureSide / std::max(pw, ph));
    // The lower bound of 1 keeps a very thin crop from rounding to a picture without width or
    // height.
    frame.size = QSize(int(std::clamp<long long>(rounded(pw * f), 1, kContextPictureSide)),
                       int(std::clamp<long long>(rounded(ph * f), 1, kContextPictureSide)));
    frame.k = scale * f;
    return frame;
}

QCoro::Task<std::optional<QByteArray>> buildContextPayload(PagePicture picture, PageContextInput input) {
    const std::optional<ContextFrame> frame = contextFrameFor(input.strokes, input.scale);
    if (!frame) co_return std::nullopt;
    // An empty painter counts as no picture instead of being called.
    std::optional<QImage> image = picture ? picture(input.pageIdx, frame->crop, frame->size) : std::nullopt;
    if (!image || image->isNull()) co_return std::nullopt;

    // Encoding and assembling run on the pool; the UI thread only painted the crop.
    const double k = frame->k;
    auto work =
        onPool([image = std::move(*image), frame = *frame, input = std::move(input), k]() -> std::optional<QByteArray> {
            QByteArray png;
            {
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                if (!image.save(&buffer, "PNG")) return std::nullopt;
            }
            if (png.isEmpty()) return std::nullopt;
            ojson payload;
            payload["v"] = 2;
            payload["image"] = png.toBase64().toStdString();
            // Crop and regions are both measured from the page's corner, not the picture's. With k
            // 1.5, a crop starting at 100 gives crop_x 150, and ink at 120 gives 180, which is 30
            // pixels into the picture.
            payload["crop_x"] = rounded(frame.crop.left() * k);
            payload["crop_y"] = rounded(frame.crop.top() * k);
            ojson regions = ojson::array();
            for (const recognition::InkBox& b : frame.regions) {
                ojson e;
                e["x"] = rounded(b.left * k);
                e["y"] = rounded(b.top * k);
                // A region is at least one pixel wide and high, so a dot or a straight line keeps
                // a visible box.
                e["w"] = std::clamp<long long>(rounded(b.width * k), 1, kContextPictureSide);
                e["h"] = std::clamp<long long>(rounded(b.height * k), 1, kContextPictureSide);
                regions.push_back(std::move(e));
            }
            payload["regions"] = std::move(regions);
            ojson rows = textEntriesFor(input.recognised, input.pageIdx, k);
            // The model is sent only along with rows; with no usable row, both keys are left out.
            if (!rows.empty()) {
                payload["ink_text"] = std::move(rows);
                if (input.model && !input.model->isEmpty()) payload["model"] = input.model->toStdString();
            }
            ojson diagrams = boxEntriesFor(input.diagrams, k);
            if (!diagrams.empty()) payload["diagrams"] = std::move(diagrams);
            return QByteArray::fromStdString(payload.dump());
        });
    co_return co_await work;
}

} // namespace quirn
