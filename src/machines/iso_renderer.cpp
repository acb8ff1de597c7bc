#include "machines/iso_renderer.h"

#include "machines/number_forms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace quirn::machines {

using whiteboard::DrawCmd_Line;
using whiteboard::DrawCmd_NativeText;
using whiteboard::DrawCmd_Polygon;
using whiteboard::DrawCmds;
using whiteboard::Pt2;

namespace {

const V3 kLight = V3{0.3, 0.8, 0.52}.normalized();

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<double> readNumber(std::string_view s) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool finite(const Projection& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.depth);
}

// The camera's projection with its sines and cosines worked out once, for the per-vertex paths.
struct Projector {
    explicit Projector(const IsoCamera& c)
        : cy(std::cos(c.yaw)), sy(std::sin(c.yaw)), cp(std::cos(c.pitch)), sp(std::sin(c.pitch)), scale(c.scale),
          ox(c.originX), oy(c.originY) {}
    Projection operator()(V3 p) const {
        const double l = p.x * sy + p.z * cy;
        return {ox + (p.x * cy - p.z * sy) * scale, oy - (p.y * cp - l * sp) * scale, -(p.y * sp + l * cp)};
    }
    double cy, sy, cp, sp, scale, ox, oy;
};

// A corner of a piece being cut: its world point, the depth it is tagged with and where it
// lands in the view, projected once however many pieces it belongs to.
struct Tagged {
    V3 p;
    double depth;
    double x, y;
};

// A piece of a triangle between depth cuts. Depth is linear over the triangle and the cuts come
// far to near, so a piece holds at most the triangle's three corners and two crossings of each
// of the two cuts around it: seven corners.
struct Piece {
    static constexpr size_t kCapacity = 8;
    Tagged at[kCapacity];
    size_t size = 0;
    void push(const Tagged& t) {
        if (size < kCapacity) at[size++] = t;
    }
    const Tagged* begin() const { return at; }
    const Tagged* end() const { return at + size; }
};

// A face's corners live in one list shared by every face of a call, so recording a face costs no
// allocation of its own.
struct Face {
    double depth;
    uint32_t start, count;
    const std::string* color;
};

class Emitter {
public:
    Emitter(std::vector<Face>& faces, std::vector<Pt2>& points) : faces_(faces), points_(points) {}

    // A whole triangle whose corners are already projected.
    void emitTriangle(const Projection& a, const Projection& b, const Projection& c, const std::string* color) {
        const double area = (a.x * b.y - b.x * a.y) + (b.x * c.y - c.x * b.y) + (c.x * a.y - a.x * c.y);
        if (!(std::fabs(area) / 2 >= 1e-6)) return;
        faces_.push_back({(a.depth + b.depth + c.depth) / 3, static_cast<uint32_t>(points_.size()), 3, color});
        points_.push_back({a.x, a.y});
        points_.push_back({b.x, b.y});
        points_.push_back({c.x, c.y});
    }

    void emitPoly(const Piece& poly, const std::string* color) {
        if (poly.size < 3) return;
        const size_t start = points_.size();
        double depth = 0;
        for (const Tagged& t : poly) {
            points_.push_back({t.x, t.y});
            depth += t.depth;
        }
        const Pt2* pts = points_.data() + start;
        const size_t n = poly.size;
        double area = 0;
        for (size_t i = 0; i < n; ++i) {
            const Pt2& a = pts[i];
            const Pt2& b = pts[i + 1 < n ? i + 1 : 0];
            area += a.x * b.y - b.x * a.y;
        }
        if (!(std::fabs(area) / 2 >= 1e-6)) {
            points_.resize(start);
            return;
        }
        faces_.push_back(
            {depth / static_cast<double>(n), static_cast<uint32_t>(start), static_cast<uint32_t>(n), color});
    }

private:
    std::vector<Face>& faces_;
    std::vector<Pt2>& points_;
};

// Far to near in the doubles' total order as one unsigned key, smallest first: NaN (any) is 0,
// then the numbers from +inf down, -0 and +0 alike. Comparing keys gives exactly the answers
// comparing the depths would, so the sort orders the faces just as it would order the depths.
uint64_t farFirstKey(double depth) {
    if (std::isnan(depth)) return 0;
    const uint64_t bits = std::bit_cast<uint64_t>(depth + 0.0);
    const uint64_t ascending = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
    return ~ascending;
}

// Splits a depth-tagged polygon at a depth into the parts nearer and farther (a corner on the
// plane goes to both), each in the polygon's own order.
void cut(const Piece& poly, double plane, const Projector& project, Piece& nearSide, Piece& farSide) {
    nearSide.size = 0;
    farSide.size = 0;
    for (size_t i = 0; i < poly.size; ++i) {
        const Tagged& a = poly.at[i];
        const Tagged& b = poly.at[i + 1 < poly.size ? i + 1 : 0];
        if (a.depth <= plane) nearSide.push(a);
        if (a.depth >= plane) farSide.push(a);
        if ((a.depth < plane && b.depth > plane) || (a.depth > plane && b.depth < plane)) {
            // From the nearer end whichever way the edge is walked, so the two triangles either
            // side of it cut it at the very same points and their pieces meet without a gap.
            const Tagged& from = a.depth < b.depth ? a : b;
            const Tagged& to = a.depth < b.depth ? b : a;
            const double t = (plane - from.depth) / (to.depth - from.depth);
            const V3 at = from.p + (to.p - from.p) * t;
            const Projection view = project(at);
            const Tagged x{at, plane, view.x, view.y};
            nearSide.push(x);
            farSide.push(x);
        }
    }
}

// The four shades of one colour, kept per part: a face only chooses a band.
struct PartShades {
    std::string bands[4]; // factors 1.0, 0.84, 0.68, 0.56
    const std::string& forLight(double f) const {
        if (f >= 0.72) return bands[0];
        if (f >= 0.45) return bands[1];
        if (f >= 0.18) return bands[2];
        return bands[3]; // NaN too
    }
};

Rgba scaled(Rgba c, double factor) {
    const auto ch = [&](double v) { return roundHalfAway(std::clamp(v * factor, 0.0, 255.0)); };
    return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

double bandFactor(double f) {
    if (f >= 0.72) return 1.0;
    if (f >= 0.45) return 0.84;
    if (f >= 0.18) return 0.68;
    return 0.56;
}

// Every paint asks for the same few colours' shades, and writing them is most of a small
// machine's render: each colour text's four texts are kept once made (they depend on the text
// alone). The caller makes room before a render, so no entry it holds goes while it renders.
using ShadeCache = std::unordered_map<std::string, std::unique_ptr<const PartShades>>;

ShadeCache& shadeCache(size_t room) {
    thread_local ShadeCache known;
    if (known.size() + room > 1024) known.clear(); // a script cycling through endless colours
    return known;
}

const PartShades& shadesOf(ShadeCache& known, const std::string& color) {
    if (const auto it = known.find(color); it != known.end()) return *it->second;
    auto shades = std::make_unique<PartShades>();
    const Rgba c = readPartColor(color);
    const double factors[4] = {1.0, 0.84, 0.68, 0.56};
    for (int b = 0; b < 4; ++b) shades->bands[b] = writeColor(scaled(c, factors[b]));
    return *known.emplace(color, std::move(shades)).first->second;
}

} // namespace

Projection IsoCamera::project(V3 p) const {
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    const double l = p.x * sy + p.z * cy;
    return {originX + (p.x * cy - p.z * sy) * scale, originY - (p.y * cp - l * sp) * scale, -(p.y * sp + l * cp)};
}

V3 IsoCamera::viewDirection() const {
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    return {-sy * cp, -sp, -cy * cp};
}

Rgba readPartColor(const std::string& text) {
    const std::string_view s = text;
    if (s.size() >= 6 && s.substr(0, 5) == "rgba(" && s.back() == ')') {
        const std::string_view inner = s.substr(5, s.size() - 6);
        std::vector<std::string_view> fields;
        size_t from = 0;
        while (true) {
            const size_t comma = inner.find(',', from);
            fields.push_back(
                inner.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
        if (fields.size() == 4)
            return {readNumber(fields[0]).value_or(0), readNumber(fields[1]).value_or(0),
                    readNumber(fields[2]).value_or(0), readNumber(fields[3]).value_or(1)};
    }
    if (s.size() == 7 && s[0] == '#') {
        int v[6];
        bool ok = true;
        for (int i = 0; i < 6; ++i) {
            v[i] = hexDigit(s[static_cast<size_t>(i) + 1]);
            if (v[i] < 0) ok = false;
        }
        // Non-hexadecimal digits read as the default grey, like every other unreadable text.
        if (ok)
            return {static_cast<double>(v[0] * 16 + v[1]), static_cast<double>(v[2] * 16 + v[3]),
                    static_cast<double>(v[4] * 16 + v[5]), 1};
    }
    return {};
}

std::string writeColor(const Rgba& c) {
    const auto whole = [](double v) { return fixedDecimals(v, 0); };
    return "rgba(" + whole(c.r) + "," + whole(c.g) + "," + whole(c.b) + "," + fixedDecimals(c.a, 2) + ")";
}

std::string shadeColor(const std::string& color, double f) {
    return writeColor(scaled(readPartColor(color), bandFactor(f)));
}

std::string highlightColor(const std::string& color) {
    Rgba c = readPartColor(color);
    if (c.a < 0.85) c.a = 0.92;
    const auto ch = [](double v) { return roundHalfAway(std::clamp(v + (255 - v) * 0.45, 0.0, 255.0)); };
    return writeColor({ch(c.r), ch(c.g), ch(c.b), c.a});
}

PartIndex indexParts(const std::vector<Part>& parts) {
    PartIndex byName;
    byName.reserve(parts.size());
    for (const Part& p : parts) byName[p.name] = &p;
    return byName;
}

namespace {

// Walks a part's chain of parents, calling `apply` on each, ending at the first name seen twice
// (chains are a few parts long: the names seen are just compared).
template <typename Apply> void walkChain(const Part& part, const PartIndex& byName, Apply&& apply) {
    // Most chains are a part or two long: their names are kept without an allocation.
    std::array<const std::string*, 8> few;
    std::vector<const std::string*> more;
    size_t seenCount = 0;
    const Part* current = &part;
    while (true) {
        const std::string& name = current->name;
        const auto isName = [&](const std::string* s) { return *s == name; };
        if (std::any_of(few.begin(), few.begin() + std::min(seenCount, few.size()), isName) ||
            std::any_of(more.begin(), more.end(), isName))
            break;
        if (seenCount < few.size())
            few[seenCount] = &name;
        else
            more.push_back(&name);
        ++seenCount;
        apply(*current);
        if (!current->parent) break;
        const auto it = byName.find(*current->parent);
        if (it == byName.end()) break;
        current = it->second;
    }
}

} // namespace

namespace {

// The part's composed positions written over `pos`, whose storage a caller may keep from frame to
// frame.
void composePositionsInto(const Part& part, const PartIndex& byName, std::vector<double>& pos) {
    pos.assign(part.mesh->positions().begin(), part.mesh->positions().end());
    walkChain(part, byName, [&](const Part& p) { transformPositions(pos, p.position, p.rotation, p.scale); });
}

} // namespace

std::vector<double> composedPositions(const Part& part, const PartIndex& byName) {
    std::vector<double> pos;
    composePositionsInto(part, byName, pos);
    return pos;
}

Mesh composedMesh(const Part& part, const PartIndex& byName) {
    Mesh mesh = *part.mesh;
    walkChain(part, byName, [&](const Part& p) { mesh = transformMesh(mesh, p.position, p.rotation, p.scale); });
    return mesh;
}

namespace {

void labelCmds(DrawCmds& out, const std::vector<MachineLabel>& labels, const PartIndex& byName,
               const IsoCamera& camera) {
    for (const MachineLabel& label : labels) {
        const auto it = byName.find(label.part);
        if (it == byName.end()) continue;
        const std::vector<double> pos = composedPositions(*it->second, byName);
        const size_t n = pos.size() / 3;
        if (n == 0) continue;
        V3 c;
        for (size_t i = 0; i < n; ++i) c = c + V3{pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]};
        c = c * (1.0 / static_cast<double>(n));
        const Projection p = camera.project(c);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        DrawCmd_Line line;
        line.x1 = p.x;
        line.y1 = p.y;
        line.x2 = p.x + label.dx;
        line.y2 = p.y + label.dy;
        line.color = label.color;
        line.sw = 1;
        out.emplace_back(std::move(line));
        DrawCmd_NativeText text;
        text.text = label.text;
        text.color = label.color;
        text.size = label.size;
        text.weight = 400;
        text.maxW = 0;
        text.prog = 1;
        text.y = p.y + label.dy - 0.72 * label.size;
        if (label.dx >= 0) {
            text.x = p.x + label.dx + 5;
            text.align = "left";
        } else {
            text.x = p.x + label.dx - 5;
            text.align = "right";
        }
        out.emplace_back(std::move(text));
    }
}

} // namespace

namespace {

struct ViewBox {
    bool has = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct FaceOrder {
    uint64_t key;
    size_t face;
};

// What a render works in, kept from call to call on its thread: the view renders frame after
// frame, and letting these go and taking them again each time costs more than the work in them.
struct RenderScratch {
    std::vector<std::vector<double>> world;
    std::vector<std::vector<Projection>> projected;
    std::vector<ViewBox> boxes;
    std::vector<char> flagged;
    std::vector<const PartShades*> shades;
    std::vector<Face> faces;
    std::vector<Pt2> points;
    std::vector<FaceOrder> order;

    // A machine far larger than any shown so far does not keep its share for good.
    void release(size_t faceLimit) {
        if (faces.capacity() <= faceLimit) return;
        *this = RenderScratch();
    }
};

} // namespace

DrawCmds renderMachine(const std::vector<Part>& parts, const RenderOptions& options) {
    const IsoCamera& cam = options.camera;
    const PartIndex byName = indexParts(parts);
    const size_t count = parts.size();
    thread_local RenderScratch scratch;
    std::vector<std::vector<double>>& world = scratch.world;
    std::vector<std::vector<Projection>>& projected = scratch.projected;
    std::vector<ViewBox>& boxes = scratch.boxes;
    world.resize(count);
    projected.resize(count);
    boxes.assign(count, ViewBox{});
    double minDepth = std::numeric_limits<double>::infinity(), maxDepth = -minDepth;
    for (size_t i = 0; i < count; ++i) {
        composePositionsInto(parts[i], byName, world[i]);
        const auto& pos = world[i];
        auto& proj = projected[i];
        proj.resize(pos.size() / 3);
        ViewBox& box = boxes[i];
        const Projector project(cam);
        for (size_t v = 0; v < proj.size(); ++v) {
            proj[v] = project({pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]});
            const Projection& p = proj[v];
            if (!finite(p)) continue;
            minDepth = std::min(minDepth, p.depth);
            maxDepth = std::max(maxDepth, p.depth);
            if (!box.has) {
                box = {true, p.x, p.y, p.x, p.y};
            } else {
                box.minX = std::min(box.minX, p.x);
                box.minY = std::min(box.minY, p.y);
                box.maxX = std::max(box.maxX, p.x);
                box.maxY = std::max(box.maxY, p.y);
            }
        }
    }
    const double span = maxDepth - minDepth > 0 ? maxDepth - minDepth : std::numeric_limits<double>::infinity();
    const double slab = 0.004 * span;
    std::vector<char>& flagged = scratch.flagged;
    flagged.assign(count, 0);
    if (std::isfinite(slab) && slab > 0) {
        for (size_t j = 0; j < count; ++j) {
            if (!boxes[j].has) continue;
            for (size_t k = j + 1; k < count; ++k) {
                if (!boxes[k].has) continue;
                const ViewBox &a = boxes[j], &b = boxes[k];
                if (a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY)
                    flagged[j] = flagged[k] = 1;
            }
        }
    }

    ShadeCache& known = shadeCache(count);
    std::vector<const PartShades*>& shades = scratch.shades;
    shades.resize(count);
    for (size_t i = 0; i < count; ++i)
        shades[i] =
            &shadesOf(known, options.highlight && parts[i].name == *options.highlight ? highlightColor(parts[i].color)
                                                                                      : parts[i].color);

    const V3 view = cam.viewDirection();
    Piece slicePoly, nearSide, farSide;
    size_t triangles = 0;
    for (const Part& p : parts) triangles += p.mesh->triangleCount();
    std::vector<Face>& faces = scratch.faces;
    std::vector<Pt2>& points = scratch.points;
    faces.clear();
    points.clear();
    faces.reserve(triangles);
    points.reserve(3 * triangles);
    Emitter emitter(faces, points);
    const Projector projector(cam);
    for (size_t i = 0; i < count; ++i) {
        const auto& pos = world[i];
        const auto& idx = parts[i].mesh->indices();
        const auto& proj = projected[i];
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            const auto ia = static_cast<size_t>(idx[t]), ib = static_cast<size_t>(idx[t + 1]),
                       ic = static_cast<size_t>(idx[t + 2]);
            const V3 a{pos[3 * ia], pos[3 * ia + 1], pos[3 * ia + 2]};
            const V3 b{pos[3 * ib], pos[3 * ib + 1], pos[3 * ib + 2]};
            const V3 c{pos[3 * ic], pos[3 * ic + 1], pos[3 * ic + 2]};
            const V3 n = (b - a).cross(c - a).normalized();
            if (n.dot(view) > 0) continue;
            const std::string* color = &shades[i]->forLight(n.dot(kLight));
            if (!flagged[i]) {
                emitter.emitTriangle(proj[ia], proj[ib], proj[ic], color);
                continue;
            }
            Piece* poly = &slicePoly;
            Piece* rest = &farSide;
            poly->size = 0;
            poly->push({a, proj[ia].depth, proj[ia].x, proj[ia].y});
            poly->push({b, proj[ib].depth, proj[ib].x, proj[ib].y});
            poly->push({c, proj[ic].depth, proj[ic].x, proj[ic].y});
            double lo = poly->at[0].depth, hi = poly->at[0].depth;
            bool ok = true;
            for (const Tagged& v : *poly) {
                if (!std::isfinite(v.depth)) ok = false;
                lo = std::min(lo, v.depth);
                hi = std::max(hi, v.depth);
            }
            if (!ok) continue;
            const double first = std::floor((lo - minDepth) / slab) + 1;
            const double last = std::ceil((hi - minDepth) / slab) - 1;
            if (hi - lo > 0.08 * span && first <= last && last - first < 400) {
                for (double j = first; j <= last; ++j) {
                    cut(*poly, minDepth + j * slab, projector, nearSide, *rest);
                    emitter.emitPoly(nearSide, color);
                    std::swap(poly, rest);
                    if (poly->size < 3) break;
                }
            }
            emitter.emitPoly(*poly, color);
        }
    }
    // Far to near in the doubles' total order, so a NaN depth sorts first.
    std::vector<FaceOrder>& order = scratch.order;
    order.resize(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) order[f] = {farFirstKey(faces[f].depth), f};
    std::sort(order.begin(), order.end(), [](const FaceOrder& x, const FaceOrder& y) { return x.key < y.key; });
    // Written over the commands of a frame the view has let go, where it keeps them: a polygon's
    // corners and colour then reuse the storage the last frame's polygon had there.
    DrawCmds out = whiteboard::takeReusableDrawCmds();
    const size_t reusable = std::min(out.size(), order.size());
    out.reserve(faces.size() + options.overlay.size() + 2 * options.labels.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const Face& f = faces[order[i].face];
        const Pt2* from = points.data() + f.start;
        if (i >= reusable)
            out.emplace_back(DrawCmd_Polygon{});
        else if (!std::holds_alternative<DrawCmd_Polygon>(out[i]))
            out[i] = DrawCmd_Polygon{};
        auto& poly = std::get<DrawCmd_Polygon>(out[i]);
        // Into a reused polygon of as many corners, corner by corner: a face has a handful, fewer
        // than a call to copy them costs.
        if (poly.pts.size() != f.count) {
            poly.pts.assign(from, from + f.count);
        } else {
            Pt2* const to = poly.pts.data();
            for (uint32_t k = 0; k < f.count; ++k) to[k] = from[k];
        }
        poly.color = *f.color;
        poly.filled = true;
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(order.size()), out.end());
    for (const auto& cmd : options.overlay) out.push_back(cmd);
    labelCmds(out, options.labels, byName, cam);
    scratch.release(size_t{1} << 18);
    return out;
}

std::optional<std::string> partAt(const std::vector<Part>& parts, const IsoCamera& camera, double x, double y) {
    const PartIndex byName = indexParts(parts);
    const Part* best = nullptr;
    const Part* bestSolid = nullptr;
    double bestDepth = std::numeric_limits<double>::infinity(), solidDepth = bestDepth;
    const auto inTriangle = [x, y](Projection a, Projection b, Projection c) {
        const double d1 = (x - b.x) * (a.y - b.y) - (a.x - b.x) * (y - b.y);
        const double d2 = (x - c.x) * (b.y - c.y) - (b.x - c.x) * (y - c.y);
        const double d3 = (x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y);
        const bool neg = d1 < 0 || d2 < 0 || d3 < 0;
        const bool pos = d1 > 0 || d2 > 0 || d3 > 0;
        return !(neg && pos);
    };
    for (const Part& part : parts) {
        const double alpha = readPartColor(part.color).a;
        if (alpha <= 0.02) continue;
        const std::vector<double> pos = composedPositions(part, byName);
        const auto& idx = part.mesh->indices();
        const auto vertex = [&](int32_t i) {
            const auto k = static_cast<size_t>(i) * 3;
            return camera.project({pos[k], pos[k + 1], pos[k + 2]});
        };
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            const Projection a = vertex(idx[t]), b = vertex(idx[t + 1]), c = vertex(idx[t + 2]);
            if (!inTriangle(a, b, c)) continue;
            const double depth = (a.depth + b.depth + c.depth) / 3;
            if (depth < bestDepth) {
                bestDepth = depth;
                best = &part;
            }
            if (alpha >= 0.75 && depth < solidDepth) {
                solidDepth = depth;
                bestSolid = &part;
            }
        }
    }
    if (bestSolid) return bestSolid->name;
    if (best) return best->name;
    return std::nullopt;
}

IsoCamera orbitCamera(const std::vector<Part>& parts, ViewOffset pan, double yaw, double pitch, double height,
                      double width, double zoom) {
    const PartIndex byName = indexParts(parts);
    std::vector<std::vector<double>> world;
    world.reserve(parts.size());
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool any = false;
    for (const Part& p : parts) {
        world.push_back(composedPositions(p, byName));
        const std::vector<double>& pos = world.back();
        for (size_t i = 0; i + 2 < pos.size(); i += 3) {
            if (!any) {
                for (int a = 0; a < 3; ++a) lo[a] = hi[a] = pos[i + static_cast<size_t>(a)];
                any = true;
            }
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], pos[i + static_cast<size_t>(a)]);
                hi[a] = std::max(hi[a], pos[i + static_cast<size_t>(a)]);
            }
        }
    }
    if (!any) return {yaw, pitch, 1, width / 2, height / 2};
    const V3 c{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    // The largest distance is the root of the largest square (the root never reverses an order).
    double r2 = 0;
    for (const std::vector<double>& pos : world)
        for (size_t i = 0; i + 2 < pos.size(); i += 3) {
            const V3 d = V3{pos[i], pos[i + 1], pos[i + 2]} - c;
            r2 = std::max(r2, d.x * d.x + d.y * d.y + d.z * d.z);
        }
    const double r = std::sqrt(r2);
    const double scale = r > 0 ? (std::min(width, height) - 24) / (2 * r) * 1.3 * zoom : 1;
    const Projection p = IsoCamera{yaw, pitch, 1, 0, 0}.project(c);
    return {yaw, pitch, scale, width / 2 - p.x * scale + pan.dx, height / 2 - p.y * scale + pan.dy};
}

} // namespace quirn::machines
