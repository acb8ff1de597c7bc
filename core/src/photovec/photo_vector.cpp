/*
 * Turns JPEG photos of a page into straightened JPEGs, grey rasters and lists of cubic strokes. A
 * warp checks the corners, decodes only as finely as the output needs, pulls each output pixel
 * back through a projective map and encodes the result. Strokes come from a mask of ink pixels,
 * either thresholded here from a grey page or supplied by paperInk, which is thinned to centre
 * lines, walked pixel by pixel and fitted with curves. The Vectoriser singleton keeps the page
 * size and a step counter behind a mutex, and its init must succeed before capture. Failures are
 * reported by throwing PhotoError.
 */
#include "photovec/photo_vector.h"

#include "photovec/paper_ink.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

namespace quirn::core::photovec {

namespace {

constexpr long long kMaxPixels = 120'000'000; // a decoded photo larger than this is refused

// Owns one codec handle for a scope, so the throws in decode, encode and warpJpeg still release
// it. If the constructor itself throws, the destructor does not run, and there is nothing to
// release because h is null.
struct Handle {
    tjhandle h;
    explicit Handle(bool compress) : h(compress ? tjInitCompress() : tjInitDecompress()) {
        if (!h) throw PhotoError("the JPEG codec is unavailable");
    }
    ~Handle() { tjDestroy(h); }
};

// Rows are packed with no padding, top row first. The code here relies on that when it passes a
// pitch of 0 to the codec and when it computes pixel offsets.
struct Image {
    int width = 0, height = 0, channels = 3;
    std::vector<uint8_t> pixels;
};

// Decodes a JPEG, scaled down by the largest libjpeg-turbo factor that keeps the long side at least
// `minLongSide` (0: full size).
// The header's size of a JPEG, refusing what is not one or is too large.
std::pair<int, int> jpegSize(tjhandle tj, const std::vector<uint8_t>& jpeg) {
    if (jpeg.size() < 4) throw PhotoError("not a JPEG photo");
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    // Parses only the header, so the size is known and can be refused before any pixel buffer is
    // allocated.
    if (tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &subsamp, &colorspace) !=
        0)
        throw PhotoError(std::string("not a readable JPEG photo: ") + tjGetErrorStr2(tj));
    // The product is taken in long long because JPEG sides can reach 65535, and 65535 x 65535 does
    // not fit an int. A photo of 12000 x 10000 is exactly at the limit and is still accepted.
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPixels) throw PhotoError("the photo is too large");
    return {w, h};
}

// The smallest libjpeg-turbo scale (as a fraction) that is at least `need`, 1 when none is smaller.
tjscalingfactor scaleAtLeast(double need) {
    // Starting from 1 means that enlarging factors never win, and that a need above 1 falls back
    // to full size. With factors in eighths, a need of 0.33 gives 3/8, since 2/8 is too small.
    tjscalingfactor best{1, 1};
    int count = 0;
    tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
        const double f = double(factors[i].num) / factors[i].denom;
        if (f >= need && f < double(best.num) / best.denom) best = factors[i];
    }
    return best;
}

// Picks the smallest scaled size whose long side still reaches minLongSide, then decodes straight
// to it. For 4000 x 3000 and a minimum of 1400, a factor of 3/8 gives 1500 x 1125, while 2/8 would
// give only 1000. A photo already shorter than the minimum keeps its full size, because the search
// starts there and accepts only smaller areas.
Image decode(const std::vector<uint8_t>& jpeg, int pixelFormat, int minLongSide) {
    Handle tj(false);
    const auto [w, h] = jpegSize(tj.h, jpeg);
    int sw = w, sh = h;
    if (minLongSide > 0) {
        int count = 0;
        tjscalingfactor* factors = tjGetScalingFactors(&count);
        for (int i = 0; i < count; ++i) {
            const int fw = TJSCALED(w, factors[i]), fh = TJSCALED(h, factors[i]);
            if (std::max(fw, fh) >= minLongSide && fw * fh < sw * sh) {
                sw = fw;
                sh = fh;
            }
        }
    }
    Image img;
    img.width = sw;
    img.height = sh;
    img.channels = tjPixelSize[pixelFormat];
    img.pixels.resize(static_cast<std::size_t>(sw) * sh * img.channels);
    // A non-zero return also covers warnings, such as a damaged stream that could still be decoded
    // in part. Only a fatal error is refused; otherwise the pixels obtained are kept.
    if (tjDecompress2(tj.h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), img.pixels.data(), sw, 0, sh,
                      pixelFormat, TJFLAG_FASTDCT) != 0 &&
        tjGetErrorCode(tj.h) == TJERR_FATAL)
        throw PhotoError(std::string("not a readable JPEG photo: ") + tjGetErrorStr2(tj.h));
    return img;
}

// Expects three-channel RGB pixels, as the fixed TJPF_RGB format requires; a grey Image would make
// the codec read past the end of the buffer.
std::vector<uint8_t> encode(const Image& img, int quality) {
    Handle tj(true);
    // A null pointer with size 0 lets the codec allocate the output itself. That buffer belongs to
    // the codec's allocator, so it must go back through tjFree on both the failing and the normal
    // path.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj.h, img.pixels.data(), img.width, 0, img.height, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0) !=
        0) {
        if (out) tjFree(out);
        throw PhotoError(std::string("cannot encode the page: ") + tjGetErrorStr2(tj.h));
    }
    std::vector<uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

// The projective map from the unit square's corners (0,0),(1,0),(1,1),(0,1) to four points.
struct Homography {
    // Row-major 3 x 3 matrix. Dividing by w in apply is what produces perspective; with m[6] and
    // m[7] at 0 and m[8] at 1 the map is merely affine.
    double m[9];
    void apply(double u, double v, double& x, double& y) const {
        const double w = m[6] * u + m[7] * v + m[8];
        x = (m[0] * u + m[1] * v + m[2]) / w;
        y = (m[3] * u + m[4] * v + m[5]) / w;
    }
};

// Solves for the perspective terms g and h first, then derives the other entries so that the
// corners land exactly. For (0,0), (4,0), (3,2), (1,2), sx is -2, sy is 0 and det is -4, giving g
// = 0 and h = 1. The point (1,1) then maps to (6/2, 4/2) = (3,2), the third corner.
Homography squareTo(const std::array<double, 8>& q) {
    const double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3], x2 = q[4], y2 = q[5], x3 = q[6], y3 = q[7];
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    double g = 0, h = 0;
    const double det = dx1 * dy2 - dx2 * dy1;
    // det vanishes when the third corner lies in line with its two neighbours, and g and h are
    // divided by it below.
    if (std::abs(det) < 1e-12) throw PhotoError("the page corners do not make a quadrilateral");
    // sx and sy are both zero for a parallelogram, which needs no perspective, so g and h stay 0.
    if (std::abs(sx) > 1e-9 || std::abs(sy) > 1e-9) {
        g = (sx * dy2 - dx2 * sy) / det;
        h = (dx1 * sy - sx * dy1) / det;
    }
    return Homography{{x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h, 1}};
}

// A convex quadrilateral whose corners go round in one direction.
bool convex(const std::array<double, 8>& q) {
    // Compares the turn direction at successive corners through the sign of the cross product of
    // adjacent edges. Either winding passes, but mixed signs (a dent or crossed edges) fail, and
    // so does a zero, which means three corners in line or two that coincide.
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4, k = (i + 2) % 4;
        const double cross = (q[2 * j] - q[2 * i]) * (q[2 * k + 1] - q[2 * j + 1]) -
                             (q[2 * j + 1] - q[2 * i + 1]) * (q[2 * k] - q[2 * j]);
        const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
        if (s == 0 || (sign != 0 && s != sign)) return false;
        sign = s;
    }
    return true;
}

} // namespace

// The pixel buffer is moved rather than copied; the sizes are read from img, which the move leaves
// intact.
Rgb decodeRgb(const std::vector<uint8_t>& jpeg, int minLongSide) {
    Image img = decode(jpeg, TJPF_RGB, minLongSide);
    return Rgb{img.width, img.height, std::move(img.pixels)};
}

// Corners are x,y pairs in full-size photo pixels, in the order top left, top right, bottom right,
// bottom left of the page before turning. Width and height describe the output after turning.
std::vector<uint8_t> warpJpeg(const std::vector<uint8_t>& jpeg, const std::vector<float>& corners, uint32_t width,
                              uint32_t height, uint32_t quarterTurns, int quality) {
    if (corners.size() != 8) throw PhotoError("the page needs 8 corner values, got " + std::to_string(corners.size()));
    if (width < 1 || height < 1 || width > 8192 || height > 8192) throw PhotoError("unusable output size");
    if (quarterTurns > 3) throw PhotoError("quarter turns must be 0 to 3");
    std::array<double, 8> q{};
    for (int i = 0; i < 8; ++i) {
        if (!std::isfinite(corners[std::size_t(i)])) throw PhotoError("the page corners are not numbers");
        q[std::size_t(i)] = corners[std::size_t(i)];
    }
    if (!convex(q)) throw PhotoError("the page corners do not make a quadrilateral");
    // The straightened page before turning: odd turns swap the sides.
    const bool swap = quarterTurns % 2 == 1;
    // For a 1000 x 1400 output with one quarter turn, the page is first laid out as 1400 x 1000.
    const int pw = int(swap ? height : width), ph = int(swap ? width : height);

    // A phone photo has several times the pixels of the page it is straightened to: decode it only as
    // large as the page's shorter edges need to keep one photo pixel per page pixel. The codec's
    // scaled decode averages the pixels it leaves out, which also keeps fine lines from aliasing.
    Image src;
    {
        Handle tj(false);
        const auto [w, h] = jpegSize(tj.h, jpeg);
        auto side = [&](int a, int b) { return std::hypot(q[2 * b] - q[2 * a], q[2 * b + 1] - q[2 * a + 1]); };
        const double across = std::min(side(0, 1), side(3, 2)), down = std::min(side(0, 3), side(1, 2));
        // The larger of the two ratios wins, so neither direction runs short of photo pixels; the
        // floor of 1.0 avoids dividing by a tiny edge. If the shorter horizontal edge is 3000
        // photo pixels for a page 1000 wide, that direction needs a scale of 0.33.
        const double need = std::max(pw / std::max(across, 1.0), ph / std::max(down, 1.0));
        const tjscalingfactor f = scaleAtLeast(need);
        // decode takes a long side, not a factor, so the chosen factor is turned into the long
        // side it produces. Passing 0 skips the search when full size is needed.
        src = decode(jpeg, TJPF_RGB, f.num == f.denom ? 0 : std::max(TJSCALED(w, f), TJSCALED(h, f)));
        // Uses the size actually decoded, because scaled sides are rounded to whole pixels and the
        // two ratios can differ slightly. The corners must be rescaled before squareTo, since
        // sampling happens in the scaled photo.
        const double sx = double(src.width) / w, sy = double(src.height) / h;
        for (int i = 0; i < 4; ++i) {
            // Pixel centres: (x + 0.5) scales, not x.
            q[std::size_t(2 * i)] = (q[std::size_t(2 * i)] + 0.5) * sx - 0.5;
            q[std::size_t(2 * i + 1)] = (q[std::size_t(2 * i + 1)] + 0.5) * sy - 0.5;
        }
    }
    const Homography H = squareTo(q);
    Image out;
    out.width = int(width);
    out.height = int(height);
    out.pixels.assign(std::size_t(width) * height * 3, 255);
    // Walks destination pixels and looks up their source, so each output pixel is visited once and
    // no holes appear, as they could if photo pixels were pushed forward.
    for (int py = 0; py < ph; ++py) {
        for (int px = 0; px < pw; ++px) {
            double x, y;
            H.apply((px + 0.5) / pw, (py + 0.5) / ph, x, y);
            x -= 0.5;
            y -= 0.5;
            // Clockwise turns: where this page pixel lands in the output.
            int ox = px, oy = py;
            // In the 1000 x 1400 example with one turn, ph is 1000, so the page's top-left pixel
            // (0,0) lands at (999,0), the output's top right.
            switch (quarterTurns) {
            case 1:
                ox = ph - 1 - py;
                oy = px;
                break;
            case 2:
                ox = pw - 1 - px;
                oy = ph - 1 - py;
                break;
            case 3:
                ox = py;
                oy = pw - 1 - px;
                break;
            default:
                break;
            }
            uint8_t* o = &out.pixels[(std::size_t(oy) * width + std::size_t(ox)) * 3];
            // Written as a negated condition so that a NaN coordinate is also skipped, before it
            // could be converted to an int. Skipped pixels keep the 255 they were filled with.
            if (!(x > -1 && y > -1 && x < src.width && y < src.height)) continue; // outside the photo: white
            // Up to one pixel outside the photo is still accepted; the clamps on position and
            // weight then repeat the edge pixel instead of reading beyond the buffer.
            const int x0 = std::clamp(int(std::floor(x)), 0, src.width - 1),
                      y0 = std::clamp(int(std::floor(y)), 0, src.height - 1);
            const int x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
            const double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int xx, int yy) {
                    return double(src.pixels[(std::size_t(yy) * src.width + xx) * 3 + c]);
                };
                // Bilinear blend: two horizontal mixes on neighbouring rows, then a vertical mix
                // of those.
                const double v = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) +
                                 (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
                o[c] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
            }
        }
    }
    return encode(out, quality);
}

// Stretches the whole photo onto the page raster, scaling each axis on its own, so proportions
// change if the photo and the page differ in shape.
Gray pageRaster(const std::vector<uint8_t>& jpeg, int pageWidth, int pageHeight) {
    const Image img = decode(jpeg, TJPF_GRAY, std::max(pageWidth, pageHeight));
    Gray page;
    page.width = pageWidth;
    page.height = pageHeight;
    page.pixels.resize(std::size_t(pageWidth) * pageHeight);
    // Box average of the photo pixels under each page pixel (the photo is at least page-sized).
    const double sx = double(img.width) / pageWidth, sy = double(img.height) / pageHeight;
    for (int y = 0; y < pageHeight; ++y) {
        // Each page row covers at least one photo row, even where the photo has fewer rows than
        // the page. With 3000 photo rows for 1400 page rows, sy is about 2.14, so page row 1
        // averages photo rows 2 and 3. Columns work the same way.
        const int ya = int(y * sy), yb = std::max(ya + 1, std::min(img.height, int((y + 1) * sy)));
        for (int x = 0; x < pageWidth; ++x) {
            const int xa = int(x * sx), xb = std::max(xa + 1, std::min(img.width, int((x + 1) * sx)));
            unsigned sum = 0, n = 0;
            for (int yy = ya; yy < yb && yy < img.height; ++yy)
                for (int xx = xa; xx < xb && xx < img.width; ++xx, ++n)
                    sum += img.pixels[std::size_t(yy) * img.width + xx];
            page.pixels[std::size_t(y) * pageWidth + x] = uint8_t(n ? sum / n : 255);
        }
    }
    return page;
}

namespace {

// Ink: darker than its neighbourhood by a clear margin (so shading and blank paper stay empty).
std::vector<uint8_t> threshold(const Gray& g) {
    const int w = g.width, h = g.height, r = 15;
    // Summed-area table with an extra zero row and column, so windows touching the top or left
    // edge need no special case. Any window sum then costs four lookups, whatever the radius.
    std::vector<uint32_t> integral(std::size_t(w + 1) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        uint32_t row = 0;
        for (int x = 0; x < w; ++x) {
            row += g.pixels[std::size_t(y) * w + x];
            integral[std::size_t(y + 1) * (w + 1) + x + 1] = integral[std::size_t(y) * (w + 1) + x + 1] + row;
        }
    }
    std::vector<uint8_t> ink(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
            // Unsigned arithmetic keeps this difference right even if the running totals wrap,
            // because a window holds at most 31 x 31 x 255 = 245055.
            const uint32_t sum = integral[std::size_t(y1) * (w + 1) + x1] - integral[std::size_t(y0) * (w + 1) + x1] -
                                 integral[std::size_t(y1) * (w + 1) + x0] + integral[std::size_t(y0) * (w + 1) + x0];
            // Divides by the clipped window's real area, so pixels near the edges are compared
            // with a true mean.
            const double mean = double(sum) / ((y1 - y0) * (x1 - x0));
            const int v = g.pixels[std::size_t(y) * w + x];
            // Both margins must hold. The ratio decides above a mean of 150 and the fixed gap
            // below it: a mean of 200 needs a value under 160, while a mean of 100 needs one under
            // 70, not merely under 80.
            ink[std::size_t(y) * w + x] = (v < mean * 0.8 && mean - v > 30) ? 1 : 0;
        }
    }
    return ink;
}

// Zhang-Suen thinning, in place (the border row and column stay empty).
void thin(std::vector<uint8_t>& img, int w, int h) {
    // The empty border lets the neighbour reads below, and those in traceInk, go one pixel in any
    // direction without bounds checks.
    for (int x = 0; x < w; ++x) img[std::size_t(x)] = img[std::size_t(h - 1) * w + x] = 0;
    for (int y = 0; y < h; ++y) img[std::size_t(y) * w] = img[std::size_t(y) * w + w - 1] = 0;
    std::vector<std::size_t> remove;
    // Repeats both passes until a full round removes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            remove.clear();
            for (int y = 1; y < h - 1; ++y) {
                for (int x = 1; x < w - 1; ++x) {
                    const std::size_t i = std::size_t(y) * w + x;
                    if (!img[i]) continue;
                    // The neighbours run clockwise from the one above, so p[0], p[2], p[4] and
                    // p[6] are up, right, down and left. Values must be 0 or 1, because they are
                    // summed.
                    const uint8_t p[8] = {img[i - w], img[i - w + 1], img[i + 1], img[i + w + 1],
                                          img[i + w], img[i + w - 1], img[i - 1], img[i - w - 1]};
                    int b = 0, a = 0;
                    for (int k = 0; k < 8; ++k) {
                        b += p[k];
                        a += (!p[k] && p[(k + 1) % 8]);
                    }
                    // b counts ink neighbours and a counts empty-to-ink steps around the ring.
                    // Fewer than two neighbours marks a line end, which must stay; more than one
                    // step means the pixel joins separate parts, and removing it could break the
                    // line.
                    if (b < 2 || b > 6 || a != 1) continue;
                    // Each pass peels opposite sides of a stroke, which keeps the result near the
                    // middle and stops a two-pixel line from vanishing at once.
                    if (pass == 0 ? (p[0] && p[2] && p[4]) || (p[2] && p[4] && p[6])
                                  : (p[0] && p[2] && p[6]) || (p[0] && p[4] && p[6]))
                        continue;
                    remove.push_back(i);
                }
            }
            // Removal waits until the whole raster has been judged, so every decision in a pass
            // sees the same picture and scan order does not matter.
            for (std::size_t i : remove) img[i] = 0;
            changed = changed || !remove.empty();
        }
    }
}

struct P {
    float x, y;
};

// Douglas-Peucker: finds the point farthest from the line through a and b, keeps it if it is more
// than eps away, and repeats on both halves. The caller must already have marked the two ends as
// kept.
void simplify(const std::vector<P>& pts, std::size_t a, std::size_t b, float eps, std::vector<bool>& keep) {
    if (b <= a + 1) return;
    const float dx = pts[b].x - pts[a].x, dy = pts[b].y - pts[a].y;
    // The floor avoids a division by zero when both ends coincide.
    const float len = std::max(1e-6f, std::sqrt(dx * dx + dy * dy));
    float worst = -1;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
        const float d = std::abs((pts[i].x - pts[a].x) * dy - (pts[i].y - pts[a].y) * dx) / len;
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    if (worst > eps) {
        keep[at] = true;
        simplify(pts, a, at, eps, keep);
        simplify(pts, at, b, eps, keep);
    }
}

// Reduces the pixel path to its significant points, then joins them with Catmull-Rom curves
// written as cubic Béziers. raw must not be empty; trace passes only lines of five points or more.
PvStrokeDto fit(const std::vector<P>& raw) {
    std::vector<bool> keep(raw.size(), false);
    keep.front() = keep.back() = true;
    simplify(raw, 0, raw.size() - 1, 0.8f, keep);
    std::vector<P> p;
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (keep[i]) p.push_back(raw[i]);
    PvStrokeDto stroke;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const P a = p[i], b = p[i + 1];
        // The ends of the line have no outer neighbour, so the end point stands in for it.
        const P before = i > 0 ? p[i - 1] : a, after = i + 2 < p.size() ? p[i + 2] : b;
        // Handles are a sixth of the vector between a point's two neighbours, so adjoining cubics
        // share a tangent. For (0,0), (6,0), (12,6), the handles around the middle point are
        // (4,-1) and (8,1), equally far from it in opposite directions.
        stroke.cubics.push_back(PvCubicDto{a.x, a.y, a.x + (b.x - before.x) / 6, a.y + (b.y - before.y) / 6,
                                           b.x - (after.x - a.x) / 6, b.y - (after.y - a.y) / 6, b.x, b.y});
    }
    return stroke;
}

} // namespace

std::vector<PvStrokeDto> vectorise(const Gray& page) {
    return traceInk(threshold(page), page.width, page.height);
}

// Takes the mask by value because it is thinned and then used as the visit map: 0 is empty, 1 is
// untraced and 2 is already in a line. A raster under 3 pixels on a side, or one whose size does
// not match w x h, yields no strokes.
std::vector<PvStrokeDto> traceInk(std::vector<uint8_t> img, int w, int h) {
    if (w < 3 || h < 3 || img.size() != std::size_t(w) * std::size_t(h)) return {};
    thin(img, w, h);
    // The four straight steps come first, then the four diagonals; trace depends on this order.
    static const int kDx[8] = {1, 0, -1, 0, 1, -1, -1, 1}, kDy[8] = {0, 1, 0, -1, 1, 1, -1, -1};
    auto neighbours = [&](int x, int y) {
        int n = 0;
        for (int k = 0; k < 8; ++k) n += img[std::size_t(y + kDy[k]) * w + x + kDx[k]] == 1;
        return n;
    };
    std::vector<PvStrokeDto> strokes;
    // Follows untraced pixels from a start until none adjoins, marking each one so that no pixel
    // enters two lines. Points sit at pixel centres, hence the 0.5.
    auto trace = [&](int x, int y) {
        std::vector<P> line{{x + 0.5f, y + 0.5f}};
        img[std::size_t(y) * w + x] = 2;
        for (;;) {
            bool moved = false;
            // At a corner, a diagonal step taken first would cut past the straight neighbour and
            // leave it behind as a stray pixel.
            for (int k = 0; k < 8; ++k) { // straight neighbours first
                const int nx = x + kDx[k], ny = y + kDy[k];
                if (img[std::size_t(ny) * w + nx] != 1) continue;
                x = nx;
                y = ny;
                img[std::size_t(y) * w + x] = 2;
                line.push_back({x + 0.5f, y + 0.5f});
                moved = true;
                break;
            }
            if (!moved) break;
        }
        // Lines shorter than five pixels are dropped, but their pixels stay marked and are not
        // tried again.
        if (line.size() >= 5) strokes.push_back(fit(line));
    };
    // Open lines from their ends first, then what is left (closed loops).
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            if (img[std::size_t(y) * w + x] == 1 && neighbours(x, y) == 1) trace(x, y);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            if (img[std::size_t(y) * w + x] == 1) trace(x, y);
    return strokes;
}

// The object is created on first use, which C++ makes thread-safe, and is never destroyed, so it
// remains usable while other statics are torn down at exit.
Vectoriser& Vectoriser::instance() {
    static Vectoriser* v = new Vectoriser;
    return *v;
}

void Vectoriser::init(const std::string& modelPath, float pageWidth, float pageHeight) {
    // The negated form refuses NaN as well as sizes outside 16 to 4096.
    if (!(pageWidth >= 16 && pageHeight >= 16 && pageWidth <= 4096 && pageHeight <= 4096))
        throw PhotoError("unusable page size");
    std::ifstream model(modelPath, std::ios::binary);
    if (!model || std::filesystem::is_directory(modelPath))
        throw PhotoError("cannot read the text-detection model " + modelPath);
    // State changes only after the checks have passed, so a failed init leaves an earlier page
    // size and step in force.
    std::lock_guard lock(mutex_);
    width_ = int(std::lround(pageWidth));
    height_ = int(std::lround(pageHeight));
    ready_ = true;
    step_ = 0;
}

void Vectoriser::reset() {
    std::lock_guard lock(mutex_);
    // Restarts the numbering only; the page size and readiness stay, so capture can follow without
    // another init.
    step_ = 0;
}

PvCaptureDto Vectoriser::capture(const std::vector<uint8_t>& jpeg) {
    int w, h;
    uint32_t step;
    {
        // The lock covers just the settings and the step number, so the slow image work does not
        // block other callers. The step is used up even if paperInk then throws, and the first
        // capture after init or reset gets 1.
        std::lock_guard lock(mutex_);
        if (!ready_) throw PhotoError("the photo vectoriser is not initialised");
        w = width_;
        h = height_;
        step = ++step_;
    }
    const InkMask mask = paperInk(jpeg, w, h);
    PvCaptureDto out;
    out.step = step;
    out.strokes = traceInk(mask.ink, mask.width, mask.height);
    // A page without strokes is a normal result with its own message, not an error.
    out.message = out.strokes.empty() ? "no writing found" : "traced";
    return out;
}

} // namespace quirn::core::photovec
