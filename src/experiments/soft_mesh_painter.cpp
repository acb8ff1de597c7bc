#include "experiments/soft_mesh_painter.h"

#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numeric>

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
                                 double zoom) {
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
        out.push_back({screen(p0), screen(p1), screen(p2), c, (p0[2] + p1[2] + p2[2]) / 3});
    }
    std::stable_sort(out.begin(), out.end(), [](const ProjTri& a, const ProjTri& b) { return a.depth < b.depth; });
    return out;
}

MeshFrame buildMeshFrame(const Mesh& mesh, QPointF pan, QSizeF size, double textureSize, double pitch, double yaw,
                         double zoom) {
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
    std::vector<double> key(tris);
    for (size_t k = 0; k < tris; ++k) key[k] = depth[idx[3 * k]] + depth[idx[3 * k + 1]] + depth[idx[3 * k + 2]];
    std::vector<uint32_t> order(tris);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
    MeshFrame f;
    f.positions.reserve(6 * tris);
    f.uvs.reserve(6 * tris);
    for (uint32_t k : order)
        for (int c = 0; c < 3; ++c) {
            const int32_t v = idx[3 * k + c];
            f.positions.push_back(sx[v]);
            f.positions.push_back(sy[v]);
            f.uvs.push_back(u[v]);
            f.uvs.push_back(w[v]);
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

// Narrows [lo, hi] to the pixels x whose centre can satisfy a·(x + ½) + b ≥ 0, give or take two
// pixel: the exact test still runs on each pixel left, so rounding here can only cost time.
inline void clipSpan(float a, float b, int& lo, int& hi) {
    if (a == 0) {
        if (b < 0) hi = lo - 1;
        return;
    }
    const float edge = -b / a - 0.5f;
    if (!std::isfinite(edge)) return;
    if (a > 0)
        lo = std::max(lo, static_cast<int>(std::floor(std::max(edge, -1e9f))) - 2);
    else
        hi = std::min(hi, static_cast<int>(std::ceil(std::min(edge, 1e9f))) + 2);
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
    uchar* const targetBits = target.bits();
    const qsizetype targetStride = target.bytesPerLine();
    const float k = static_cast<float>(scale);
    const size_t tris = frame.positions.size() / 6;
    for (size_t t = 0; t < tris; ++t) {
        const float* p = &frame.positions[6 * t];
        const float* q = &frame.uvs[6 * t];
        const float x0 = p[0] * k, y0 = p[1] * k, x1 = p[2] * k, y1 = p[3] * k, x2 = p[4] * k, y2 = p[5] * k;
        const float area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        if (std::fabs(area) < 1e-6f) continue; // zero area: nothing to cover
        const float inv = 1.0f / area;
        const int minX = std::max(0, static_cast<int>(std::floor(std::min({x0, x1, x2}))));
        const int maxX = std::min(W - 1, static_cast<int>(std::ceil(std::max({x0, x1, x2}))));
        const int minY = std::max(0, static_cast<int>(std::floor(std::min({y0, y1, y2}))));
        const int maxY = std::min(H - 1, static_cast<int>(std::ceil(std::max({y0, y1, y2}))));
        if (minX > maxX || minY > maxY) continue;
        // Edge functions, normalised so the inside is where all three are ≥ 0.
        const float a0 = (y1 - y2) * inv, b0 = (x2 - x1) * inv, c0 = (x1 * y2 - x2 * y1) * inv;
        const float a1 = (y2 - y0) * inv, b1 = (x0 - x2) * inv, c1 = (x2 * y0 - x0 * y2) * inv;
        for (int y = minY; y <= maxY; ++y) {
            auto* row = reinterpret_cast<QRgb*>(targetBits + y * targetStride);
            const float py = y + 0.5f;
            const float r0 = b0 * py + c0, r1 = b1 * py + c1;
            int lo = minX, hi = maxX;
            clipSpan(a0, r0, lo, hi);
            clipSpan(a1, r1, lo, hi);
            clipSpan(-a0 - a1, 1 - r0 - r1, lo, hi);
            lo = std::max(lo, minX);
            hi = std::min(hi, maxX);
            for (int x = lo; x <= hi; ++x) {
                const float px = x + 0.5f;
                const float w0 = a0 * px + b0 * py + c0;
                const float w1 = a1 * px + b1 * py + c1;
                const float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                row[x] = sampleBilinear(tex, w0 * q[0] + w1 * q[2] + w2 * q[4], w0 * q[1] + w1 * q[3] + w2 * q[5]);
            }
        }
    }
}

void SoftMeshPainter::paint(QPainter& painter, QSizeF size) const {
    if (!mesh) return;
    if (shade == MeshShade::matcap && matcap && !matcap->isNull()) {
        const MeshFrame frame = buildMeshFrame(*mesh, pan, size, matcap->width(), pitch, yaw, zoom);
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        QImage target(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)),
                      QImage::Format_ARGB32_Premultiplied);
        target.fill(Qt::transparent);
        rasterizeMatcap(frame, *matcap, target, dpr);
        target.setDevicePixelRatio(dpr);
        painter.drawImage(QPointF(0, 0), target);
        return;
    }
    const auto tris = projectMesh(*mesh, base, pan, size, pitch, yaw, zoom);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor edge = line;
    QPen pen;
    if (shade == MeshShade::wireframe) {
        pen = QPen(line, 1.0);
        painter.setBrush(Qt::NoBrush);
    } else {
        edge.setAlphaF(line.alphaF() * 0.25);
        pen = QPen(edge, 0.5);
        pen.setCosmetic(true);
    }
    painter.setPen(pen);
    for (const ProjTri& t : tris) {
        const QPointF pts[3] = {t.a, t.b, t.c};
        if (shade != MeshShade::wireframe) painter.setBrush(t.color);
        painter.drawPolygon(pts, 3);
    }
    painter.restore();
}

bool SoftMeshPainter::shouldRepaint(const SoftMeshPainter& old) const {
    return yaw != old.yaw || pitch != old.pitch || zoom != old.zoom || pan != old.pan || shade != old.shade ||
           matcap != old.matcap || mesh != old.mesh;
}

} // namespace quirn::experiments
