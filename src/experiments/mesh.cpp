/*
 * Turns OBJ text into an indexed triangle mesh with vertex normals, and tells whether a mesh is
 * closed and which way it winds. Positions and faces are collected line by line, the positions are
 * centred and scaled, and the constructor checks the indices before computeNormals uses them
 * unchecked. Centring has to come before the normals, whose outward test measures from the origin.
 * A malformed number or a reference to an absent vertex ends in an exception.
 */
#include "experiments/mesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace quirn::experiments {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits at runs of white space; a line that ends in white space (a CR of Windows line ends)
// gives an empty last part, as a split of the untrimmed line does.
std::vector<std::string_view> splitBlanks(std::string_view s) {
    // The parts are views into `s`, whose text must outlive them. "v 1 2 " gives "v", "1", "2" and
    // "".
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (true) {
        size_t j = i;
        while (j < s.size() && !isBlank(s[j])) ++j;
        parts.push_back(s.substr(i, j - i));
        if (j >= s.size()) break;
        while (j < s.size() && isBlank(s[j])) ++j;
        i = j;
        if (i >= s.size()) {
            parts.emplace_back();
            break;
        }
    }
    return parts;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// from_chars takes no leading plus, so one is dropped first. The number must use up the whole
// text: "1.5x" stops at the x and throws, as does a value outside the range of double.
double parseDouble(std::string_view s) {
    double v = 0;
    std::string_view t = s;
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        throw MeshFormatError("Invalid double", std::string(s));
    return v;
}

long long parseInt(std::string_view s) {
    long long v = 0;
    std::string_view t = s;
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        throw MeshFormatError("Invalid integer", std::string(s));
    return v;
}

} // namespace

Mesh::Mesh(std::vector<double> positions, std::vector<int32_t> indices)
    : positions_(std::move(positions)), indices_(std::move(indices)) {
    if (indices_.size() % 3 != 0) throw MeshRangeError("index count is not a multiple of 3");
    const auto n = static_cast<int64_t>(positions_.size() / 3);
    for (int32_t i : indices_)
        if (i < 0 || i >= n) throw MeshRangeError("vertex index " + std::to_string(i) + " is out of range");
    computeNormals();
}

void Mesh::computeNormals() {
    vnormals_.assign(positions_.size(), 0.0);
    const double* p = positions_.data();
    for (size_t t = 0; t + 2 < indices_.size(); t += 3) {
        const int32_t a = indices_[t], b = indices_[t + 1], c = indices_[t + 2];
        const double ux = p[3 * b] - p[3 * a], uy = p[3 * b + 1] - p[3 * a + 1], uz = p[3 * b + 2] - p[3 * a + 2];
        const double vx = p[3 * c] - p[3 * a], vy = p[3 * c + 1] - p[3 * a + 1], vz = p[3 * c + 2] - p[3 * a + 2];
        // The cross product is as long as twice the triangle's area, so adding it unscaled gives
        // large faces more weight, and a triangle without area adds nothing.
        const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        for (int32_t v : {a, b, c}) {
            vnormals_[3 * v] += nx;
            vnormals_[3 * v + 1] += ny;
            vnormals_[3 * v + 2] += nz;
        }
    }
    // Sums normal · position over the vertices; on a shape around the origin, outward normals tend
    // to make it positive. A negative sum flips the normals but leaves the indices, and so the
    // stored winding, as they were.
    double outward = 0;
    for (size_t v = 0; v < vnormals_.size(); v += 3) {
        double* n = &vnormals_[v];
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A vertex in no face, or one whose faces cancel out, keeps a zero normal instead of
        // dividing by zero.
        if (len > 0) {
            n[0] /= len;
            n[1] /= len;
            n[2] /= len;
        }
        outward += n[0] * p[v] + n[1] * p[v + 1] + n[2] * p[v + 2];
    }
    if (outward < 0)
        for (double& x : vnormals_) x = -x;
}

void Mesh::normalize(std::vector<double>& positions) {
    if (positions.size() < 3) return;
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::numeric_limits<double>::infinity();
        hi[k] = -std::numeric_limits<double>::infinity();
    }
    for (size_t i = 0; i + 2 < positions.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], positions[i + k]);
            hi[k] = std::max(hi[k], positions[i + k]);
        }
    const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    // One scale for all axes keeps the proportions. If the largest span is x from 0 to 10, m is
    // 0.2 and x = 10 becomes (10 − 5) · 0.2 = 1. Points that all coincide move to the origin
    // unscaled.
    const double m = extent == 0 ? 1 : 2 / extent;
    for (size_t i = 0; i + 2 < positions.size(); i += 3)
        for (int k = 0; k < 3; ++k) positions[i + k] = (positions[i + k] - (lo[k] + hi[k]) / 2) * m;
}

Mesh Mesh::fromObj(std::string_view text) {
    std::vector<double> positions;
    std::vector<int32_t> indices;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2) continue;
        if (line[0] == 'v' && line[1] == ' ') {
            // Not trimmed, unlike a face line: "v 1 2 " has an empty third coordinate and throws
            // MeshFormatError, "v 1 2" has none and throws MeshRangeError.
            const auto parts = splitBlanks(line);
            // Read in order, so an empty coordinate is a format failure before a missing one.
            double xyz[3];
            for (int k = 1; k <= 3; ++k) {
                if (parts.size() <= static_cast<size_t>(k))
                    throw MeshRangeError("a vertex line needs three coordinates");
                xyz[k - 1] = parseDouble(parts[k]);
            }
            positions.insert(positions.end(), xyz, xyz + 3);
        } else if (line[0] == 'f' && line[1] == ' ') {
            const auto parts = splitBlanks(trim(line));
            std::vector<int64_t> face;
            // Counts the vertices read so far, so a face must follow the vertices it names.
            const auto count = static_cast<int64_t>(positions.size() / 3);
            for (size_t i = 1; i < parts.size(); ++i) {
                std::string_view ref = parts[i];
                ref = ref.substr(0, ref.find('/'));
                if (ref.empty()) continue;
                long long k = parseInt(ref);
                // Negative references count back from the latest vertex: with 4 read, −1 becomes
                // 4, which is stored as index 3.
                if (k < 0) k = k + count + 1;
                face.push_back(k - 1);
            }
            // Splits the polygon into a fan around its first corner: "f 1 2 3 4" gives the
            // triangles 0 1 2 and 0 2 3. Fewer than three corners give no triangle.
            for (size_t j = 2; j < face.size(); ++j)
                for (int64_t v : {face[0], face[j - 1], face[j]}) {
                    if (v < 0 || v >= count)
                        throw MeshRangeError("a face refers to vertex " + std::to_string(v + 1) +
                                             ", which does not exist");
                    indices.push_back(static_cast<int32_t>(v));
                }
        }
        if (end == text.size()) break;
    }
    normalize(positions);
    return Mesh(std::move(positions), std::move(indices));
}

int closedSurfaceWinding(const Mesh& mesh) {
    const auto& idx = mesh.indices();
    if (idx.empty()) return 0;
    // Every directed edge must meet its reverse exactly once, and no directed edge may repeat.
    std::vector<uint64_t> edges;
    edges.reserve(idx.size());
    // Packs start and end vertex into one number, so edges sort and compare as integers: 1 → 2 is
    // 0x0000000100000002, and swapping the halves gives its twin 2 → 1.
    const auto key = [](int32_t a, int32_t b) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
    };
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
        for (int c = 0; c < 3; ++c) edges.push_back(key(idx[t + c], idx[t + (c + 1) % 3]));
    std::sort(edges.begin(), edges.end());
    // With repeats ruled out here, finding a twin below is enough to know that there is exactly
    // one.
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return 0;
    for (uint64_t e : edges) {
        const uint64_t twin = (e << 32) | (e >> 32);
        if (!std::binary_search(edges.begin(), edges.end(), twin)) return 0;
    }
    const double* p = mesh.positions().data();
    double volume = 0;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const double* a = p + 3 * idx[t];
        const double* b = p + 3 * idx[t + 1];
        const double* c = p + 3 * idx[t + 2];
        // Each term is six times the signed volume of the tetrahedron from the origin to the
        // triangle. On a closed surface the parts outside cancel, so the sum does not depend on
        // where the mesh lies.
        volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                  a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    if (volume > 0) return 1;
    if (volume < 0) return -1;
    return 0;
}

} // namespace quirn::experiments
