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

// Bilinear sample of an opaque texture, clamped at its edges; `u`, `v` in texture pixels.
inline QRgb sampleBilinear(const QImage& tex, float u, float v) {
    const int w = tex.width(), h = tex.height();
    u = std::clamp(u - 0.5f, 0.0f, static_cast<float>(w - 1));
    v = std::clamp(v - 0.5f, 0.0f, static_cast<float>(h - 1));
    const int x0 = static_cast<int>(u), y0 = static_cast<int>(v);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float fx = u - x0, fy = v - y0;
    const auto* r0 = reinterpret_cast<const QRgb*>(tex.constScanLine(y0));
    const auto* r1 = reinterpret_cast<const QRgb*>(tex.constScanLine(y1));
    const QRgb a = r0[x0], b = r0[x1], c = r1[x0], d = r1[x1];
    auto mix = [&](int shift) {
        const float top = ((a >> shift) & 0xff) * (1 - fx) + ((b >> shift) & 0xff) * fx;
        const float bottom = ((c >> shift) & 0xff) * (1 - fx) + ((d >> shift) & 0xff) * fx;
        return static_cast<uint32_t>(top * (1 - fy) + bottom * fy + 0.5f) & 0xff;
    };
    return 0xff000000u | (mix(16) << 16) | (mix(8) << 8) | mix(0);
}

} // namespace

void rasterizeMatcap(const MeshFrame& frame, const QImage& matcapIn, QImage& target, double scale) {
    const QImage matcap = matcapIn.format() == QImage::Format_ARGB32_Premultiplied ||
                                  matcapIn.format() == QImage::Format_ARGB32 ||
                                  matcapIn.format() == QImage::Format_RGB32
                              ? matcapIn
                              : matcapIn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int W = target.width(), H = target.height();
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
            auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
            const float py = y + 0.5f;
            for (int x = minX; x <= maxX; ++x) {
                const float px = x + 0.5f;
                const float w0 = a0 * px + b0 * py + c0;
                const float w1 = a1 * px + b1 * py + c1;
                const float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                row[x] = sampleBilinear(matcap, w0 * q[0] + w1 * q[2] + w2 * q[4], w0 * q[1] + w1 * q[3] + w2 * q[5]);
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
