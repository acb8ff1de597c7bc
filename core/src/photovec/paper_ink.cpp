#include "photovec/paper_ink.h"

#include "photovec/photo_vector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace quirn::core::photovec {

namespace {

struct Quad {
    std::array<double, 8> q; // top-left, top-right, bottom-right, bottom-left (x, y)
};

double luma(const uint8_t* p) {
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// Otsu's threshold of a histogram of 256 bins.
int otsu(const std::array<double, 256>& hist) {
    double total = 0, sum = 0;
    for (int i = 0; i < 256; ++i) {
        total += hist[std::size_t(i)];
        sum += i * hist[std::size_t(i)];
    }
    double wB = 0, sumB = 0, best = -1;
    int at = 128;
    for (int t = 0; t < 256; ++t) {
        wB += hist[std::size_t(t)];
        if (wB <= 0) continue;
        const double wF = total - wB;
        if (wF <= 0) break;
        sumB += t * hist[std::size_t(t)];
        const double mB = sumB / wB, mF = (sum - sumB) / wF;
        const double between = wB * wF * (mB - mF) * (mB - mF);
        if (between > best) {
            best = between;
            at = t;
        }
    }
    return at;
}

// The paper's corners in the photo. Paper is bright and nearly grey; the table, a hand or a shadow
// beyond the page's edge is darker or coloured. The largest such region, filled, gives the paper;
// a photo that is paper to its edges keeps its own corners.
Quad findPaper(const Rgb& photo) {
    const int w = photo.width, h = photo.height;
    const Quad whole{{0, 0, double(w), 0, double(w), double(h), 0, double(h)}};
    // A coarse grid of cells, each the mean of its pixels, is plenty to find an edge.
    const int cell = std::max(1, std::max(w, h) / 160);
    const int gw = std::max(1, w / cell), gh = std::max(1, h / cell);
    std::vector<double> bright(std::size_t(gw) * gh), chroma(std::size_t(gw) * gh);
    std::array<double, 256> hist{};
    for (int gy = 0; gy < gh; ++gy)
        for (int gx = 0; gx < gw; ++gx) {
            double y = 0, c = 0;
            int n = 0;
            for (int yy = gy * cell; yy < std::min(h, (gy + 1) * cell); ++yy)
                for (int xx = gx * cell; xx < std::min(w, (gx + 1) * cell); ++xx, ++n) {
                    const uint8_t* p = &photo.pixels[(std::size_t(yy) * w + xx) * 3];
                    y += luma(p);
                    c += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
                }
            const std::size_t i = std::size_t(gy) * gw + gx;
            bright[i] = n ? y / n : 0;
            chroma[i] = n ? c / n : 0;
            hist[std::size_t(std::clamp(int(bright[i]), 0, 255))] += 1;
        }
    const int t = otsu(hist);
    std::vector<uint8_t> paper(bright.size());
    for (std::size_t i = 0; i < bright.size(); ++i) paper[i] = bright[i] > t && chroma[i] < 70;
    // The largest connected region of paper cells.
    std::vector<int> label(paper.size(), -1);
    int bestLabel = -1;
    std::size_t bestSize = 0;
    std::vector<int> stack;
    for (std::size_t start = 0; start < paper.size(); ++start) {
        if (!paper[start] || label[start] >= 0) continue;
        const int id = int(start);
        std::size_t size = 0;
        stack.assign(1, int(start));
        label[start] = id;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++size;
            const int x = i % gw, y = i / gw;
            const int nb[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
            for (const auto& n : nb) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= gw || n[1] >= gh) continue;
                const std::size_t j = std::size_t(n[1]) * gw + n[0];
                if (paper[j] && label[j] < 0) {
                    label[j] = id;
                    stack.push_back(int(j));
                }
            }
        }
        if (size > bestSize) {
            bestSize = size;
            bestLabel = id;
        }
    }
    // Too little paper to trust, or nearly all of the photo: the photo is the page.
    if (bestLabel < 0 || bestSize < paper.size() / 5 || bestSize > paper.size() * 97 / 100) return whole;
    // Corners: the region's cells furthest along the four diagonals.
    double best[4] = {1e18, -1e18, -1e18, 1e18}; // min x+y, max x-y, max x+y, min x-y
    int at[4][2] = {};
    for (int gy = 0; gy < gh; ++gy)
        for (int gx = 0; gx < gw; ++gx) {
            if (label[std::size_t(gy) * gw + gx] != bestLabel) continue;
            const double s = gx + gy, d = gx - gy;
            if (s < best[0]) best[0] = s, at[0][0] = gx, at[0][1] = gy;
            if (d > best[1]) best[1] = d, at[1][0] = gx, at[1][1] = gy;
            if (s > best[2]) best[2] = s, at[2][0] = gx, at[2][1] = gy;
            if (d < best[3]) best[3] = d, at[3][0] = gx, at[3][1] = gy;
        }
    // Each corner found again among the photo's own pixels near its cell: the paper pixel furthest
    // along the corner's diagonal, then drawn in by a pixel or two so that no sliver of the table
    // beyond the edge comes along.
    auto isPaper = [&](int x, int y) {
        const uint8_t* p = &photo.pixels[(std::size_t(y) * w + x) * 3];
        return luma(p) > t && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 70;
    };
    const int sign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Quad q{};
    for (int k = 0; k < 4; ++k) {
        const int x0 = std::max(0, (at[k][0] - 2) * cell), x1 = std::min(w - 1, (at[k][0] + 3) * cell);
        const int y0 = std::max(0, (at[k][1] - 2) * cell), y1 = std::min(h - 1, (at[k][1] + 3) * cell);
        double bestScore = -1e18;
        int bx = at[k][0] * cell, by = at[k][1] * cell;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double score = sign[k][0] * x + sign[k][1] * y;
                if (score > bestScore && isPaper(x, y)) {
                    bestScore = score;
                    bx = x;
                    by = y;
                }
            }
        q.q[std::size_t(2 * k)] = bx - sign[k][0] * 2.0;
        q.q[std::size_t(2 * k + 1)] = by - sign[k][1] * 2.0;
    }
    auto side = [&](int a, int b) {
        return std::hypot(q.q[std::size_t(2 * b)] - q.q[std::size_t(2 * a)],
                          q.q[std::size_t(2 * b + 1)] - q.q[std::size_t(2 * a + 1)]);
    };
    if (std::min({side(0, 1), side(1, 2), side(2, 3), side(3, 0)}) < 0.2 * std::min(w, h)) return whole;
    return q;
}

// Maps the unit square onto a quadrilateral (top-left, top-right, bottom-right, bottom-left).
struct Projective {
    double m[9];
    void apply(double u, double v, double& x, double& y) const {
        const double d = m[6] * u + m[7] * v + m[8];
        x = (m[0] * u + m[1] * v + m[2]) / d;
        y = (m[3] * u + m[4] * v + m[5]) / d;
    }
};

Projective unitTo(const Quad& quad) {
    const auto& q = quad.q;
    const double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3], x2 = q[4], y2 = q[5], x3 = q[6], y3 = q[7];
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    double g = 0, hh = 0;
    const double det = dx1 * dy2 - dx2 * dy1;
    if (std::abs(det) > 1e-12 && (std::abs(sx) > 1e-9 || std::abs(sy) > 1e-9)) {
        g = (sx * dy2 - dx2 * sy) / det;
        hh = (dx1 * sy - sx * dy1) / det;
    }
    return Projective{{x1 - x0 + g * x1, x3 - x0 + hh * x3, x0, y1 - y0 + g * y1, y3 - y0 + hh * y3, y0, g, hh, 1}};
}

// A box blur of radius r (separable, running sums).
std::vector<float> blur(const std::vector<float>& in, int w, int h, int r) {
    std::vector<float> tmp(in.size()), out(in.size());
    for (int y = 0; y < h; ++y) {
        double sum = 0;
        int n = 0;
        for (int x = -r; x < w + r; ++x) {
            if (x + r < w) sum += in[std::size_t(y) * w + std::size_t(x + r)], ++n;
            if (x - r - 1 >= 0) sum -= in[std::size_t(y) * w + std::size_t(x - r - 1)], --n;
            if (x >= 0 && x < w) tmp[std::size_t(y) * w + x] = float(sum / std::max(1, n));
        }
    }
    for (int x = 0; x < w; ++x) {
        double sum = 0;
        int n = 0;
        for (int y = -r; y < h + r; ++y) {
            if (y + r < h) sum += tmp[std::size_t(y + r) * w + x], ++n;
            if (y - r - 1 >= 0) sum -= tmp[std::size_t(y - r - 1) * w + x], --n;
            if (y >= 0 && y < h) out[std::size_t(y) * w + x] = float(sum / std::max(1, n));
        }
    }
    return out;
}

} // namespace

InkMask paperInk(const std::vector<uint8_t>& jpeg, int pw, int ph) {
    const Rgb photo = decodeRgb(jpeg, std::max(pw, ph));
    const Quad paper = findPaper(photo);

    // Where the paper goes on the page: its proportions kept, filling the page's width or height.
    // A photo cannot tell a slant from a shape to within a few percent, so paper that is nearly the
    // page's shape (most exercise books) is taken to be it and fills the page.
    auto side = [&](int a, int b) {
        return std::hypot(paper.q[std::size_t(2 * b)] - paper.q[std::size_t(2 * a)],
                          paper.q[std::size_t(2 * b + 1)] - paper.q[std::size_t(2 * a + 1)]);
    };
    const double across = (side(0, 1) + side(3, 2)) / 2, down = (side(0, 3) + side(1, 2)) / 2;
    double aspect = across / std::max(down, 1.0);
    const double pageAspect = double(pw) / ph;
    if (std::abs(aspect / pageAspect - 1) < 0.05) aspect = pageAspect;
    int ow = pw, oh = int(std::lround(pw / aspect));
    if (oh > ph) {
        oh = ph;
        ow = int(std::lround(ph * aspect));
    }
    ow = std::clamp(ow, 1, pw);
    oh = std::clamp(oh, 1, ph);

    // The paper straightened onto the page: colour, and the brightness the ink is judged by.
    const Projective toPhoto = unitTo(paper);
    const std::size_t n = std::size_t(pw) * ph;
    std::vector<float> Y(n, 255.f), chroma(n, 0.f);
    std::vector<int8_t> hue(n, 0); // 1 bluish, 2 reddish, 0 neither
    std::vector<uint8_t> onPaper(n, 0);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            double sx, sy;
            toPhoto.apply((x + 0.5) / ow, (y + 0.5) / oh, sx, sy);
            const int ix = std::clamp(int(sx), 0, photo.width - 1), iy = std::clamp(int(sy), 0, photo.height - 1);
            const uint8_t* p = &photo.pixels[(std::size_t(iy) * photo.width + ix) * 3];
            const std::size_t i = std::size_t(y) * pw + x;
            Y[i] = float(luma(p));
            const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            chroma[i] = float(hi - lo);
            if (hi - lo > 18) hue[i] = p[2] >= p[0] + 12 ? 1 : p[0] >= p[2] + 18 && p[0] >= p[1] + 18 ? 2 : 0;
            onPaper[i] = 1;
        }

    // The paper's own brightness: the brightest of each block (ink and rules are thin), smoothed.
    const int block = 24;
    const int bw = (ow + block - 1) / block, bh = (oh + block - 1) / block;
    std::vector<float> top(std::size_t(bw) * bh, 255.f);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            std::vector<float> v;
            for (int y = by * block; y < std::min(oh, (by + 1) * block); ++y)
                for (int x = bx * block; x < std::min(ow, (bx + 1) * block); ++x)
                    v.push_back(Y[std::size_t(y) * pw + x]);
            if (v.empty()) continue;
            const std::size_t k = v.size() * 9 / 10;
            std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
            top[std::size_t(by) * bw + bx] = std::max(40.f, v[k]);
        }
    top = blur(top, bw, bh, 1);
    // Darkness against the paper at each pixel: 0 paper, 1 black.
    std::vector<float> dark(n, 0.f);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // Bilinear between block centres.
            const double fx = std::clamp((x + 0.5) / block - 0.5, 0.0, double(bw - 1)),
                         fy = std::clamp((y + 0.5) / block - 0.5, 0.0, double(bh - 1));
            const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, bw - 1), y1 = std::min(y0 + 1, bh - 1);
            const double ax = fx - x0, ay = fy - y0;
            const double bg =
                (top[std::size_t(y0) * bw + x0] * (1 - ax) + top[std::size_t(y0) * bw + x1] * ax) * (1 - ay) +
                (top[std::size_t(y1) * bw + x0] * (1 - ax) + top[std::size_t(y1) * bw + x1] * ax) * ay;
            const std::size_t i = std::size_t(y) * pw + x;
            dark[i] = float(std::clamp(1.0 - Y[i] / std::max(bg, 1.0), 0.0, 1.0));
        }

    // Long straight runs across the paper: rulings, squares, margins (and a student's own ruled line).
    const float faint = 0.07f;
    std::vector<uint8_t> runOf(n, 0); // 1 horizontal run, 2 vertical run
    auto markRuns = [&](bool horizontal) {
        const int lines = horizontal ? oh : ow, along = horizontal ? ow : oh;
        const int need = std::max(40, along * 3 / 10);
        auto at = [&](int line, int k) { return horizontal ? std::size_t(line) * pw + k : std::size_t(k) * pw + line; };
        for (int line = 0; line < lines; ++line) {
            int start = -1, lastOn = -100;
            for (int k = 0; k <= along; ++k) {
                // A pixel is on the run when it or a neighbour across the run is faintly dark (a ruling
                // a pixel off straight still counts), with gaps of a few pixels bridged.
                bool on = false;
                if (k < along)
                    for (int d = -1; d <= 1 && !on; ++d) {
                        const int l = line + d;
                        if (l >= 0 && l < lines && dark[at(l, k)] > faint) on = true;
                    }
                if (on) {
                    if (start < 0 || k - lastOn > 4) start = k;
                    lastOn = k;
                } else if (start >= 0 && (k - lastOn > 4 || k == along)) {
                    if (lastOn - start >= need)
                        for (int j = start; j <= lastOn; ++j)
                            if (dark[at(line, j)] > faint) runOf[at(line, j)] |= horizontal ? 1 : 2;
                    start = -1;
                }
            }
        }
    };
    markRuns(true);
    markRuns(false);

    // How dark the writing is: the darker pixels away from the runs.
    std::vector<float> writing;
    for (std::size_t i = 0; i < n; ++i)
        if (onPaper[i] && !runOf[i] && dark[i] > 0.15f) writing.push_back(dark[i]);
    float inkLevel = 0.5f;
    if (writing.size() > 50) {
        const std::size_t k = writing.size() * 3 / 4;
        std::nth_element(writing.begin(), writing.begin() + std::ptrdiff_t(k), writing.end());
        inkLevel = std::max(0.2f, writing[k]);
    }
    const float inkFloor = std::max(0.14f, 0.4f * inkLevel);
    // The writing's colour: blue, red or neither (black pen, pencil). A colour the writing has not
    // is paper's (a red margin beside pencil, blue squares beside black ink).
    int hues[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i)
        if (onPaper[i] && !runOf[i] && dark[i] > 0.6f * inkLevel) ++hues[hue[i]];
    const int inkHue = int(std::max_element(hues, hues + 3) - hues);

    std::vector<uint8_t> ink(n, 0);
    for (int y = 1; y + 1 < oh; ++y)
        for (int x = 1; x + 1 < ow; ++x) {
            const std::size_t i = std::size_t(y) * pw + x;
            if (dark[i] < inkFloor) continue;
            // Coloured and paler than the writing: a ruled line or a margin, never ink.
            if (hue[i] != 0 && dark[i] < 0.75f * inkLevel) continue;
            if (hue[i] != 0 && hue[i] != inkHue && runOf[i]) continue;
            if (runOf[i]) {
                // On a run: ink only where writing crosses it (dark beyond the run's own thickness
                // across it) or where the run is as dark as the writing.
                const bool horizontal = runOf[i] & 1;
                int across = 0;
                for (int d = 1; d <= 4; ++d) {
                    const int yy = horizontal ? y - d : y, xx = horizontal ? x : x - d;
                    const int y2 = horizontal ? y + d : y, x2 = horizontal ? x : x + d;
                    if (yy >= 0 && xx >= 0 && dark[std::size_t(yy) * pw + xx] > inkFloor) ++across;
                    if (y2 < oh && x2 < ow && dark[std::size_t(y2) * pw + x2] > inkFloor) ++across;
                }
                const bool crossed = across >= 5;
                if (!crossed && dark[i] < 0.8f * inkLevel) continue;
            }
            ink[i] = 1;
        }

    // The paper's own edge (its shade, a sliver of what it lies on) is not writing.
    const int rim = 4;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            if (x < rim || y < rim || x >= ow - rim || y >= oh - rim) ink[std::size_t(y) * pw + x] = 0;

    // Specks (paper grain, a crumb): components of a few pixels go.
    std::vector<int> comp(n, -1);
    std::vector<int> stack, members;
    for (std::size_t s = 0; s < n; ++s) {
        if (!ink[s] || comp[s] >= 0) continue;
        members.clear();
        stack.assign(1, int(s));
        comp[s] = int(s);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            members.push_back(i);
            const int x = i % pw, y = i / pw;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= pw || ny >= ph) continue;
                    const std::size_t j = std::size_t(ny) * pw + nx;
                    if (ink[j] && comp[j] < 0) {
                        comp[j] = int(s);
                        stack.push_back(int(j));
                    }
                }
        }
        if (members.size() < 6)
            for (int i : members) ink[std::size_t(i)] = 0;
    }
    return InkMask{pw, ph, std::move(ink)};
}

} // namespace quirn::core::photovec
