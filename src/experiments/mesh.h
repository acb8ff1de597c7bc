// A triangle mesh with per-vertex normals, and the reader of OBJ text. No widgets: the
// mechanism simulator builds its parts as meshes too and reads them for bounds and audits.
//
// Orientation: the face normal of (p0, p1, p2) is (p1 − p0) × (p2 − p0); the vertex normals are
// the area-weighted sums of the faces around each vertex, flipped as a whole when they point
// inwards on balance (a mesh written clockwise).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quirn::experiments {

// "Invalid double" and the like; `source` is the offending text.
class MeshFormatError : public std::runtime_error {
public:
    MeshFormatError(const std::string& message, std::string source)
        : std::runtime_error(message + ": \"" + source + "\""), source_(std::move(source)) {}
    const std::string& source() const { return source_; }

private:
    std::string source_;
};

// A vertex line with too few coordinates, or a face that names a vertex that does not exist.
class MeshRangeError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

class Mesh {
public:
    // Throws MeshRangeError when an index names no vertex or the index count is no multiple of 3.
    Mesh(std::vector<double> positions, std::vector<int32_t> indices);

    // Reads OBJ text ("v" and "f" lines; everything else is ignored), normalised to fit −1 .. 1.
    static Mesh fromObj(std::string_view text);
    // Centres the positions on their bounding box and scales the largest span to 2.
    static void normalize(std::vector<double>& positions);

    const std::vector<double>& positions() const { return positions_; }
    const std::vector<int32_t>& indices() const { return indices_; }
    const std::vector<double>& vnormals() const { return vnormals_; }
    size_t vertexCount() const { return positions_.size() / 3; }
    size_t triangleCount() const { return indices_.size() / 3; }

private:
    void computeNormals();

    std::vector<double> positions_;
    std::vector<int32_t> indices_;
    std::vector<double> vnormals_;
};

// +1 when the mesh is a closed surface whose faces all wind outward ((p1 − p0) × (p2 − p0) points
// out of the solid), −1 when they all wind inward, 0 otherwise: an edge without exactly one
// opposite twin, or no enclosed volume. Only on a closed surface is a face turned away from the
// viewer sure to be hidden by the faces in front of it, so only then may a renderer skip it.
int closedSurfaceWinding(const Mesh& mesh);

} // namespace quirn::experiments
