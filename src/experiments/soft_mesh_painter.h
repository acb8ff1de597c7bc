// A software renderer for triangle meshes on a plain 2-D canvas: a CPU transform, a
// painter's-algorithm depth sort (far to near, no depth buffer) and three shades. Flat shading
// fills each triangle with a Lambert-lit colour and a faint outline; wireframe strokes the edges;
// matcap looks each corner's normal up in a sphere texture and interpolates it across the
// triangle. QPainter has no textured triangles, so the matcap shade rasterises into an image of
// its own (affine texture coordinates, bilinear samples) at the device pixel ratio; the flat
// shade does too, through the coverage raster, since QPainter's cost per face was most of its
// frame.
#pragma once

#include "experiments/mesh.h"

#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <memory>
#include <vector>

class QPainter;

namespace quirn::experiments {

enum class MeshShade { flat, matcap, wireframe };
QString meshShadeName(MeshShade shade); // "MeshShade.flat", ...

struct ProjTri {
    QPointF a, b, c;
    QColor color;
    double depth = 0;    // mean view-space z; larger is nearer
    bool hidden = false; // turned away on a closed surface: only its seams' background shows
};

struct MeshFrame {
    std::vector<float> positions; // x, y of each corner, 6 per triangle, in drawing order
    std::vector<float> uvs;       // u, v of the same corners, in texture pixels
};

// Flat and wireframe: the lit triangles, far to near. Degenerate triangles are left out. With a
// `hiddenWinding` of ±1 (the mesh's `closedSurfaceWinding`), faces turned away are marked hidden.
std::vector<ProjTri> projectMesh(const Mesh& mesh, QColor base, QPointF pan, QSizeF size, double pitch, double yaw,
                                 double zoom, int hiddenWinding = 0);
// Matcap: every triangle, far to near, with the texture coordinates of its corners' normals;
// with a `hiddenWinding` of ±1, only those not turned away.
MeshFrame buildMeshFrame(const Mesh& mesh, QPointF pan, QSizeF size, double textureSize, double pitch, double yaw,
                         double zoom, int hiddenWinding = 0);
// The 128 × 128 sphere texture of a colour, lit from the upper left.
QImage buildMatcap(QColor color);
// Rasterises a frame's textured triangles into `target` (premultiplied ARGB, device pixels);
// positions are in logical pixels and scaled by `scale`.
void rasterizeMatcap(const MeshFrame& frame, const QImage& matcap, QImage& target, double scale);
// Fills the pixels whose centres lie inside or on a triangle (x, y of three corners in logical
// pixels, scaled by `scale`) with an opaque colour, as the matcap shade covers them: neighbours
// sharing an edge leave no seam.
void fillTriangleCentres(const float* corners, QRgb color, QImage& target, double scale);

struct SoftMeshPainter {
    std::shared_ptr<const Mesh> mesh;
    double yaw = 0, pitch = 0, zoom = 1;
    QPointF pan;
    QColor base, line;
    MeshShade shade = MeshShade::flat;
    std::shared_ptr<const QImage> matcap; // may be absent
    // The mesh's `closedSurfaceWinding`, worked out once when it is loaded: on a closed surface the
    // faces turned away are hidden anyway: matcap skips them, flat fills them plainly first.
    int hiddenWinding = 0;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const SoftMeshPainter& old) const;
};

} // namespace quirn::experiments
