#include "whiteboard/face_layer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quirn::whiteboard {

namespace {

// Exactly the same point (QPointF's own == allows for rounding).
bool same(QPointF p, QPointF q) {
    return p.x() == q.x() && p.y() == q.y();
}

bool before(QPointF p, QPointF q) {
    return p.x() < q.x() || (p.x() == q.x() && p.y() < q.y());
}

uint64_t bitsOf(double v) {
    return std::bit_cast<uint64_t>(v + 0.0); // -0 and +0 alike
}

uint64_t mixed(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

// A pixel's share of a face along one shaded side: 0.5 + d within 0 .. 1, as a box one pixel wide
// across the side would give; two faces on either side of a line get shares that sum to one.
inline double sideShare(double d) {
    return std::min(1.0, std::max(0.0, 0.5 + d));
}

// Front to back: the pixel keeps what nearer faces gave it, and this face adds its colour over
// at most the share they left.
inline void addUnder(quint32& px, int coverage, int alpha, int r, int g, int b) {
    const int used = static_cast<int>(px >> 24);
    int w = std::min(coverage, 255 - used);
    if (alpha < 255) w = (w * alpha + 127) / 255;
    if (w <= 0) return;
    const int na = used + w;
    const int nr = std::min(na, static_cast<int>((px >> 16) & 0xFF) + (w * r + 127) / 255);
    const int ng = std::min(na, static_cast<int>((px >> 8) & 0xFF) + (w * g + 127) / 255);
    const int nb = std::min(na, static_cast<int>(px & 0xFF) + (w * b + 127) / 255);
    px = (static_cast<quint32>(na) << 24) | (static_cast<quint32>(nr) << 16) | (static_cast<quint32>(ng) << 8) |
         static_cast<quint32>(nb);
}

// floor and ceil to a pixel index, held far outside any image; the library's floor and ceil cost
// more than the rest of a row's set-up.
inline int floorPixel(double v) {
    v = std::min(1e9, std::max(-1e9, v));
    const int i = static_cast<int>(v);
    return i - (v < i);
}

inline int ceilPixel(double v) {
    v = std::min(1e9, std::max(-1e9, v));
    const int i = static_cast<int>(v);
    return i + (v > i);
}

} // namespace

void FaceLayer::clear() {
    corners_.clear();
    starts_.assign(1, 0);
    colors_.clear();
}

// The sides two faces of one colour share, found by their endpoints; both get marked.
void FaceLayer::markShared() {
    size_t size = 16;
    while (size < sides_.size() * 2) size *= 2;
    constexpr uint64_t kEmpty = UINT64_MAX;
    table_.assign(size, kEmpty);
    for (size_t s = 0; s < sides_.size(); ++s) {
        const QPointF &p = ends_[2 * s], &q = ends_[2 * s + 1];
        const uint64_t key = mixed(bitsOf(p.x()) * 0x9e3779b97f4a7c15ULL ^ bitsOf(p.y()) * 0xc2b2ae3d27d4eb4fULL ^
                                   bitsOf(q.x()) * 0x165667b19e3779f9ULL ^ bitsOf(q.y()) * 0x27d4eb2f165667c5ULL);
        const uint64_t tag = key & 0xFFFFFFFF00000000ULL;
        size_t slot = key & (size - 1);
        bool paired = false;
        // Only an entry of the same key is looked at closely: most slots are told apart by it.
        for (; table_[slot] != kEmpty; slot = (slot + 1) & (size - 1)) {
            if ((table_[slot] & 0xFFFFFFFF00000000ULL) != tag) continue;
            const size_t o = table_[slot] & 0xFFFFFFFFULL;
            if (!sides_[o].shared && same(ends_[2 * o], p) && same(ends_[2 * o + 1], q) && faceOf_[o] != faceOf_[s] &&
                sides_[o].sign != sides_[s].sign && colors_[faceOf_[o]] == colors_[faceOf_[s]]) {
                sides_[o].shared = sides_[s].shared = true;
                paired = true;
                break;
            }
        }
        if (!paired) table_[slot] = tag | static_cast<uint64_t>(s);
    }
}

void FaceLayer::addFace(std::span<const QPointF> corners, QRgb color) {
    corners_.insert(corners_.end(), corners.begin(), corners.end());
    starts_.push_back(corners_.size());
    colors_.push_back(color);
}

bool FaceLayer::isConvex(std::span<const QPointF> corners) {
    const size_t n = corners.size();
    if (n < 3) return false;
    if (n == 3) return true;
    int turn = 0, xFlips = 0, yFlips = 0, lastDx = 0, lastDy = 0;
    // Each corner's incoming and outgoing sides; every side is worked out once.
    QPointF e1 = corners[1] - corners[0];
    double l1 = e1.x() * e1.x() + e1.y() * e1.y();
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 < n ? i + 1 : 0, k = j + 1 < n ? j + 1 : 0;
        const QPointF e2 = corners[k] - corners[j];
        const double l2 = e2.x() * e2.x() + e2.y() * e2.y();
        const double cross = e1.x() * e2.y() - e1.y() * e2.x();
        // Corners on a straight side (a depth cut's crossing points) turn by rounding alone.
        const double scale2 = l1 * l2;
        if (cross * cross > 1e-18 * scale2) {
            const int sign = cross > 0 ? 1 : -1;
            if (turn != 0 && sign != turn) return false;
            turn = sign;
        }
        // A star turns one way at every corner too, but goes back and forth more than twice.
        const int dx = e1.x() > 0 ? 1 : e1.x() < 0 ? -1 : 0, dy = e1.y() > 0 ? 1 : e1.y() < 0 ? -1 : 0;
        if (dx != 0) {
            if (lastDx != 0 && dx != lastDx) ++xFlips;
            lastDx = dx;
        }
        if (dy != 0) {
            if (lastDy != 0 && dy != lastDy) ++yFlips;
            lastDy = dy;
        }
        e1 = e2;
        l1 = l2;
    }
    return xFlips <= 2 && yFlips <= 2;
}

const QImage& FaceLayer::compose(QRect area) {
    const int width = std::max(0, area.width()), height = std::max(0, area.height());
    if (image_.width() < width || image_.height() < height)
        image_ = QImage(std::max(width, image_.width()), std::max(height, image_.height()),
                        QImage::Format_ARGB32_Premultiplied);
    uchar* const bits = image_.bits();
    const qsizetype stride = image_.bytesPerLine();
    for (int row = 0; row < height; ++row) std::memset(bits + row * stride, 0, static_cast<size_t>(width) * 4);
    const size_t faces = colors_.size();
    if (faces == 0 || width == 0 || height == 0) return image_;

    // Every face's sides, in the layer's pixels; each side's endpoints in their fixed order.
    std::vector<Side>& sides = sides_;
    std::vector<QPointF>& ends = ends_;
    std::vector<size_t>& faceOf = faceOf_;
    std::vector<size_t>& sideStart = sideStart_;
    std::vector<double>& boxes = boxes_;
    sides.clear();
    ends.clear();
    faceOf.clear();
    sideStart.assign(faces + 1, 0);
    boxes.assign(4 * faces, 0.0);
    const QPointF origin(area.x(), area.y());
    for (size_t f = 0; f < faces; ++f) {
        sideStart[f] = sides.size();
        const size_t from = starts_[f], n = starts_[f + 1] - from;
        double twiceArea = 0, minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        bool finite = n >= 3;
        for (size_t i = 0; i < n && finite; ++i) {
            const QPointF p = corners_[from + i] - origin, q = corners_[from + (i + 1) % n] - origin;
            finite = std::isfinite(p.x()) && std::isfinite(p.y());
            twiceArea += p.x() * q.y() - q.x() * p.y();
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
        if (!finite || !(std::fabs(twiceArea) > 1e-9)) continue;
        boxes[4 * f] = minX;
        boxes[4 * f + 1] = minY;
        boxes[4 * f + 2] = maxX;
        boxes[4 * f + 3] = maxY;
        const double inward = twiceArea > 0 ? 1 : -1;
        for (size_t i = 0; i < n; ++i) {
            const QPointF p = corners_[from + i] - origin, q = corners_[from + (i + 1) % n] - origin;
            if (same(p, q)) continue;
            const bool forward = before(p, q);
            const QPointF p1 = forward ? p : q, p2 = forward ? q : p;
            Side s;
            s.a = p1.y() - p2.y();
            s.b = p2.x() - p1.x();
            s.c = p1.x() * p2.y() - p2.x() * p1.y();
            s.sign = forward ? inward : -inward;
            // A side bounds the rows it spans; those half a pixel past its ends it may cut too.
            s.top = std::min(p.y(), q.y()) - 1;
            s.bottom = std::max(p.y(), q.y()) + 1;
            s.shared = false;
            sides.push_back(s);
            ends.push_back(p1);
            ends.push_back(p2);
            faceOf.push_back(f);
        }
    }
    sideStart[faces] = sides.size();
    markShared();
    constexpr double kFlat = 1e-12;
    for (Side& s : sides) {
        s.row0 = ceilPixel(s.top - 0.5);
        s.row1 = floorPixel(s.bottom - 0.5);
        if (s.shared) {
            if (s.a != 0) {
                s.at = -s.c / s.a - 0.5;
                s.step = -s.b / s.a;
                // On the line the centre goes to the face on the side's positive side.
                if (s.sign * s.a > 0)
                    s.bound = s.sign > 0 ? Bound::fromAtOrAfter : Bound::fromAfter;
                else
                    s.bound = s.sign > 0 ? Bound::toAtOrBefore : Bound::toBefore;
            } else {
                s.bound = Bound::level;
            }
            continue;
        }
        const double k = s.sign / std::sqrt(s.a * s.a + s.b * s.b);
        s.na = s.a * k;
        s.nb = s.b * k;
        s.nc = s.c * k;
        if (std::fabs(s.na) > kFlat) {
            s.at = (-0.5 - s.nc) / s.na - 0.5;
            s.whole = (0.5 - s.nc) / s.na - 0.5;
            s.step = -s.nb / s.na;
            s.bound = s.na > 0 ? Bound::shadeFrom : Bound::shadeTo;
        } else {
            s.bound = Bound::shadeLevel;
        }
    }

    struct Shade {
        double na, k;
    };
    Shade shades[16];
    // Nearest first: faces were added far to near.
    for (size_t f = faces; f-- > 0;) {
        const size_t s0 = sideStart[f], s1 = sideStart[f + 1];
        if (s0 == s1) continue;
        const double* box = &boxes[4 * f];
        // Pixel centres more than half a pixel beyond the corners' box get nothing; that also
        // trims the faint spike the sides' shares would leave past a sharp corner.
        const int row0 = std::max(0, ceilPixel(box[1] - 1));
        const int row1 = std::min(height - 1, floorPixel(box[3]));
        const int col0 = std::max(0, ceilPixel(box[0] - 1));
        const int col1 = std::min(width - 1, floorPixel(box[2]));
        const QRgb color = colors_[f];
        const int alpha = qAlpha(color), r = qRed(color), g = qGreen(color), b = qBlue(color);
        if (alpha == 0) continue;
        const quint32 solid = qPremultiply(color);
        const Side* const first = sides.data() + s0;
        const Side* const last = sides.data() + s1;
        for (int row = row0; row <= row1; ++row) {
            const double yc = row + 0.5;
            int lo = col0, hi = col1, shaded = 0;
            double fullLo = -1e9, fullHi = 1e9, rowShare = 1;
            bool empty = false;
            for (const Side* s = first; s != last; ++s) {
                if (row < s->row0 || row > s->row1) continue;
                switch (s->bound) {
                case Bound::fromAtOrAfter:
                    lo = std::max(lo, ceilPixel(s->at + s->step * yc));
                    break;
                case Bound::fromAfter:
                    lo = std::max(lo, floorPixel(s->at + s->step * yc) + 1);
                    break;
                case Bound::toAtOrBefore:
                    hi = std::min(hi, floorPixel(s->at + s->step * yc));
                    break;
                case Bound::toBefore:
                    hi = std::min(hi, ceilPixel(s->at + s->step * yc) - 1);
                    break;
                case Bound::level: {
                    const double l = s->sign * (s->b * yc + s->c);
                    empty |= l < 0 || (l == 0 && s->sign < 0);
                    break;
                }
                case Bound::shadeFrom:
                    lo = std::max(lo, floorPixel(s->at + s->step * yc) + 1);
                    fullLo = std::max(fullLo, s->whole + s->step * yc);
                    if (shaded < 16) shades[shaded++] = {s->na, s->nb * yc + s->nc};
                    break;
                case Bound::shadeTo:
                    hi = std::min(hi, ceilPixel(s->at + s->step * yc) - 1);
                    fullHi = std::min(fullHi, s->whole + s->step * yc);
                    if (shaded < 16) shades[shaded++] = {s->na, s->nb * yc + s->nc};
                    break;
                case Bound::shadeLevel:
                    rowShare *= sideShare(s->nb * yc + s->nc);
                    empty |= rowShare <= 0;
                    break;
                }
            }
            if (empty || lo > hi) continue;
            int full0 = std::max(lo, ceilPixel(fullLo)), full1 = std::min(hi, floorPixel(fullHi));
            if (full0 > full1) full0 = hi + 1, full1 = hi;
            auto* line = reinterpret_cast<quint32*>(bits + row * stride);
            const auto partial = [&](int x) {
                quint32& px = line[x];
                if ((px >> 24) == 255) return;
                const double xc = x + 0.5;
                double share = rowShare;
                for (int i = 0; i < shaded; ++i) share *= sideShare(shades[i].na * xc + shades[i].k);
                const int coverage = static_cast<int>(share * 255 + 0.5);
                if (coverage > 0) addUnder(px, coverage, alpha, r, g, b);
            };
            const int leftEnd = std::min(full0, hi + 1);
            for (int x = lo; x < leftEnd; ++x) partial(x);
            if (rowShare >= 1 && alpha == 255) {
                for (int x = full0; x <= full1; ++x) {
                    quint32& px = line[x];
                    if (px == 0)
                        px = solid;
                    else if ((px >> 24) != 255)
                        addUnder(px, 255, alpha, r, g, b);
                }
            } else {
                const int coverage = static_cast<int>(rowShare * 255 + 0.5);
                for (int x = full0; x <= full1; ++x)
                    if ((line[x] >> 24) != 255) addUnder(line[x], coverage, alpha, r, g, b);
            }
            for (int x = std::max(full1 + 1, leftEnd); x <= hi; ++x) partial(x);
        }
    }
    return image_;
}

} // namespace quirn::whiteboard
