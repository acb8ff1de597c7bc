#include "capture/models/photo_orientation.h"

#include "platform/on_pool.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageIOHandler>
#include <QtGui/QImageReader>

#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace quirn {
namespace {

struct Codec {
    tjhandle h;
    explicit Codec(tjhandle handle) : h(handle) {
        if (!h) throw std::runtime_error("the JPEG codec is unavailable");
    }
    ~Codec() { tjDestroy(h); }
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;
};

// The codec's operation for the turn the orientation tag asks for (the reader's names for the eight
// EXIF orientations), or -1 for none.
int transformFor(QImageIOHandler::Transformations turn) {
    using T = QImageIOHandler;
    switch (int(turn)) {
    case T::TransformationMirror:
        return TJXOP_HFLIP;
    case T::TransformationFlip:
        return TJXOP_VFLIP;
    case T::TransformationRotate180:
        return TJXOP_ROT180;
    case T::TransformationRotate90:
        return TJXOP_ROT90;
    case T::TransformationRotate270:
        return TJXOP_ROT270;
    case T::TransformationFlipAndRotate90:
        return TJXOP_TRANSPOSE;
    case T::TransformationMirrorAndRotate90:
        return TJXOP_TRANSVERSE;
    default:
        return -1;
    }
}

QByteArray fromCodec(unsigned char* bytes, unsigned long size) {
    QByteArray out(reinterpret_cast<const char*>(bytes), qsizetype(size));
    tjFree(bytes);
    return out;
}

// Turning in the compressed data: exact and quick (no decoding, no second encoding, no memory the
// size of the photo), and it leaves every marker out, the orientation tag with them. Whole coding
// blocks only: a photo whose edges do not fall on them is turned this way only when it is large
// enough that the partial blocks dropped at one edge (under 16 pixels) are under a hundredth of
// it; a small one is turned pixel by pixel instead.
std::optional<QByteArray> turnLosslessly(const QByteArray& jpeg, int op, int w, int h, int subsamp) {
    Codec tj(tjInitTransform());
    tjtransform transform{};
    transform.op = op;
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    const bool trimmable =
        subsamp >= 0 && subsamp < TJ_NUMSAMP && w >= 100 * tjMCUWidth[subsamp] && h >= 100 * tjMCUHeight[subsamp];
    for (const bool trim : {false, true}) {
        if (trim) {
            if (!trimmable) break;
            transform.options = TJXOPT_TRIM | TJXOPT_COPYNONE;
        }
        unsigned char* out = nullptr;
        unsigned long size = 0;
        if (tjTransform(tj.h, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                        static_cast<unsigned long>(jpeg.size()), 1, &out, &size, &transform, 0) == 0)
            return fromCodec(out, size);
        if (out) tjFree(out);
    }
    return std::nullopt;
}

// Decodes, turns the pixels and encodes again.
QByteArray turnByPixels(const QByteArray& jpeg, int op) {
    Codec decoder(tjInitDecompress());
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto length = static_cast<unsigned long>(jpeg.size());
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder.h, data, length, &w, &h, &subsamp, &colorspace) != 0 || w <= 0 || h <= 0)
        throw std::runtime_error(std::string("not a JPEG photo: ") + tjGetErrorStr2(decoder.h));
    std::vector<unsigned char> in(std::size_t(w) * h * 3);
    if (tjDecompress2(decoder.h, data, length, in.data(), w, 0, h, TJPF_RGB, 0) != 0 &&
        tjGetErrorCode(decoder.h) == TJERR_FATAL)
        throw std::runtime_error(std::string("not a JPEG photo: ") + tjGetErrorStr2(decoder.h));
    const bool swap = op == TJXOP_ROT90 || op == TJXOP_ROT270 || op == TJXOP_TRANSPOSE || op == TJXOP_TRANSVERSE;
    const int ow = swap ? h : w, oh = swap ? w : h;
    std::vector<unsigned char> turned(in.size());
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = &in[std::size_t(y) * w * 3];
        for (int x = 0; x < w; ++x) {
            int ox = x, oy = y;
            switch (op) {
            case TJXOP_HFLIP:
                ox = w - 1 - x;
                break;
            case TJXOP_VFLIP:
                oy = h - 1 - y;
                break;
            case TJXOP_ROT180:
                ox = w - 1 - x, oy = h - 1 - y;
                break;
            case TJXOP_ROT90:
                ox = h - 1 - y, oy = x;
                break;
            case TJXOP_ROT270:
                ox = y, oy = w - 1 - x;
                break;
            case TJXOP_TRANSPOSE:
                ox = y, oy = x;
                break;
            case TJXOP_TRANSVERSE:
                ox = h - 1 - y, oy = w - 1 - x;
                break;
            default:
                break;
            }
            std::memcpy(&turned[(std::size_t(oy) * ow + ox) * 3], row + std::size_t(x) * 3, 3);
        }
    }
    Codec encoder(tjInitCompress());
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder.h, turned.data(), ow, 0, oh, TJPF_RGB, &out, &size, TJSAMP_420, kStillJpegQuality, 0) !=
        0) {
        if (out) tjFree(out);
        throw std::runtime_error(std::string("could not encode the photo: ") + tjGetErrorStr2(encoder.h));
    }
    return fromCodec(out, size);
}

} // namespace

QByteArray bakeOrientationSync(const QByteArray& jpeg) {
    // Only the header: is this a JPEG at all?
    int w = 0, h = 0, subsamp = -1, colorspace = 0;
    {
        Codec tj(tjInitDecompress());
        if (tjDecompressHeader3(tj.h, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                                static_cast<unsigned long>(jpeg.size()), &w, &h, &subsamp, &colorspace) != 0 ||
            w <= 0 || h <= 0)
            throw std::runtime_error(std::string("not a JPEG photo: ") + tjGetErrorStr2(tj.h));
    }
    QBuffer in;
    in.setData(jpeg);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in, "jpeg");
    const int op = transformFor(reader.transformation());
    if (op < 0) return jpeg;
    if (auto turned = turnLosslessly(jpeg, op, w, h, subsamp)) return *turned;
    return turnByPixels(jpeg, op);
}

QCoro::Task<QByteArray> bakeOrientation(QByteArray jpeg) {
    using Outcome = std::variant<QByteArray, std::string>;
    auto work = onPool([jpeg]() -> Outcome {
        try {
            return bakeOrientationSync(jpeg);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    Outcome outcome = co_await work;
    if (auto* error = std::get_if<std::string>(&outcome)) throw std::runtime_error(*error);
    co_return std::get<QByteArray>(std::move(outcome));
}

} // namespace quirn
