/*
 * Draws a list of drawing commands, given in board units, onto a QPainter, and finds and decodes
 * the pictures they name. paint takes one of three ways: ink, where commands are first baked into
 * runs of points; direct; or through a raster that holds the settled leading commands, so that
 * only the newest paint anew. The last two go through paintCommands, which gives a run of filled
 * polygons to paintFaces to be composed as one layer and the rest to drawCmd, one by one. A
 * picture not decoded yet shows as a placeholder and is asked for through a callback, while
 * FilumImageCache reads files from its own folders only. Colour texts and the face layer are kept
 * per thread between calls.
 */
#include "whiteboard/filum_painter.h"

#include "platform/folders.h"
#include "platform/on_pool.h"
#include "whiteboard/board_text.h"
#include "whiteboard/face_layer.h"
#include "whiteboard/ink_bake.h"
#include "whiteboard/wbc_engine.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QLinearGradient>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtGui/QRegion>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace quirn::whiteboard {

namespace {

// The result is a view into the caller's characters and lives no longer than they do. The casts
// matter: std::isspace is undefined for a negative char.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The whole text, less outer spaces, must read as one number: " 12 " gives 12, while "12px", an
// empty text and "nan" give nothing. Infinity passes, and clampByte brings it into range.
std::optional<double> number(std::string_view s) {
    s = trimmed(s);
    if (s.empty()) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise.
    std::string t(s);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || std::isnan(d)) return std::nullopt;
    return d;
}

// The fraction is cut off, not rounded, before the range is applied: 127.9 gives 127, -3 gives 0
// and 300 gives 255. A NaN must not reach the cast; number() has already turned it away.
int clampByte(double d) {
    return static_cast<int>(std::clamp(std::trunc(d), 0.0, 255.0));
}

// Round caps reach half the pen's width past each end, so dashes look longer than their pattern:
// at width 4, a dash of 10 with a gap of 6 shows as 14 and 2.
QPen linePen(const QColor& color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Dashes walk each contour on its own, so every contour starts with a dash at its start point.
void drawDashedPath(QPainter& p, const QPainterPath& path, const QPen& pen, double on, double off) {
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Qt flattens curves to short straight pieces here, so dash lengths are measured along those
    // pieces.
    for (const QPolygonF& contour : path.toSubpathPolygons()) {
        double total = 0;
        // at[i] is the distance along the contour to its point i, so it never decreases; the
        // lookups below search it by bisection.
        std::vector<double> at{0};
        for (int i = 1; i < contour.size(); ++i) {
            total += QLineF(contour[i - 1], contour[i]).length();
            at.push_back(total);
        }
        // Besides having nothing to dash, such a contour would leave pointAt without a piece to
        // interpolate on: its upper clamp, last - 1, needs two points.
        if (contour.size() < 2 || total <= 0) continue;
        if (total / (on + off) > 100000) { // a stored pattern finer than any screen can show
            p.drawPolyline(contour);
            continue;
        }
        const int last = static_cast<int>(contour.size()) - 1;
        // Index of the first point strictly farther than d, or the point count when d is the whole
        // length. Points repeated at distance d are passed over.
        auto firstAfter = [&](double d) {
            return static_cast<int>(std::upper_bound(at.begin(), at.end(), d) - at.begin());
        };
        // For the contour (0,0), (10,0), (10,10), `at` is 0, 10, 20. At d = 14 the first point
        // after is 2, so i = 1, f = 0.4 and the result is (10,4). At d = 20 the clamp holds i at 1
        // and f = 1 gives the end point.
        auto pointAt = [&](double d) {
            const int i = std::clamp(firstAfter(d) - 1, 0, last - 1);
            const double len = at[i + 1] - at[i];
            const double f = len > 0 ? (d - at[i]) / len : 0;
            return contour[i] + (contour[i + 1] - contour[i]) * f;
        };
        double d = 0;
        bool dash = true;
        while (true) {
            // With on 5, off 3 and a length of 12 the rounds are dash 0 to 5, gap 5 to 8, dash 8
            // to 12. The clamp makes the last round land on the total exactly, which ends the
            // loop. Both lengths must be above zero for d to advance; drawCmd's `curve` checks
            // that.
            const double e = std::clamp(d + (dash ? on : off), 0.0, total);
            if (dash) {
                QPolygonF piece;
                piece << pointAt(d);
                // Points strictly inside the dash go in between its ends, so a dash that spans a
                // corner bends round it instead of cutting across.
                for (int i = firstAfter(d); i <= last && at[i] < e; ++i) piece << contour[i];
                piece << pointAt(e);
                p.drawPolyline(piece);
            }
            dash = !dash;
            if (e >= total) break;
            d = e;
        }
    }
}

// Each coordinate is scaled first and shifted after: x = 2 with sx = 10 and dx = 5 lands at 25. A
// segment with too few numbers for its letter, or an unknown letter, is skipped, and numbers
// beyond those it needs are ignored.
QPainterPath buildPath(const std::vector<PathSeg>& segs, double dx, double dy, double sx, double sy) {
    QPainterPath path;
    auto pt = [&](const PathSeg& s, size_t i) { return QPointF(s.p[i] * sx + dx, s.p[i + 1] * sy + dy); };
    for (const auto& s : segs) {
        if (s.k == "M" && s.p.size() >= 2)
            path.moveTo(pt(s, 0));
        else if (s.k == "L" && s.p.size() >= 2)
            path.lineTo(pt(s, 0));
        else if (s.k == "Q" && s.p.size() >= 4)
            path.quadTo(pt(s, 0), pt(s, 2));
        else if (s.k == "C" && s.p.size() >= 6)
            path.cubicTo(pt(s, 0), pt(s, 2), pt(s, 4));
        else if (s.k == "Z")
            path.closeSubpath();
    }
    return path;
}

} // namespace

namespace {

// Declared ahead so that parseColor can call it; the body follows in the same unnamed namespace.
QColor parseColorText(std::string_view text);

} // namespace

QColor parseColor(std::string_view text) {
    // A scene repeats a handful of colour texts thousands of times a frame (every face of a
    // machine names its shade): remember what each text read as.
    thread_local std::unordered_map<std::string, QColor> known;
    // Reusing one string keeps its capacity, so looking up a known text allocates nothing once the
    // string has grown enough.
    thread_local std::string probe;
    probe.assign(text);
    if (const auto it = known.find(probe); it != known.end()) return it->second;
    const QColor c = parseColorText(text);
    // Texts that keep changing, such as a fading alpha, would grow the map without end, so it
    // starts over at 512 entries. `c` is a copy and outlives the clearing.
    if (known.size() >= 512) known.clear();
    known.emplace(probe, c);
    return c;
}

namespace {

// Reads rgba(r,g,b,a) with alpha from 0 to 1, #RRGGBB and #AARRGGBB, alpha first. A text of any
// other form, including an rgba with other than four parts, comes out as opaque black.
QColor parseColorText(std::string_view text) {
    if (text.starts_with("rgba(")) {
        // Drops the five opening characters and the closing one: "rgba(1,2,3,0.5)" has 15, which
        // leaves the 9 of "1,2,3,0.5". A bare "rgba(" leaves an empty text instead of wrapping the
        // length round.
        std::string_view inner = text.substr(5, text.size() >= 6 ? text.size() - 6 : 0);
        std::vector<std::string_view> parts;
        size_t start = 0;
        // Runs one step past the end so that the last part, which no comma closes, is pushed as
        // well.
        for (size_t i = 0; i <= inner.size(); ++i)
            if (i == inner.size() || inner[i] == ',') {
                parts.push_back(inner.substr(start, i - start));
                start = i + 1;
            }
        if (parts.size() == 4) {
            // A channel that does not read as a number counts as 0, but an unreadable alpha counts
            // as 1, so the colour stays visible.
            const int r = clampByte(number(parts[0]).value_or(0)), g = clampByte(number(parts[1]).value_or(0)),
                      b = clampByte(number(parts[2]).value_or(0));
            const int a = clampByte(number(parts[3]).value_or(1) * 255);
            return QColor(r, g, b, a);
        }
    }
    if ((text.size() == 7 || text.size() == 9) && text.front() == '#') {
        bool ok = false;
        QString hex = QString::fromLatin1(text.data() + 1, static_cast<qsizetype>(text.size() - 1));
        // Six digits carry no alpha, so full alpha goes in front: "#336699" becomes FF336699, the
        // order QRgb uses.
        if (text.size() == 7) hex.prepend(QStringLiteral("FF"));
        const uint v = hex.toUInt(&ok, 16);
        if (ok) return QColor::fromRgba(v);
    }
    return QColor(0, 0, 0, 255);
}

} // namespace

// paint clamps its inset to zero or more, so -1 can match no frame: the emptied cache stays out of
// step until paint fills it and its key again.
void FilumRasterCache::clear() {
    image_ = QImage();
    prefix_.clear();
    inset_ = -1;
}

// Changes near-greys only, those whose channels lie less than 29 apart: light ones when stroked,
// dark ones when filled. (200,190,180) has spread 20 and maximum 200, so a stroke is replaced and
// a fill kept; (60,50,40) is replaced as a fill and kept as a stroke. The alpha carries over.
QColor FilumPainter::forSurface(QColor c, bool filled) const {
    if (!recolourNeutrals) return c;
    const int r = c.red(), g = c.green(), b = c.blue();
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx - mn >= 29) return c;
    if (!filled && mx > 170) {
        QColor out = QColor::fromRgba(kRecolouredStroke);
        out.setAlpha(c.alpha());
        return out;
    }
    if (filled && mx < 70) {
        QColor out = QColor::fromRgba(kRecolouredFill);
        out.setAlpha(c.alpha());
        return out;
    }
    return c;
}

// A NaN inset equals nothing, itself included, so it asks for a repaint each time.
bool FilumPainter::shouldRepaint(const FilumPainter& old) const {
    return commands != old.commands || inked != old.inked || !(leftInset == old.leftInset);
}

void FilumPainter::paint(QPainter& painter, QSizeF size) const {
    if (!commands || commands->empty()) return;
    // NaN would pass through the clamp and spoil every coordinate, so it becomes 0 first. The
    // inner max keeps the upper bound from falling below the lower one, which std::clamp requires.
    const double inset = std::clamp(std::isnan(leftInset) ? 0.0 : leftInset, 0.0, std::max(0.0, size.width()));
    // The board is squeezed into the width right of the inset: a view 900 wide with inset 100 and
    // a board 400 wide gives sx = 2. The two scales are independent, so proportions may change.
    const double sx = (size.width() - inset) / boardWidth, sy = size.height() / boardHeight;
    const DrawCmds& cmds = *commands;

    // This way leaves the raster alone: it neither reads nor refreshes it.
    if (inked) {
        painter.save();
        painter.translate(inset, 0);
        painter.scale(sx, sy);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const auto& item : bakeDrawCommands(cmds)) {
            if (const auto* u = std::get_if<UnbakeableCmd>(&item)) {
                drawCmd(painter, u->cmd);
                continue;
            }
            const auto& run = std::get<BakedRun>(item);
            // A run without a positive width still gets a visible stroke, 1.6 board units wide.
            const double radius = run.width > 0 ? run.width / 2 : 0.8;
            const QColor color = forSurface(parseColor(run.color));
            // The outline callback turns points with radii into a shape to fill; without one, a
            // round pen of twice the radius gives a stroke of the same width.
            if (inkOutline) {
                std::vector<SP> pts;
                pts.reserve(run.points.size());
                for (const auto& p : run.points) pts.push_back(SP{p.x, p.y, radius});
                painter.fillPath(inkOutline(pts), color);
            } else {
                QPolygonF line;
                for (const auto& p : run.points) line << QPointF(p.x, p.y);
                QPen pen(color, radius * 2);
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(line);
            }
        }
        painter.restore();
        return;
    }

    // An inset as wide as the view, or a view without height, gives a scale of zero, for which no
    // raster is built.
    if (!raster || sx <= 0 || sy <= 0) {
        painter.save();
        painter.translate(inset, 0);
        painter.scale(sx, sy);
        paintCommands(painter, cmds, 0);
        painter.restore();
        return;
    }

    // The leading commands that match the cached prefix come from the raster; the rest paints anew.
    FilumRasterCache& rc = *raster;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qsizetype imageCount = images ? images->size() : 0;
    // All that changes the pixels without changing the commands is part of the key. The picture
    // count belongs to it because a raster made before a picture arrived holds its placeholder.
    if (rc.viewSize_ != size || rc.inset_ != inset || rc.boardWidth_ != boardWidth || rc.boardHeight_ != boardHeight ||
        rc.dpr_ != dpr || rc.recolour_ != recolourNeutrals || rc.imageCount_ != imageCount)
        rc.clear();
    size_t reuse = 0;
    // The length test must come first: std::equal reads as many commands from `cmds` as the prefix
    // has. Reuse is all or nothing, so a change in one early command brings it to 0.
    if (!rc.image_.isNull() && rc.prefix_.size() <= cmds.size() &&
        std::equal(rc.prefix_.begin(), rc.prefix_.end(), cmds.begin()))
        reuse = rc.prefix_.size();
    // Everything but the last command is settled in a growing scene: keep it in the raster.
    const size_t keep = cmds.size() - 1;
    // The raster is rebuilt only once more than 32 settled commands lie beyond it, which spares a
    // full-size image per added command. With 10 cached, 43 commands give keep = 42 and no
    // rebuild; 44 give 43 and a rebuild. With nothing to reuse it is built at once. `cmds` is not
    // empty here, so keep cannot wrap.
    if (keep > reuse + 32 || (reuse == 0 && keep > 0)) {
        QImage next(
            QSize(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr))),
            QImage::Format_ARGB32_Premultiplied);
        next.setDevicePixelRatio(dpr);
        next.fill(Qt::transparent);
        {
            // The block ends this painter before the image is moved into the cache.
            QPainter ip(&next);
            // The old raster goes in before the shift and scale, which its pixels already contain.
            // The key has matched, so its size and pixel ratio are those of `next`, and only the
            // commands from `reuse` on need painting.
            if (reuse > 0) ip.drawImage(QPointF(0, 0), rc.image_);
            ip.translate(inset, 0);
            ip.scale(sx, sy);
            DrawCmds slice(cmds.begin(), cmds.begin() + static_cast<std::ptrdiff_t>(keep));
            paintCommands(ip, slice, reuse);
        }
        rc.image_ = std::move(next);
        // Prefix, key and image are replaced together; a prefix that did not describe the image
        // would make the next frame skip commands it lacks.
        rc.prefix_.assign(cmds.begin(), cmds.begin() + static_cast<std::ptrdiff_t>(keep));
        rc.viewSize_ = size;
        rc.inset_ = inset;
        rc.boardWidth_ = boardWidth;
        rc.boardHeight_ = boardHeight;
        rc.dpr_ = dpr;
        rc.recolour_ = recolourNeutrals;
        rc.imageCount_ = imageCount;
        reuse = keep;
    }
    // Drawn without the inset or scale, as the raster spans the whole view.
    if (reuse > 0) painter.drawImage(QPointF(0, 0), rc.image_);
    painter.save();
    painter.translate(inset, 0);
    painter.scale(sx, sy);
    paintCommands(painter, cmds, reuse);
    painter.restore();
}

namespace {

// A filled polygon with three corners or more: what a seamless run of faces is made of (those
// that are not convex are painted apart).
bool isFace(const DrawCmd& cmd) {
    const auto* poly = std::get_if<DrawCmd_Polygon>(&cmd);
    return poly && poly->filled && poly->pts.size() >= 3;
}

// A quick hash of a colour text: its length and three eight-byte words of it (all of a short one).
uint64_t textHash(std::string_view s) {
    // The length is mixed in first. For eight characters or more the three words may overlap: for
    // 9 they start at 0, 0 and 1, for 18 at 0, 5 and 10, so up to 24 nothing is left out. Longer
    // texts may share a hash, which costs colorOf a fresh read but never a wrong colour, since it
    // compares the text.
    uint64_t h = s.size() * 0x9e3779b97f4a7c15ULL;
    if (s.size() < 8) {
        for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    } else {
        uint64_t a, b, c;
        // Copied by memcpy because the characters need not be aligned for an eight-byte read.
        std::memcpy(&a, s.data(), 8);
        std::memcpy(&b, s.data() + s.size() / 2 - 4, 8);
        std::memcpy(&c, s.data() + s.size() - 8, 8);
        h ^= a * 0xc2b2ae3d27d4eb4fULL ^ b * 0x165667b19e3779f9ULL ^ c * 0x27d4eb2f165667c5ULL;
    }
    // Folds the high bits down: multiplication carries differences upward, while the caller keeps
    // only the low seven bits.
    return h ^ (h >> 29) ^ (h >> 47);
}

// An image reports its size in pixels already, so applying the ratio would count it twice. Other
// devices report logical units, rounded up: 101 at a ratio of 1.5 gives 152.
QSize devicePixels(QPaintDevice& device, qreal dpr) {
    if (device.devType() == QInternal::Image) return static_cast<QImage&>(device).size();
    return QSize(static_cast<int>(std::ceil(device.width() * dpr)), static_cast<int>(std::ceil(device.height() * dpr)));
}

} // namespace

// Draws the commands from index `from` on; the painter must already carry the board's shift and
// scale. The hints set here stay on it, so callers save and restore or drop the painter.
void FilumPainter::paintCommands(QPainter& painter, const DrawCmds& cmds, size_t from) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (size_t i = from; i < cmds.size();) {
        if (seamlessFaces && isFace(cmds[i])) {
            // Returns the first command it did not draw. The command at i is a face, so the index
            // moves on by at least one and the loop ends.
            i = paintFaces(painter, cmds, i);
            continue;
        }
        drawCmd(painter, cmds[i++]);
    }
}

size_t FilumPainter::paintFaces(QPainter& painter, const DrawCmds& cmds, size_t from) const {
    QPaintDevice* device = painter.device();
    // The layer is laid over the device pixel for pixel; a clip or a turned view takes QPainter.
    const QTransform world = painter.combinedTransform();
    // QTransform orders its types by complexity, so anything above TxScale turns, shears or
    // projects. The run is still consumed whole, and the returned index means the same on both
    // ways.
    if (!device || painter.hasClipping() || world.type() > QTransform::TxScale) {
        size_t i = from;
        for (; i < cmds.size() && isFace(cmds[i]); ++i) drawCmd(painter, cmds[i]);
        return i;
    }
    const qreal dpr = device->devicePixelRatioF();
    const QRect pixels(QPoint(0, 0), devicePixels(*device, dpr));
    // The transform holds the device's pixel ratio already; at most a scale and a shift, worked
    // out as QTransform::map does it.
    const double m11 = world.m11(), m22 = world.m22(), dx = world.dx(), dy = world.dy();
    // The image the painter's engine draws into (the device itself, or the backing store of the
    // window a widget is painted in) takes the faces where they fall, without a layer the size of
    // the run or QPainter's blit of it: where the device sits a whole number of pixels into it,
    // held to one rectangle at most.
    QImage* target = nullptr;
    QPoint shift;
    QRect clip;
    // composeOnto lays faces source-over at full strength and knows nothing of the painter's
    // state, so another composition mode or an opacity below 1 has to go through drawImage.
    if (QPaintEngine* engine = painter.paintEngine();
        engine && engine->type() == QPaintEngine::Raster &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1) {
        QPaintDevice* const pixelsOf = engine->paintDevice();
        const QTransform full = painter.deviceTransform();
        // What the full device transform adds to the painter's own is the device's place in the
        // target: 50 against 10 puts it 40 pixels in. A fraction here would fall between pixels
        // and rules the direct way out; the limit of a million keeps the casts to int in range.
        const double sx = full.dx() - dx, sy = full.dy() - dy;
        const QRegion system = engine->systemClip();
        if (pixelsOf && pixelsOf->devType() == QInternal::Image &&
            FaceLayer::canLayOnto(static_cast<QImage&>(*pixelsOf)) && full.type() <= QTransform::TxScale &&
            full.m11() == m11 && full.m22() == m22 && sx == std::floor(sx) && sy == std::floor(sy) &&
            std::fabs(sx) < 1e6 && std::fabs(sy) < 1e6 && system.rectCount() <= 1) {
            target = static_cast<QImage*>(pixelsOf);
            shift = QPoint(static_cast<int>(sx), static_cast<int>(sy));
            // An empty system region is taken as no clip at all, which opens the whole target.
            clip = system.isEmpty() ? target->rect() : system.boundingRect();
        }
    }
    // Kept per thread so that its buffers last from run to run; it is cleared on entry and again
    // after each flush.
    thread_local FaceLayer layer;
    layer.clear();
    // The box starts inside out, so minX <= maxX holds only after a face with usable corners has
    // joined.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    const auto flush = [&] {
        const bool any = layer.faceCount() > 0 && minX <= maxX;
        // Corners are held to a million before the cast to int, which could not hold larger ones.
        // Columns 10.2 to 19.5 become 9 to 21, both included, and are then cut to the device.
        if (any) {
            // A pixel beyond the corners' box by one takes nothing; the box is held to the device.
            const QRect area = QRect(QPoint(static_cast<int>(std::floor(std::max(minX, -1e6))) - 1,
                                            static_cast<int>(std::floor(std::max(minY, -1e6))) - 1),
                                     QPoint(static_cast<int>(std::ceil(std::min(maxX, 1e6))) + 1,
                                            static_cast<int>(std::ceil(std::min(maxY, 1e6))) + 1))
                                   .intersected(pixels);
            if (target && !area.isEmpty()) {
                layer.composeOnto(*target, area, shift, clip);
            } else if (!area.isEmpty()) {
                const QImage& image = layer.compose(area);
                painter.save();
                // The layer is in device pixels, so the world transform has to go. The painter
                // still applies the device's ratio, hence the division: x = 30 at 1.5 is drawn at
                // 20 and lands on 30 again. The source rectangle is needed because the image may
                // be larger than the area.
                painter.resetTransform();
                painter.drawImage(QRectF(area.x() / dpr, area.y() / dpr, area.width() / dpr, area.height() / dpr),
                                  image, QRectF(0, 0, area.width(), area.height()));
                painter.restore();
            }
        }
        layer.clear();
        minX = minY = INFINITY;
        maxX = maxY = -INFINITY;
    };
    // A scene names a handful of colours thousands of times, mostly changing from face to face:
    // each text is read once per paint, found again by a hash of its characters.
    struct Known {
        // Points into the command's own string, which stays put while this call runs; the table is
        // local and goes before it.
        std::string_view text;
        QRgb color = 0;
        bool used = false;
    };
    std::array<Known, 128> known{};
    const auto colorOf = [&](const std::string& text) {
        // Each text has just one slot, and a text that falls on a taken one replaces it. `used`
        // tells a fresh slot from one that holds an empty text.
        Known& k = known[textHash(text) % known.size()];
        if (!k.used || k.text != text) {
            k.text = text;
            k.color = forSurface(parseColor(text), true).rgba();
            k.used = true;
        }
        return k.color;
    };
    // The run is read once: it ends at the first command that is not a face.
    size_t i = from;
    for (; i < cmds.size() && isFace(cmds[i]); ++i) {
        const auto& poly = std::get<DrawCmd_Polygon>(cmds[i]);
        const std::span<QPointF> corners = layer.addFace(poly.pts.size(), colorOf(poly.color));
        // The face's box beside the run's, taken in only once the face is known to join it. A NaN
        // leaves it as it was (the comparisons fail); an infinite corner only stretches the run's
        // box, which is held to the device, and the layer shows nothing of its face.
        double fMinX = INFINITY, fMinY = INFINITY, fMaxX = -INFINITY, fMaxY = -INFINITY;
        for (size_t k = 0; k < corners.size(); ++k) {
            // The corners go to device pixels here because the layer works in those and applies no
            // transform.
            const QPointF p(m11 * poly.pts[k].x + dx, m22 * poly.pts[k].y + dy);
            corners[k] = p;
            fMinX = std::min(fMinX, p.x());
            fMaxX = std::max(fMaxX, p.x());
            fMinY = std::min(fMinY, p.y());
            fMaxY = std::max(fMaxY, p.y());
        }
        // A face that is not convex ends the run: the faces before it go first, it paints alone,
        // and a new run starts after it.
        if (!FaceLayer::isConvex(corners)) {
            // It has to go before the flush, or the layer would compose it and drawCmd would then
            // paint it a second time. Its box has not joined the run's yet, so nothing else needs
            // undoing.
            layer.dropLastFace();
            flush();
            drawCmd(painter, cmds[i]);
            continue;
        }
        minX = std::min(minX, fMinX);
        maxX = std::max(maxX, fMaxX);
        minY = std::min(minY, fMinY);
        maxY = std::max(maxY, fMaxY);
    }
    flush();
    return i;
}

// Pen and brush are left as set, and each kind of command sets those it needs. Clips are always
// undone: one left behind would cut later commands and make paintFaces give up its layer.
void FilumPainter::drawCmd(QPainter& p, const DrawCmd& cmd) const {
    auto shape = [&](const std::string& color, bool filled, double width) {
        const QColor c = forSurface(parseColor(color), filled);
        // A fill has no pen, so its shape does not grow by half a line's width.
        if (filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
        } else {
            QPen pen(c, width);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
        }
    };
    auto curve = [&](const QPainterPath& path, const std::string& color, double sw, double on, double off) {
        const QPen pen = linePen(forSurface(parseColor(color)), sw);
        // Both lengths must be positive: drawDashedPath divides by their sum and steps by each in
        // turn.
        if (on > 0 && off > 0) {
            drawDashedPath(p, path, pen, on, off);
        } else {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    };
    auto text = [&](const std::string& t, double x, double y, const std::string& color, const std::string& font,
                    double size, double maxW, double prog, int weight, bool italic, const std::string& align) {
        BoardTextStyle style;
        style.family = QString::fromStdString(font);
        style.size = size;
        style.weight = weight;
        style.italic = italic;
        style.color = forSurface(parseColor(color));
        style.markup = true;
        // The text is laid out whole whatever `prog` is, so lines do not break anew as it appears.
        // Only the clip grows, from the left: a layout 200 wide at 0.25 shows its first 50 units.
        const BoardTextLayout layout(QString::fromStdString(t), style, maxW, boardTextAlign(align));
        const bool clip = prog < 1;
        if (clip) {
            p.save();
            p.setClipRect(QRectF(x, y, layout.size().width() * std::clamp(prog, 0.0, 1.0), layout.size().height()),
                          Qt::IntersectClip);
        }
        layout.draw(p, QPointF(x, y));
        if (clip) p.restore();
    };

    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, DrawCmd_Circle>) {
                shape(c.color, c.filled, c.sw);
                p.drawEllipse(QPointF(c.x, c.y), c.r, c.r);
            } else if constexpr (std::is_same_v<T, DrawCmd_Rect>) {
                shape(c.color, c.filled, c.sw);
                p.drawRect(QRectF(c.x, c.y, c.w, c.h));
            } else if constexpr (std::is_same_v<T, DrawCmd_Line>) {
                QPainterPath path(QPointF(c.x1, c.y1));
                path.lineTo(c.x2, c.y2);
                curve(path, c.color, c.sw, c.on, c.off);
            } else if constexpr (std::is_same_v<T, DrawCmd_QuadBezier>) {
                QPainterPath path(QPointF(c.x0, c.y0));
                path.quadTo(c.x1, c.y1, c.x2, c.y2);
                curve(path, c.color, c.sw, c.on, c.off);
            } else if constexpr (std::is_same_v<T, DrawCmd_CubicBezier>) {
                QPainterPath path(QPointF(c.x0, c.y0));
                path.cubicTo(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3);
                curve(path, c.color, c.sw, c.on, c.off);
            } else if constexpr (std::is_same_v<T, DrawCmd_Polygon>) {
                if (c.pts.empty()) return;
                // One or two corners make a point or a line, which paintFaces leaves out of its
                // runs as well.
                if (c.pts.size() < 3) {
                    QPainterPath path(QPointF(c.pts[0].x, c.pts[0].y));
                    for (size_t i = 1; i < c.pts.size(); ++i) path.lineTo(c.pts[i].x, c.pts[i].y);
                    path.closeSubpath();
                    shape(c.color, c.filled, 1);
                    p.drawPath(path);
                    return;
                }
                // The corners straight to the painter: the closed polygon fills and strokes as
                // its path would (odd-even), without building one per face.
                thread_local std::vector<QPointF> corners;
                corners.clear();
                for (const Pt2& pt : c.pts) corners.emplace_back(pt.x, pt.y);
                shape(c.color, c.filled, 1);
                p.drawPolygon(corners.data(), static_cast<int>(corners.size()), Qt::OddEvenFill);
            } else if constexpr (std::is_same_v<T, DrawCmd_FilledPath>) {
                p.fillPath(buildPath(c.segs, c.x, c.y, 1, 1), forSurface(parseColor(c.color)));
            } else if constexpr (std::is_same_v<T, DrawCmd_GradientPath>) {
                // A stored path without stops has no colours: it paints nothing.
                if (c.grad.stops.empty()) return;
                QGradientStops stops;
                // Offsets are held to the 0 to 1 that QGradient accepts and then sorted, as
                // setStops expects ascending ones; equal offsets keep their stored order. These
                // colours do not pass through forSurface.
                for (const auto& s : c.grad.stops) stops.push_back({std::clamp(s.o, 0.0, 1.0), parseColor(s.c)});
                std::stable_sort(stops.begin(), stops.end(),
                                 [](const QGradientStop& a, const QGradientStop& b) { return a.first < b.first; });
                const QPainterPath path = buildPath(c.segs, c.x, c.y, c.sx, c.sy);
                if (c.grad.k == "radial") {
                    // The radius is the horizontal distance alone, at least 1: x1 = 100 and x2 =
                    // 40 give 60, and y2 plays no part. Gradient points are used as stored,
                    // without the shift and scale the path gets.
                    QRadialGradient g(QPointF(c.grad.x1, c.grad.y1), std::max(1.0, std::abs(c.grad.x2 - c.grad.x1)));
                    g.setStops(stops);
                    p.fillPath(path, g);
                } else {
                    QLinearGradient g(QPointF(c.grad.x1, c.grad.y1), QPointF(c.grad.x2, c.grad.y2));
                    g.setStops(stops);
                    p.fillPath(path, g);
                }
            } else if constexpr (std::is_same_v<T, DrawCmd_SimpleText>) {
                text(c.text, c.x, c.y, c.color, {}, c.size, 0, 1, 400, false, "left");
            } else if constexpr (std::is_same_v<T, DrawCmd_NativeText>) {
                text(c.text, c.x, c.y, c.color, c.font, c.size, c.maxW, c.prog, c.weight, c.italic, c.align);
            } else if constexpr (std::is_same_v<T, DrawCmd_Image>) {
                const QString path = QString::fromStdString(c.path);
                const QImage* img = nullptr;
                if (images) {
                    auto it = images->constFind(path);
                    if (it != images->constEnd()) img = &*it;
                }
                if (!img) {
                    // Asked again at each paint that reaches this command until the picture is in
                    // `images`, so the callback must bear repeats; FilumImageCache::load returns
                    // at once for a path it is loading or holds.
                    if (!path.isEmpty() && onNeedImage && isSafeBoardPicturePath(path)) onNeedImage(path);
                    p.fillRect(QRectF(c.x, c.y, c.w, c.h), QColor::fromRgba(kPicturePlaceholder));
                    return;
                }
                const double prog = std::clamp(c.prog, 0.0, 1.0);
                p.save();
                // The picture is uncovered from the top at its full size: at 0.5, a height of 80
                // shows its upper 40 units.
                p.setClipRect(QRectF(c.x, c.y, c.w, prog * c.h), Qt::IntersectClip);
                p.drawImage(QRectF(c.x, c.y, c.w, c.h), *img);
                p.restore();
            } else if constexpr (std::is_same_v<T, DrawCmd_HatchRect>) {
                // Written this way round so that a NaN stops here too.
                if (!(c.prog > 0)) return;
                QColor col = forSurface(parseColor(c.color));
                // Replaces whatever alpha the colour text gave.
                col.setAlpha(180);
                QPen pen(col, 1.5);
                pen.setCapStyle(Qt::FlatCap);
                p.save();
                p.setPen(pen);
                p.setClipRect(QRectF(c.x, c.y, std::clamp(c.prog, 0.0, 1.0) * c.w, c.h), Qt::IntersectClip);
                // A board never holds enough hatch lines to matter, but a huge stored rect could.
                const double span = 3 * c.w + 2 * c.h;
                // Lines run down to the right at 45 degrees, every 8 units, starting far enough
                // left to cover the lower corner. For w = 80 and h = 40, t goes from -120 to 200:
                // a span of 320 and 41 lines, cut by the clip. At 100000 steps or more, or for a
                // NaN size, no line is drawn.
                if (span / 8 < 100000)
                    for (double t = -(c.w + c.h); t <= 2 * c.w + c.h; t += 8)
                        p.drawLine(QPointF(c.x + t, c.y), QPointF(c.x + t + c.h, c.y + c.h));
                p.restore();
            }
        },
        cmd);
}

// Judges the text alone and never looks at the disk: the path must be relative, with forward
// slashes, and without a drive letter, a home mark or a null character. resolveBoardPicture checks
// where it really leads.
bool isSafeBoardPicturePath(const QString& path) {
    if (path.isEmpty() || path.contains(QLatin1Char('\\')) || path.contains(QChar(0))) return false;
    if (QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('~')) ||
        (path.size() >= 2 && path[1] == QLatin1Char(':')))
        return false;
    // Only a whole part counts: "a/../b.png" is refused, "a..b.png" is not.
    for (const QString& part : path.split(QLatin1Char('/')))
        if (part == QLatin1String("..")) return false;
    return true;
}

// Folders are tried in order and the first that holds the file wins.
std::optional<QString> resolveBoardPicture(const QString& path, const QStringList& folders) {
    if (!isSafeBoardPicturePath(path)) return std::nullopt;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        // canonicalFilePath follows links and is empty for a path that does not exist, so a
        // missing folder is passed over.
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty()) continue;
        // Both paths are canonical by now, so comparing their beginnings is meaningful. The slash
        // after the root matters: without it "/pics-old/a.png" would count as inside "/pics".
        const QString full = QFileInfo(root + QLatin1Char('/') + path).canonicalFilePath();
        // A link inside the folder that points out of it is refused as well.
        if (!full.isEmpty() && full.startsWith(root + QLatin1Char('/')) && QFileInfo(full).isFile()) return full;
    }
    return std::nullopt;
}

FilumImageCache::FilumImageCache(QStringList folders) : folders_(std::move(folders)) {}

FilumImageCache::FilumImageCache() {
    // Comes first, so an asset wins over a file of the same path in the support folder.
    folders_ << whiteboardAssetsDir();
    try {
        folders_ << resolveSupportDir();
    } catch (const std::exception&) {
        // Without a support folder pictures come from the assets alone.
    }
}

// The path is taken by value because a reference could dangle once the coroutine suspends. The
// cache itself must outlive the wait, as its members are used after it. onLoaded runs only when
// this call decoded a picture, not for one already held or loading.
QCoro::Task<void> FilumImageCache::load(QString path, std::function<void()> onLoaded) {
    if (decoded_.contains(path) || loading_.contains(path)) co_return;
    const auto full = resolveBoardPicture(path, folders_);
    if (!full) co_return; // outside the app's folders: never read, the placeholder stays
    // Marked before the wait, so a second request made during decoding returns at the first check.
    loading_.insert(path);
    ++reads_;
    const QString file = *full;
    auto decode = [file]() -> QImage {
        QImageReader reader(file);
        return reader.read(); // the first frame
    };
    const QImage image = co_await onPool(std::move(decode));
    if (!image.isNull()) {
        // Stored before the listener runs, so that it already finds the picture. An image that
        // failed to decode is not stored, and a later request reads the file again.
        decoded_.insert(path, image);
        try {
            if (onLoaded) onLoaded();
        } catch (...) {
            // A failing listener must not keep the path marked as loading.
        }
    }
    loading_.remove(path);
}

} // namespace quirn::whiteboard
