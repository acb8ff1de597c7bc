/*
 * Poses the parts in world space and tests the result for faults, collecting findings and leaving
 * the parts untouched. auditMachine first indexes the parts by name, since the parent and loop
 * tests look names up there, then composes a mesh per part and keeps it with its box and its slab
 * boxes. The ground, overlap and frame tests read those records, so they must run after the
 * records are filled. Solids are compared by axis-aligned boxes rather than by their faces, which
 * makes the support and overlap results estimates.
 */
#include "machines/machine_audit.h"

#include "machines/iso_renderer.h"
#include "machines/number_forms.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quirn::machines {

namespace {

std::string q(const std::string& s) {
    return "\"" + s + "\"";
}

std::string joined(const std::vector<std::string>& items, const char* sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// Follows the parent names upward and returns the loop only if it comes back to the starting part.
// With a → b → c → a, the walk from a returns a, b, c, while the walks from b and c give nothing
// because a sorts before them, so one loop is not reported from each of its members. A part that
// is its own parent gives a chain of one.
std::optional<std::vector<std::string>> cycleFrom(const Part& part,
                                                  const std::unordered_map<std::string, const Part*>& byName) {
    std::vector<std::string> chain{part.name};
    const Part* current = &part;
    while (true) {
        if (!current->parent) return std::nullopt;
        const auto it = byName.find(*current->parent);
        if (it == byName.end()) return std::nullopt;
        const std::string& parent = *current->parent;
        if (parent == part.name) {
            for (const std::string& n : chain)
                if (n < part.name) return std::nullopt;
            return chain;
        }
        // A repeated name other than the start means this part merely hangs off a loop further up.
        // Stopping here also ends the walk, which would otherwise circle forever.
        if (std::find(chain.begin(), chain.end(), parent) != chain.end()) return std::nullopt;
        chain.push_back(parent);
        current = it->second;
    }
}

std::optional<std::string> degeneracy(const Mesh& mesh) {
    const size_t n = mesh.triangleCount();
    if (n == 0) return "has no triangles, so it draws as nothing at all";
    const auto& pos = mesh.positions();
    // This has to come before the area test: a NaN area compares false with the threshold, so such
    // a face would not be counted there.
    for (double v : pos)
        if (!std::isfinite(v)) return "has a coordinate that is not finite; the whole part vanishes";
    const auto& idx = mesh.indices();
    size_t k = 0;
    const auto vertex = [&](int32_t i) {
        const auto j = static_cast<size_t>(i) * 3;
        return V3{pos[j], pos[j + 1], pos[j + 2]};
    };
    for (size_t t = 0; t < n; ++t) {
        const V3 p = vertex(idx[3 * t]), qv = vertex(idx[3 * t + 1]), r = vertex(idx[3 * t + 2]);
        // The cross product's length is twice the triangle's area, so corners that coincide or lie
        // on one line come out near zero.
        if ((qv - p).cross(r - p).length() < 1e-12) ++k;
    }
    if (k >= 1)
        return std::to_string(k) + " of " + std::to_string(n) +
               " faces have no area; they contribute nothing and make the depth sort do more work for it";
    return std::nullopt;
}

// Projects the vertices with a default camera, so the frame is measured at the standard angles,
// scale 1 and origin 0, whatever view is on screen. Touching an edge of the frame still counts as
// inside. The caller skips meshes without triangles.
std::optional<std::string> outsideFrame(const Mesh& mesh, const AuditFrame& f) {
    const IsoCamera cam;
    const auto& pos = mesh.positions();
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (size_t i = 0; i + 2 < pos.size(); i += 3) {
        const Projection p = cam.project({pos[i], pos[i + 1], pos[i + 2]});
        // The first vertex seeds the extent; starting from the zeros above would stretch it to
        // include the origin.
        if (i == 0) {
            minX = maxX = p.x;
            minY = maxY = p.y;
        } else {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    if (minX >= f.left && maxX <= f.right && minY >= f.top && maxY <= f.bottom) return std::nullopt;
    return "projects to " + fixedDecimals(minX, 1) + "," + fixedDecimals(minY, 1) + " \u2192 " +
           fixedDecimals(maxX, 1) + "," + fixedDecimals(maxY, 1) + ", outside the frame " + shortestReal(f.left) + "," +
           shortestReal(f.top) + " \u2192 " + shortestReal(f.right) + "," + shortestReal(f.bottom) +
           "; move it or widen the frame rather than letting it clip";
}

// What the later checks need of one part, in world coordinates, worked out once so that the
// pairwise loop does not compose meshes again.
struct Record {
    std::shared_ptr<const Mesh> mesh;
    Bounds box;
    std::vector<Bounds> chunks;
};

} // namespace

std::string auditCheckName(AuditCheck check) {
    switch (check) {
    case AuditCheck::duplicateName:
        return "duplicateName";
    case AuditCheck::missingParent:
        return "missingParent";
    case AuditCheck::parentCycle:
        return "parentCycle";
    case AuditCheck::degenerateGeometry:
        return "degenerateGeometry";
    case AuditCheck::unsupported:
        return "unsupported";
    case AuditCheck::interpenetration:
        return "interpenetration";
    case AuditCheck::offFrame:
        return "offFrame";
    }
    return {};
}

std::string AuditFinding::toString() const {
    return auditCheckName(check) + ": " + message + " (" + joined(parts, ", ") + ")";
}

std::string MachineAudit::toString() const {
    if (findings.empty()) return "audit: all checks 0";
    std::string out = "audit: " + std::to_string(findings.size()) + " findings";
    for (const AuditFinding& f : findings) out += "\n" + f.toString();
    return out;
}

// Cuts the mesh along its longest axis and boxes the triangles of each slab. A triangle goes whole
// into the slab holding its centroid, and its three corners stretch that slab's box, so
// neighbouring boxes may overlap but no triangle is split between them. Slabs that receive no
// triangle are left out.
std::vector<Bounds> chunkBounds(const Mesh& mesh) {
    const size_t n = mesh.triangleCount();
    if (n == 0) return {};
    const Bounds whole = meshBounds(mesh);
    const V3 e = whole.second - whole.first;
    const double l = std::max({e.x, e.y, e.z});
    if (!std::isfinite(l) || !(l > 0)) return {whole};
    // The mean of the two shorter extents, floored so that a mesh with no thickness does not
    // divide by zero. Extents 10, 2, 2 give m = 2 and 10 / 2 = 5 slabs; a cube gives 1 and keeps
    // its whole box.
    const double m = std::max((e.x + e.y + e.z - l) / 2, 1e-9);
    const int count = static_cast<int>(roundHalfAway(std::clamp(l / m, 1.0, 16.0)));
    if (count == 1) return {whole};
    // The exact comparison works because l was picked from these same three values; a tie goes to
    // x, then y.
    const int axis = e.x == l ? 0 : e.y == l ? 1 : 2;
    const double start = axis == 0 ? whole.first.x : axis == 1 ? whole.first.y : whole.first.z;
    const auto& pos = mesh.positions();
    const auto& idx = mesh.indices();
    struct Slab {
        bool has = false;
        double lo[3], hi[3];
    };
    std::vector<Slab> slabs(static_cast<size_t>(count));
    for (size_t t = 0; t < n; ++t) {
        double c = 0;
        for (int k = 0; k < 3; ++k)
            c += pos[static_cast<size_t>(idx[3 * t + static_cast<size_t>(k)]) * 3 + static_cast<size_t>(axis)];
        c *= 0.3333333333333333;
        // A centroid at the far end would land on count, one past the last slab, so it is clamped.
        // With start 0, l 10 and 5 slabs, a centroid at 3 gives floor(1.5) = slab 1.
        const int s = std::clamp(static_cast<int>(std::floor((c - start) / l * count)), 0, count - 1);
        Slab& slab = slabs[static_cast<size_t>(s)];
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(idx[3 * t + static_cast<size_t>(k)]) * 3;
            for (int a = 0; a < 3; ++a) {
                const double x = pos[v + static_cast<size_t>(a)];
                if (!slab.has) {
                    slab.lo[a] = slab.hi[a] = x;
                } else {
                    slab.lo[a] = std::min(slab.lo[a], x);
                    slab.hi[a] = std::max(slab.hi[a], x);
                }
            }
            // Set after the axis loop, so that the slab's first vertex seeds lo and hi on all
            // three axes.
            slab.has = true;
        }
    }
    std::vector<Bounds> out;
    for (const Slab& s : slabs)
        if (s.has) out.push_back({V3{s.lo[0], s.lo[1], s.lo[2]}, V3{s.hi[0], s.hi[1], s.hi[2]}});
    return out;
}

// Multiplies the shared lengths on the three axes. Ranges 0..2 and 1..3 share 1; boxes that are
// apart or just touch on one axis share 0 there, which makes the whole product 0.
double overlapVolume(const Bounds& a, const Bounds& b) {
    const auto side = [](double amin, double amax, double bmin, double bmax) {
        return std::max(0.0, std::min(amax, bmax) - std::max(amin, bmin));
    };
    return side(a.first.x, a.second.x, b.first.x, b.second.x) * side(a.first.y, a.second.y, b.first.y, b.second.y) *
           side(a.first.z, a.second.z, b.first.z, b.second.z);
}

MachineAudit auditMachine(const std::vector<Part>& parts, const std::set<std::string>& allowOverlap,
                          std::optional<double> ground, std::optional<AuditFrame> frame) {
    MachineAudit audit;
    const auto add = [&audit](AuditCheck check, std::vector<std::string> names, std::string message) {
        AuditFinding f;
        f.check = check;
        f.parts = std::move(names);
        f.message = std::move(message);
        audit.findings.push_back(std::move(f));
    };
    std::unordered_map<std::string, const Part*> byName;
    for (const Part& p : parts) {
        if (byName.count(p.name)) {
            add(AuditCheck::duplicateName, {p.name},
                "two parts are called " + q(p.name) +
                    "; rename one, because parenting and re-baking both address parts by name");
            continue;
        }
        byName[p.name] = &p;
    }
    for (const Part& p : parts) {
        if (p.parent && !byName.count(*p.parent))
            add(AuditCheck::missingParent, {p.name, *p.parent},
                q(p.name) + " names parent " + q(*p.parent) +
                    ", which is not in the machine; it draws where it was declared instead of where its "
                    "parent is");
        if (auto loop = cycleFrom(p, byName))
            add(AuditCheck::parentCycle, *loop,
                "these parts name each other in a loop; the renderer stops partway through, so the machine "
                "draws with a transform nobody intended");
    }
    std::unordered_map<std::string, Record> records;
    for (const Part& p : parts) {
        auto mesh = std::make_shared<const Mesh>(composedMesh(p, byName));
        Record r{mesh, meshBounds(*mesh), chunkBounds(*mesh)};
        records[p.name] = r;
        if (auto why = degeneracy(*mesh)) add(AuditCheck::degenerateGeometry, {p.name}, *why);
    }
    if (ground) {
        for (const Part& p : parts) {
            const Record& r = records[p.name];
            if (r.mesh->triangleCount() == 0) continue;
            // A part with a parent in the machine is carried by it and needs nothing underneath.
            if (p.parent && byName.count(*p.parent)) continue;
            const Bounds& b = r.box;
            if (std::fabs(b.first.y - *ground) <= 0.05) continue;
            bool supported = false;
            for (const auto& [name, other] : records) {
                if (name == p.name) continue;
                const Bounds& o = other.box;
                // Another box supports this one if its top reaches to within 0.05 of the
                // underside, its bottom is not above this part's top, and the two meet in x and z.
                // For an underside at y = 2, a top at 1.96 is enough and one at 1.9 is not.
                if (o.second.y >= b.first.y - 0.05 && o.first.y <= b.second.y && o.second.x >= b.first.x &&
                    o.first.x <= b.second.x && o.second.z >= b.first.z && o.first.z <= b.second.z) {
                    supported = true;
                    break;
                }
            }
            if (!supported)
                add(AuditCheck::unsupported, {p.name},
                    q(p.name) + " rests on nothing \u2014 its underside is at y=" + fixedDecimals(b.first.y, 2) +
                        " with no part beneath it and the ground at y=" + fixedDecimals(*ground, 2));
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        for (size_t j = i + 1; j < parts.size(); ++j) {
            const std::string &a = parts[i].name, &b = parts[j].name;
            // overlapKey ignores the order of the two names, so a declared pair matches whichever
            // part comes first in the list.
            if (allowOverlap.count(overlapKey(a, b))) continue;
            const Record &ra = records[a], &rb = records[b];
            double d = 0;
            for (const Bounds& x : ra.chunks)
                for (const Bounds& y : rb.chunks) d = std::max(d, overlapVolume(x, y));
            if (d > 0.01)
                add(AuditCheck::interpenetration, {a, b},
                    q(a) + " and " + q(b) + " share about " + fixedDecimals(d, 2) +
                        " cubic units; painter's order cannot order two overlapping solids. Split one so "
                        "their visible faces do not cross, or declare the overlap if it is meant and hidden");
        }
    }
    if (frame) {
        for (const Part& p : parts) {
            const Record& r = records[p.name];
            if (r.mesh->triangleCount() == 0) continue;
            if (auto why = outsideFrame(*r.mesh, *frame)) add(AuditCheck::offFrame, {p.name}, *why);
        }
    }
    return audit;
}

} // namespace quirn::machines
