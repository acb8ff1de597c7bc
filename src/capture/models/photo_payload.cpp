/*
 * Turns a photo into a tutor packet holding just the part with new ink, plus a grayscale baseline
 * for the next photo. The photo is decoded, brought to the analysis size and compared with the
 * prior baseline; the changed area, or the whole photo without a usable baseline, is cropped and
 * sent as PNG. An empty result means that the photo could not be decoded or shows too little that
 * is new, and it carries no baseline. The async form runs the same steps on the pool.
 */
#include "capture/models/photo_payload.h"

#include "capture/models/photo_pixels.h"
#include "platform/on_pool.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <variant>

namespace quirn {

namespace {

// Decodes the photo; a JPEG much larger than the analysis size is decoded at 1/2, 1/4 or 1/8 by
// the codec itself (the largest reduction that keeps the longer side at 1024 or more), which costs
// a fraction of a full decode; our bicubic resize then makes the 1024 size.
QImage decodeForAnalysis(const QByteArray& bytes) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    const QSize full = reader.size();
    if (reader.format() == "jpeg" && full.isValid()) {
        const int longer = std::max(full.width(), full.height());
        // A 4096 by 3072 photo is reduced by 4 to 1024 by 768; a 4000 by 3000 one only by 2, since
        // a quarter would leave 1000, under the limit.
        int denominator = 1;
        // Only sides the reduction divides exactly: otherwise the codec's size would be rounded and
        // scaled again by Qt.
        while (denominator < 8 && longer / (2 * denominator) >= kPhotoAnalysisSide &&
               full.width() % (2 * denominator) == 0 && full.height() % (2 * denominator) == 0)
            denominator *= 2;
        if (denominator > 1) reader.setScaledSize(full / denominator);
    }
    return reader.read();
}

// Throws on failure, so that a broken encoding is not mistaken for the empty result that means
// nothing to send.
QByteArray pngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty()) throw std::runtime_error("could not encode the photo as PNG");
    return png;
}

} // namespace

std::optional<PhotoPayloadResult> buildPhotoPayloadSync(const QByteArray& bytes,
                                                        const std::optional<PhotoBaseline>& prior) {
    const QImage decoded = decodeForAnalysis(bytes);
    if (decoded.isNull()) return std::nullopt;
    const QImage scaled = resizeToMaxSide(decoded.convertToFormat(QImage::Format_RGB888), kPhotoAnalysisSide);
    const int W = scaled.width();
    const int H = scaled.height();
    const QByteArray gray = grayscaleBytes(scaled);

    // Stays the whole photo when there is no prior, or when its byte count does not match its
    // stated size.
    PixelBox crop{0, 0, W, H};
    if (prior && prior->width > 0 && prior->height > 0 &&
        prior->gray.size() == qsizetype(prior->width) * prior->height) {
        // Both masks are compared pixel by pixel, so the old picture must first have the new one's
        // size.
        const QByteArray old = prior->width == W && prior->height == H
                                   ? prior->gray
                                   : resizeGray(prior->gray, prior->width, prior->height, W, H);
        // Each photo gets its own threshold, so a page lit differently the second time is still
        // split by its own light and dark.
        const int tNow = otsuThreshold(gray);
        const int tOld = otsuThreshold(old);
        QByteArray inkNow(gray.size(), 0);
        QByteArray inkBefore(gray.size(), 0);
        for (qsizetype i = 0; i < gray.size(); ++i) {
            // The cast matters where char is signed: a light pixel of 200 would read as -56 and
            // count as ink.
            inkNow[i] = uint8_t(gray[i]) < tNow ? 1 : 0;
            inkBefore[i] = uint8_t(old[i]) < tOld ? 1 : 0;
        }
        const std::optional<PixelBox> fresh = diffBox(inkNow, dilateMask(inkBefore, W, H), W, H);
        if (!fresh) return std::nullopt;
        // Drops boxes under a thousandth of the photo. At 1024 by 768 the limit is about 786
        // pixels, so a 28 by 28 box (784) is ignored and a 29 by 28 one (812) is sent.
        if (double(fresh->width) * fresh->height < double(W) * H * 0.001) return std::nullopt;
        crop.x = std::max(0, fresh->x - kPhotoCropMargin);
        // Reads crop.x, so that must be set first; the crop then ends no further than the photo's
        // right edge.
        crop.width = std::min(W - crop.x, fresh->width + 2 * kPhotoCropMargin);
        crop.y = std::max(0, fresh->y - kPhotoCropMargin);
        crop.height = std::min(H - crop.y, fresh->height + 2 * kPhotoCropMargin);
        if (crop.width <= 0 || crop.height <= 0) return std::nullopt;
    }
    const QImage part = crop == PixelBox{0, 0, W, H} ? scaled : scaled.copy(crop.x, crop.y, crop.width, crop.height);
    const QByteArray png = pngOf(resizeToMaxSide(part, kPhotoPictureSide));

    nlohmann::ordered_json packet;
    packet["image"] = png.toBase64().toStdString();
    // Crop and region are in pixels of the scaled photo, even when the PNG itself was shrunk
    // further.
    packet["crop_x"] = crop.x;
    packet["crop_y"] = crop.y;
    nlohmann::ordered_json region;
    region["x"] = crop.x;
    region["y"] = crop.y;
    region["w"] = crop.width;
    region["h"] = crop.height;
    packet["regions"] = nlohmann::ordered_json::array({region});
    const std::string text = packet.dump();
    // The baseline keeps the whole page's grays, not the crop, so the next photo can be compared
    // everywhere.
    return PhotoPayloadResult{QByteArray::fromStdString(text), PhotoBaseline{gray, W, H}};
}

QCoro::Task<std::optional<PhotoPayloadResult>> buildPhotoPayload(QByteArray bytes, std::optional<PhotoBaseline> prior) {
    using Outcome = std::variant<std::optional<PhotoPayloadResult>, std::string>;
    // The worker gets its own copies and hands back a copy; a failure comes back as its text.
    auto work = onPool([bytes, prior]() -> Outcome {
        try {
            return buildPhotoPayloadSync(bytes, prior);
        } catch (const std::exception& e) {
            return std::string(e.what());
        } catch (...) {
            return std::string("photo payload failed");
        }
    });
    Outcome outcome = co_await work;
    // Rethrown on the awaiting side as a runtime_error, whatever type the worker caught; only the
    // text survives.
    if (auto* error = std::get_if<std::string>(&outcome)) throw std::runtime_error(*error);
    co_return std::get<0>(std::move(outcome));
}

} // namespace quirn
