#include "experiments/soft_mesh_painter.h"

#include "whiteboard/coverage_raster.h"

#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>

#include <algorithm>
#include <cmath>

namespace quirn::experiments {

QString meshShadeName(MeshShade shade) {
    switch (shade) {
    case MeshShade::flat:
        return QStringLiteral("MeshShade.flat");
    case MeshShade::matcap:
        return QStringLiteral("MeshShade.matcap");
    case MeshShade::wireframe:
        return QStringLiteral("MeshShade.wireframe");
    }
    return {};
}

namespace {

struct ViewTransform {
    double cy, sy, cp, sp, s, ox, oy;
    ViewTransform(QPointF pan, QSizeF size, double pitch, double yaw, double zoom)
        : cy(std::cos(yaw)), sy(std::sin(yaw)), cp(std::cos(pitch)), sp(std::sin(pitch)),
          s(std::min(size.width(), size.height()) * 0.42 * zoom), ox(size.width() / 2 + pan.x()),
          oy(size.height() / 2 + pan.y()) {}
    // (x′, y′, z′) in view space.
    void rotate(const double* p, double& x, double& y, double& z) const {
        x = p[0] * cy + p[2] * sy;
        const double z1 = -p[0] * sy + p[2] * cy;
        y = p[1] * cp - z1 * sp;
        z = p[1] * sp + z1 * cp;
    }
};

} // namespace

std::vector<ProjTri> projectMesh(const Mesh& mesh, QColor base, QPointF pan, QSizeF size, double pitch, double yaw,
                                 double zoom, int hiddenWinding) {
    const ViewTransform t(pan, size, pitch, yaw, zoom);
    const auto& pos = mesh.positions();
    const size_t n = mesh.vertexCount();
    std::vector<double> v(3 * n);
    for (size_t i = 0; i < n; ++i) t.rotate(&pos[3 * i], v[3 * i], v[3 * i + 1], v[3 * i + 2]);
    std::vector<ProjTri> out;
    out.reserve(mesh.triangleCount());
    const auto& idx = mesh.indices();
    const double lx = -0.35, ly = 0.55, lz = 0.76;
    for (size_t k = 0; k + 2 < idx.size(); k += 3) {
        const double* p0 = &v[3 * idx[k]];
        const double* p1 = &v[3 * idx[k + 1]];
        const double* p2 = &v[3 * idx[k + 2]];
        const double ux = p1[0] - p0[0], uy = p1[1] - p0[1], uz = p1[2] - p0[2];
        const double wx = p2[0] - p0[0], wy = p2[1] - p0[1], wz = p2[2] - p0[2];
        double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        // View space has z towards the viewer: a face wound the surface's way and facing away has
        // a normal of the other sign.
        const bool hidden = hiddenWinding * nz < 0;
        const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len == 0) continue;
        nx /= len;
        ny /= len;
        nz /= len;
        if (nz < 0) { // lit from both sides: none is culled
            nx = -nx;
            ny = -ny;
            nz = -nz;
        }
        const double d = std::clamp(nx * lx + ny * ly + nz * lz, 0.0, 1.0);
        const double g = 0.34 + 0.66 * d;
        QColor c = QColor::fromRgbF(std::clamp(base.redF() * g, 0.0, 1.0), std::clamp(base.greenF() * g, 0.0, 1.0),
                                    std::clamp(base.blueF() * g, 0.0, 1.0), 1.0);
        auto screen = [&](const double* p) { return QPointF(t.ox + p[0] * t.s, t.oy - p[1] * t.s); };
        out.push_back({screen(p0), screen(p1), screen(p2), c, (p0[2] + p1[2] + p2[2]) / 3, hidden});
    }
    std::stable_sort(out.begin(), out.end(), [](const ProjTri& a, const ProjTri& b) { return a.depth < b.depth; });
    return out;
}

MeshFrame buildMeshFrame(const Mesh& mesh, QPointF pan, QSizeF size, double textureSize, double pitch, double yaw,
                         double zoom, int hiddenWinding) {
    const ViewTransform t(pan, size, pitch, yaw, zoom);
    const auto& pos = mesh.positions();
    const auto& nrm = mesh.vnormals();
    const size_t n = mesh.vertexCount();
    std::vector<float> sx(n), sy(n), u(n), w(n);
    std::vector<double> depth(n);
    for (size_t i = 0; i < n; ++i) {
        double x, y, z, nx, ny, nz;
        t.rotate(&pos[3 * i], x, y, z);
        t.rotate(&nrm[3 * i], nx, ny, nz);
        sx[i] = static_cast<float>(t.ox + x * t.s);
        sy[i] = static_cast<float>(t.oy - y * t.s);
        depth[i] = z;
        u[i] = static_cast<float>((nx * 0.5 + 0.5) * textureSize);
        w[i] = static_cast<float>((1 - (ny * 0.5 + 0.5)) * textureSize);
    }
    const auto& idx = mesh.indices();
    const size_t tris = idx.size() / 3;
    // Depth keys beside their triangle's index: sorting the pairs keeps ties in mesh order, as a
    // stable sort of the indices would, while reading memory in order.
    std::vector<std::pair<double, uint32_t>> order;
    order.reserve(tris);
    for (size_t k = 0; k < tris; ++k) {
        const int32_t a = idx[3 * k], b = idx[3 * k + 1], c = idx[3 * k + 2];
        if (hiddenWinding != 0) {
            // Screen y runs down, so a face turned towards the viewer has the surface's winding
            // reversed on screen.
            const double area = (static_cast<double>(sx[b]) - sx[a]) * (static_cast<double>(sy[c]) - sy[a]) -
                                (static_cast<double>(sx[c]) - sx[a]) * (static_cast<double>(sy[b]) - sy[a]);
            if (hiddenWinding * area > 0) continue;
        }
        order.emplace_back(depth[a] + depth[b] + depth[c], static_cast<uint32_t>(k));
    }
    std::sort(order.begin(), order.end());
    MeshFrame f;
    f.positions.resize(6 * order.size());
    f.uvs.resize(6 * order.size());
    float* fp = f.positions.data();
    float* fu = f.uvs.data();
    for (const auto& [key, k] : order)
        for (int c = 0; c < 3; ++c) {
            const int32_t v = idx[3 * k + c];
            *fp++ = sx[v];
            *fp++ = sy[v];
            *fu++ = u[v];
            *fu++ = w[v];
        }
    return f;
}

QImage buildMatcap(QColor c) {
    auto scale = [&](double k) {
        return QColor::fromRgbF(std::clamp(c.redF() * k, 0.0, 1.0), std::clamp(c.greenF() * k, 0.0, 1.0),
                                std::clamp(c.blueF() * k, 0.0, 1.0), 1.0);
    };
    QImage img(128, 128, QImage::Format_ARGB32_Premultiplied);
    img.fill(scale(0.22));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Centre at (−0.35, −0.4) of the square's −1 .. 1 coordinates, radius 1.15 sides.
    QRadialGradient g(QPointF(64 - 0.35 * 64, 64 - 0.4 * 64), 1.15 * 128);
    g.setColorAt(0, QColor::fromRgbF(c.redF() + (1 - c.redF()) * 0.75, c.greenF() + (1 - c.greenF()) * 0.75,
                                     c.blueF() + (1 - c.blueF()) * 0.75, 1.0));
    g.setColorAt(0.42, QColor::fromRgbF(c.redF(), c.greenF(), c.blueF(), 1.0));
    g.setColorAt(0.82, scale(0.5));
    g.setColorAt(1, scale(0.28));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(64, 64), 64, 64);
    p.end();
    return img;
}

namespace {

// An opaque texture read directly from its bits.
struct Texture {
    const uchar* bits;
    qsizetype stride;
    int w, h;
    float maxU, maxV;
    explicit Texture(const QImage& img)
        : bits(img.constBits()), stride(img.bytesPerLine()), w(img.width()), h(img.height()),
          maxU(static_cast<float>(img.width() - 1)), maxV(static_cast<float>(img.height() - 1)) {}
    const QRgb* row(int y) const { return reinterpret_cast<const QRgb*>(bits + y * stride); }
};

// Bilinear sample clamped at the texture's edges; `u`, `v` in texture pixels. Weights are in
// 256ths and two channels move at once, as Qt's own smooth scaling does.
inline uint32_t lerpPixel(uint32_t x, uint32_t y, uint32_t t) { // t in 0 .. 256
    const uint32_t rb = (((x & 0xff00ffu) * (256 - t) + (y & 0xff00ffu) * t) >> 8) & 0xff00ffu;
    const uint32_t g = ((((x >> 8) & 0xffu) * (256 - t) + ((y >> 8) & 0xffu) * t) >> 8) & 0xffu;
    return rb | (g << 8);
}

inline QRgb sampleBilinear(const Texture& tex, float u, float v) {
    u = std::clamp(u - 0.5f, 0.0f, tex.maxU);
    v = std::clamp(v - 0.5f, 0.0f, tex.maxV);
    const int x0 = static_cast<int>(u), y0 = static_cast<int>(v);
    const int x1 = std::min(x0 + 1, tex.w - 1), y1 = std::min(y0 + 1, tex.h - 1);
    const auto fx = static_cast<uint32_t>((u - x0) * 256 + 0.5f), fy = static_cast<uint32_t>((v - y0) * 256 + 0.5f);
    const QRgb* r0 = tex.row(y0);
    const QRgb* r1 = tex.row(y1);
    const uint32_t top = lerpPixel(r0[x0], r0[x1], fx), bottom = lerpPixel(r1[x0], r1[x1], fx);
    return 0xff000000u | lerpPixel(top, bottom, fy);
}

// Corners snap to 1/256 pixel so the edge functions are exact integers: a pixel centre on an
// edge two triangles share is inside both, and the seam between them never opens.
constexpr int kSubBits = 8;
constexpr int64_t kSub = 1 << kSubBits;
constexpr float kMaxCoord = 1 << 20; // pixels; beyond this a corner is nonsense, not geometry

inline int64_t floorDiv(int64_t a, int64_t b) { // b > 0
    const int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

inline int64_t ceilDiv(int64_t a, int64_t b) { // b > 0
    const int64_t q = a / b;
    return q * b < a ? q + 1 : q;
}

// One edge function E(X, Y) = a·X + b·Y + c over sub-pixel coordinates, ≥ 0 inside.
struct Edge {
    int64_t a, b, c;
    // Narrows [lo, hi] to the pixel columns whose centres satisfy E ≥ 0 on the row whose centre
    // is at sub-pixel `py`.
    void clip(int64_t py, int64_t& lo, int64_t& hi) const {
        // E at column x is a·(x·kSub + kSub/2) + r; solve a·kSub·x ≥ −r − a·kSub/2.
        const int64_t k = -(b * py + c) - a * (kSub / 2);
        if (a > 0)
            lo = std::max(lo, ceilDiv(k, a * kSub));
        else if (a < 0)
            hi = std::min(hi, floorDiv(-k, -a * kSub));
        else if (k > 0)
            hi = lo - 1;
    }
};

// Walks the rows of one triangle, corners in logical pixels scaled by `k` (sub-pixels per
// logical pixel), calling `span(y, lo, hi, edges, 1 / doubled area)` for each run of pixel
// centres inside or on it, clipped to a W × H image. Triangles with a corner that is not finite
// or absurdly far away, or with no area, are left out.
template <class Span> void scanTriangle(const float* p, float k, int W, int H, Span&& span) {
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        const float x = p[2 * i] * k, y = p[2 * i + 1] * k;
        if (!(std::fabs(x) < kMaxCoord * kSub) || !(std::fabs(y) < kMaxCoord * kSub)) return;
        X[i] = std::llround(x);
        Y[i] = std::llround(y);
    }
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return; // zero area: nothing to cover
    // E_i is the doubled area of the triangle a point makes with the edge opposite corner i,
    // signed so the inside is positive whichever way the corners run.
    const int64_t sign = area > 0 ? 1 : -1;
    area *= sign;
    Edge e[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, l = (i + 2) % 3;
        e[i] = {sign * (Y[j] - Y[l]), sign * (X[l] - X[j]), sign * (X[j] * Y[l] - X[l] * Y[j])};
    }
    const int64_t minX = std::max<int64_t>(0, floorDiv(std::min({X[0], X[1], X[2]}), kSub));
    const int64_t maxX = std::min<int64_t>(W - 1, floorDiv(std::max({X[0], X[1], X[2]}), kSub));
    const int64_t minY = std::max<int64_t>(0, floorDiv(std::min({Y[0], Y[1], Y[2]}), kSub));
    const int64_t maxY = std::min<int64_t>(H - 1, floorDiv(std::max({Y[0], Y[1], Y[2]}), kSub));
    if (minX > maxX || minY > maxY) return;
    const double inv = 1.0 / static_cast<double>(area);
    for (int64_t y = minY; y <= maxY; ++y) {
        const int64_t py = y * kSub + kSub / 2;
        int64_t lo = minX, hi = maxX;
        for (const Edge& edge : e) edge.clip(py, lo, hi);
        if (lo <= hi) span(y, lo, hi, e, inv);
    }
}

} // namespace

void rasterizeMatcap(const MeshFrame& frame, const QImage& matcapIn, QImage& target, double scale) {
    const QImage matcap = matcapIn.format() == QImage::Format_ARGB32_Premultiplied ||
                                  matcapIn.format() == QImage::Format_ARGB32 ||
                                  matcapIn.format() == QImage::Format_RGB32
                              ? matcapIn
                              : matcapIn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const Texture tex(matcap);
    const int W = target.width(), H = target.height();
    if (W <= 0 || H <= 0) return;
    uchar* const targetBits = target.bits();
    const qsizetype targetStride = target.bytesPerLine();
    const float k = static_cast<float>(scale) * kSub;
    const size_t tris = frame.positions.size() / 6;
    for (size_t t = 0; t < tris; ++t) {
        const float* q = &frame.uvs[6 * t];
        scanTriangle(
            &frame.positions[6 * t], k, W, H, [&](int64_t y, int64_t lo, int64_t hi, const Edge(&e)[3], double inv) {
                // The texture coordinates are affine in the pixel: step them along the span.
                const int64_t px = lo * kSub + kSub / 2, py = y * kSub + kSub / 2;
                const double w0 = static_cast<double>(e[0].a * px + e[0].b * py + e[0].c);
                const double w1 = static_cast<double>(e[1].a * px + e[1].b * py + e[1].c);
                const double w2 = static_cast<double>(e[2].a * px + e[2].b * py + e[2].c);
                float u = static_cast<float>((w0 * q[0] + w1 * q[2] + w2 * q[4]) * inv);
                float v = static_cast<float>((w0 * q[1] + w1 * q[3] + w2 * q[5]) * inv);
                const auto du = static_cast<float>((e[0].a * q[0] + e[1].a * q[2] + e[2].a * q[4]) * inv * kSub);
                const auto dv = static_cast<float>((e[0].a * q[1] + e[1].a * q[3] + e[2].a * q[5]) * inv * kSub);
                auto* row = reinterpret_cast<QRgb*>(targetBits + y * targetStride);
                for (int64_t x = lo; x <= hi; ++x) {
                    row[x] = sampleBilinear(tex, u, v);
                    u += du;
                    v += dv;
                }
            });
    }
}

void fillTriangleCentres(const float* corners, QRgb color, QImage& target, double scale) {
    uchar* const bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    scanTriangle(corners, static_cast<float>(scale) * kSub, target.width(), target.height(),
                 [&](int64_t y, int64_t lo, int64_t hi, const Edge(&)[3], double) {
                     std::fill_n(reinterpret_cast<QRgb*>(bits + y * stride) + lo, hi - lo + 1, color);
                 });
}

namespace {

// Flat shade into an image of its own at the device pixel ratio, far to near: each face filled
// with its exactly covered area and outlined by a faint hairline, as a QPainter fill and a
// cosmetic half-pixel pen would draw it, at a fraction of their cost per face. The faces a closed
// surface turns away are covered, but for the faint seams between antialiased neighbours in
// front, which show what lies behind: a plain fill of them, first, without edges or antialiasing,
// is all that can show through.
void paintFlat(QPainter& painter, QSizeF size, const std::vector<ProjTri>& tris, QColor line) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage target(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)),
                  QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    for (const ProjTri& t : tris) {
        if (!t.hidden) continue;
        const float corners[6] = {static_cast<float>(t.a.x()), static_cast<float>(t.a.y()),
                                  static_cast<float>(t.b.x()), static_cast<float>(t.b.y()),
                                  static_cast<float>(t.c.x()), static_cast<float>(t.c.y())};
        fillTriangleCentres(corners, t.color.rgba(), target, dpr);
    }
    // A cosmetic pen half a pixel wide at a quarter of the line colour's opacity.
    QColor edge = line;
    edge.setAlphaF(line.alphaF() * 0.25 * 0.5);
    const QRgb edgeColor = qPremultiply(edge.rgba());
    whiteboard::CoverageRaster raster(target);
    const auto k = static_cast<float>(dpr);
    for (const ProjTri& t : tris) {
        if (t.hidden) continue;
        const float c[6] = {static_cast<float>(t.a.x()) * k, static_cast<float>(t.a.y()) * k,
                            static_cast<float>(t.b.x()) * k, static_cast<float>(t.b.y()) * k,
                            static_cast<float>(t.c.x()) * k, static_cast<float>(t.c.y()) * k};
        raster.fillPolygon(c, t.color.rgba());
        raster.drawLine(c[0], c[1], c[2], c[3], edgeColor);
        raster.drawLine(c[2], c[3], c[4], c[5], edgeColor);
        raster.drawLine(c[4], c[5], c[0], c[1], edgeColor);
    }
    target.setDevicePixelRatio(dpr);
    painter.drawImage(QPointF(0, 0), target);
}

} // namespace

void SoftMeshPainter::paint(QPainter& painter, QSizeF size) const {
    if (!mesh) return;
    if (shade == MeshShade::matcap && matcap && !matcap->isNull()) {
        const MeshFrame frame = buildMeshFrame(*mesh, pan, size, matcap->width(), pitch, yaw, zoom, hiddenWinding);
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QImage target(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)),
                      QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        rasterizeMatcap(frame, *matcap, target, dpr);
        target.setDevicePixelRatio(dpr);
        painter.drawImage(QPointF(0, 0), target);
        return;
    }
    const auto tris = projectMesh(*mesh, base, pan, size, pitch, yaw, zoom, hiddenWinding);
    if (shade != MeshShade::wireframe) { // flat, or matcap while its image is absent
        paintFlat(painter, size, tris, line);
        return;
    }
    // Wireframe: every edge, antialiased, nothing filled.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(line, 1.0));
    painter.setBrush(Qt::NoBrush);
    for (const ProjTri& t : tris) {
        const QPointF pts[3] = {t.a, t.b, t.c};
        painter.drawPolygon(pts, 3);
    }
    painter.restore();
}

bool SoftMeshPainter::shouldRepaint(const SoftMeshPainter& old) const {
    return yaw != old.yaw || pitch != old.pitch || zoom != old.zoom || pan != old.pan || shade != old.shade ||
           matcap != old.matcap || mesh != old.mesh || hiddenWinding != old.hiddenWinding;
}

} // namespace quirn::experiments
