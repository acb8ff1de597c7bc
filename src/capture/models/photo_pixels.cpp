/*
 * Resamples, greys and compares page photos. A resize goes from resizeToMaxSide, which picks the
 * size, to resizeBicubic, which gets the weights of each axis from taps and applies them across
 * and then down. The grey and mask routines work on byte arrays without padding, where pixel (x,
 * y) is at y * width + x, so the caller must pass the sizes the array was made with. Nothing is
 * kept between calls.
 */
#include "capture/models/photo_pixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quirn {

namespace {

// Weight of a source pixel at distance x: 1 at 0, 0 at 1 and from 2 on, slightly negative in
// between. Distances 0.5, 0.5, 1.5 and 1.5 give 0.5625 twice and -0.0625 twice, which sum to 1.
double cubic(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

// For every output position along one axis: the first source index and the normalised weights.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // `stride` per output position
    int stride = 0;
};

Taps taps(int in, int out) {
    Taps t;
    const double scale = double(in) / out;
    // Halving 2048 to 1024 gives scale 2, support 4 and a stride of 11, with room for the widest
    // window that floor and ceil can produce. Enlarging keeps the support at 2.
    const double support = 2.0 * std::max(1.0, scale);
    const double filterScale = std::max(1.0, scale);
    t.stride = int(std::ceil(support)) * 2 + 3;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(std::size_t(out) * t.stride, 0.f);
    std::vector<double> w(t.stride);
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min(in, int(std::ceil(centre + support)));
        double sum = 0;
        int n = 0;
        for (int s = lo; s < hi && n < t.stride; ++s, ++n) {
            w[n] = cubic((s + 0.5 - centre) / filterScale);
            sum += w[n];
        }
        t.first[i] = lo;
        t.count[i] = n;
        // Dividing by the sum keeps a flat area at its own value, also at the edges where the
        // window is cut short.
        for (int k = 0; k < n; ++k) t.weights[std::size_t(i) * t.stride + k] = float(sum != 0 ? w[k] / sum : 0);
    }
    return t;
}

// The negative weights can push a sum out of the byte range at a sharp edge: 260.4 becomes 255 and
// -3.2 becomes 0.
inline uint8_t clampByte(float v) {
    return uint8_t(std::clamp(int(std::lround(v)), 0, 255));
}

} // namespace

// The horizontal result stays in floats so that rounding and clamping happen once, after the
// vertical pass. Both target sides must be at least 1, since taps divides by them.
QImage resizeBicubic(const QImage& source, int width, int height) {
    const QImage in = source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    const int sw = in.width();
    const int sh = in.height();
    if (sw == width && sh == height) return in;
    const Taps tx = taps(sw, width);
    const Taps ty = taps(sh, height);
    // Horizontal pass into floats (sh rows of width x 3), then vertical into bytes.
    std::vector<float> mid(std::size_t(sh) * width * 3);
    for (int y = 0; y < sh; ++y) {
        const uint8_t* row = in.constScanLine(y);
        float* dst = mid.data() + std::size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const float* w = tx.weights.data() + std::size_t(x) * tx.stride;
            const uint8_t* p = row + std::size_t(tx.first[x]) * 3;
            float r = 0, g = 0, b = 0;
            for (int k = 0; k < tx.count[x]; ++k, p += 3) {
                r += w[k] * p[0];
                g += w[k] * p[1];
                b += w[k] * p[2];
            }
            dst[3 * x] = r;
            dst[3 * x + 1] = g;
            dst[3 * x + 2] = b;
        }
    }
    QImage out(width, height, QImage::Format_RGB888);
    std::vector<float> acc(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0.f);
        const float* w = ty.weights.data() + std::size_t(y) * ty.stride;
        for (int k = 0; k < ty.count[y]; ++k) {
            const float* src = mid.data() + std::size_t(ty.first[y] + k) * width * 3;
            const float wk = w[k];
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wk * src[i];
        }
        uint8_t* dst = out.scanLine(y);
        for (std::size_t i = 0; i < acc.size(); ++i) dst[i] = clampByte(acc[i]);
    }
    return out;
}

QImage resizeToMaxSide(const QImage& image, int maxSide) {
    const int longer = std::max(image.width(), image.height());
    if (maxSide >= longer) return image;
    const double s = double(maxSide) / longer;
    // 4000 x 3000 with a limit of 1024 gives s = 0.256 and 1024 x 768. The minimum of 1 matters
    // for strips: the height of 5000 x 2 would round to 0.
    const int w = std::max(1, int(std::lround(image.width() * s)));
    const int h = std::max(1, int(std::lround(image.height() * s)));
    return resizeBicubic(image, w, h);
}

QByteArray grayscaleBytes(const QImage& source) {
    const QImage in = source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    QByteArray out(qsizetype(in.width()) * in.height(), Qt::Uninitialized);
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    for (int y = 0; y < in.height(); ++y) {
        // QImage pads its rows to four bytes, so each row is fetched anew while dst runs on
        // without gaps.
        const uint8_t* p = in.constScanLine(y);
        for (int x = 0; x < in.width(); ++x, p += 3)
            *dst++ = uint8_t(std::clamp(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]), 0L, 255L));
    }
    return out;
}

QByteArray resizeGray(const QByteArray& gray, int sw, int sh, int dw, int dh) {
    QByteArray out(qsizetype(dw) * dh, Qt::Uninitialized);
    for (int y = 0; y < dh; ++y) {
        // Takes the floor of the scaled index: 10 rows down to 4 reads rows 0, 2, 5 and 7. The
        // 64-bit product keeps large sizes from overflowing.
        const int sy = std::clamp(int((qint64(y) * sh) / dh), 0, sh - 1);
        for (int x = 0; x < dw; ++x) {
            const int sx = std::clamp(int((qint64(x) * sw) / dw), 0, sw - 1);
            out[qsizetype(y) * dw + x] = gray[qsizetype(sy) * sw + sx];
        }
    }
    return out;
}

// Tries each level t as the last one of the dark class and keeps the split with the largest
// between-class variance. Equal scores keep the lowest t: half 10 and half 200 gives 10. An empty
// array also returns 127.
int otsuThreshold(const QByteArray& gray) {
    std::array<qint64, 256> hist{};
    for (char c : gray) ++hist[uint8_t(c)];
    const qint64 total = gray.size();
    double sum = 0;
    for (int t = 0; t < 256; ++t) sum += double(t) * hist[t];
    int threshold = 127;
    double best = -1;
    qint64 wB = 0;
    double sB = 0;
    for (int t = 0; t < 256; ++t) {
        wB += hist[t];
        if (wB == 0) continue;
        // From here on the light class is empty and its mean would divide by zero.
        if (wB == total) break;
        sB += double(t) * hist[t];
        const double mB = sB / wB;
        const double mF = (sum - sB) / double(total - wB);
        const double score = double(wB) * double(total - wB) * (mB - mF) * (mB - mF);
        if (score > best) {
            best = score;
            threshold = t;
        }
    }
    return threshold;
}

// Grows along rows and then along columns, which gives the full square with fewer writes. Each
// pass reads one array and writes another, otherwise freshly set pixels would grow again.
QByteArray dilateMask(const QByteArray& mask, int width, int height) {
    QByteArray across(mask.size(), 0);
    for (int y = 0; y < height; ++y) {
        const char* row = mask.constData() + qsizetype(y) * width;
        char* out = across.data() + qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            if (!row[x]) continue;
            for (int k = std::max(0, x - 3); k <= std::min(width - 1, x + 3); ++k) out[k] = 1;
        }
    }
    QByteArray out(mask.size(), 0);
    for (int y = 0; y < height; ++y) {
        const char* row = across.constData() + qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            if (!row[x]) continue;
            for (int k = std::max(0, y - 3); k <= std::min(height - 1, y + 3); ++k) out[qsizetype(k) * width + x] = 1;
        }
    }
    return out;
}

std::optional<PixelBox> diffBox(const QByteArray& now, const QByteArray& before, int width, int height) {
    int minX = width, minY = height, maxX = -1, maxY = -1;
    for (int y = 0; y < height; ++y) {
        const qsizetype row = qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            if (now[row + x] && !before[row + x]) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0) return std::nullopt;
    // The bounds are inclusive, hence the + 1: columns 3 to 7 make a width of 5.
    return PixelBox{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

} // namespace quirn
