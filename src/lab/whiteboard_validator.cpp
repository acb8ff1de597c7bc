/*
 * Turns one frame of draw commands into a ValidationReport. Each command passes through badValue
 * first; only one with no fault there goes on to bounds, whose box feeds the off-canvas test and,
 * for text, the pairwise overlap test. The boxes together then decide whether the frame shows
 * anything at all. The report counts its own issues and writes itself as JSON. The one state kept
 * between calls is the cache of text sizes inside measuredText.
 */
#include "lab/whiteboard_validator.h"

#include "whiteboard/board_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <tuple>

namespace quirn::lab {

using namespace quirn::whiteboard;
using nlohmann::ordered_json;

namespace {

// Merges several lambdas into one visitor for std::visit. The visitors below have no catch-all, so
// a new kind of DrawCmd does not compile until drawCmdKindName, badValue and bounds each handle
// it.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// True when no value is NaN or an infinity; one bad value in the list is enough to fail it.
bool finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A negative width or height means the shape runs left or up from its origin, so the origin moves
// and the size turns positive: x 100 with w -30 gives left 70 and right 100. Without this the box
// would have a negative width and fail the overlap and visibility tests.
BoardRect normRect(double x, double y, double w, double h) {
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    return {x, y, x + w, y + h};
}

// Smallest box around the points. It reads pts[0] to start from, so the span must not be empty;
// callers with lists of varying length check that first.
BoardRect fromPts(std::span<const Pt2> pts) {
    BoardRect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const Pt2& p : pts) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

// Reads each segment's numbers as x, y pairs, scaled first and then shifted: 10 with scale 2 and
// offset 5 lands at 25. A leftover odd number at the end of a segment is ignored. Gives nothing
// when there is no pair at all, which keeps fromPts from reading an empty list.
std::optional<BoardRect> segBounds(const std::vector<PathSeg>& segs, double x, double y, double sx, double sy) {
    std::vector<Pt2> pts;
    for (const PathSeg& seg : segs)
        for (size_t i = 0; i + 1 < seg.p.size(); i += 2) pts.push_back({seg.p[i] * sx + x, seg.p[i + 1] * sy + y});
    if (pts.empty()) return std::nullopt;
    return fromPts(pts);
}

// Laying text out is the validator's whole cost, and the lab validates the same texts again at
// every scrub step: measured sizes are kept (UI thread only), and dropped when there are many.
struct TextKey {
    std::string text, family;
    double size, maxW;
    int weight;
    bool italic;
    // Ordering for the map. A field that affects the layout must be compared here, or two
    // different texts would share one measured size.
    bool operator<(const TextKey& o) const {
        return std::tie(text, family, size, maxW, weight, italic) <
               std::tie(o.text, o.family, o.size, o.maxW, o.weight, o.italic);
    }
};

// Lays the text out once per distinct key and answers from the cache afterwards. The map is a
// plain static without a lock, so calls have to stay on one thread.
QSizeF measuredText(const TextKey& key) {
    static std::map<TextKey, QSizeF> cache;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    BoardTextStyle style;
    style.family = QString::fromStdString(key.family);
    style.size = key.size;
    style.weight = key.weight;
    style.italic = key.italic;
    const BoardTextLayout layout(QString::fromStdString(key.text), style, key.maxW, BoardTextAlign::Left);
    // The whole cache goes at 4096 entries rather than the oldest ones. It happens before the
    // insert, so the size just measured is kept.
    if (cache.size() >= 4096) cache.clear();
    cache.emplace(key, layout.size());
    return layout.size();
}

BoardRect textBounds(double x, double y, const std::string& text, double size, const std::string& family, int weight,
                     bool italic, double maxW) {
    // Widths of zero and below become the same key, so they share one cache entry and reach the
    // layout as 0.
    const QSizeF s = measuredText({text, family, size, maxW > 0 ? maxW : 0, weight, italic});
    return {x, y, x + s.width(), y + s.height()};
}

// As in the other checks here, no value means no fault, and a value is the text that goes into the
// message.
std::optional<QString> colorBad(const std::string& color) {
    if (WhiteboardValidator::colorParses(color)) return std::nullopt;
    return QStringLiteral("unparseable colour \"%1\"").arg(QString::fromStdString(color));
}

std::optional<QString> segsBad(const std::vector<PathSeg>& segs) {
    for (const PathSeg& seg : segs)
        for (double v : seg.p)
            if (!std::isfinite(v)) return QStringLiteral("non-finite path point");
    return std::nullopt;
}

// Reports the first fault found: the number of stops, then each stop's offset and colour, then the
// end points. A gradient with one stop gives "gradient needs ≥2 stops (has 1)" and its colour is
// not looked at.
std::optional<QString> gradBad(const GradDto& grad) {
    if (grad.stops.size() < 2) return QStringLiteral("gradient needs ≥2 stops (has %1)").arg(grad.stops.size());
    for (const GradStop& stop : grad.stops) {
        if (!std::isfinite(stop.o)) return QStringLiteral("non-finite gradient stop offset");
        if (!WhiteboardValidator::colorParses(stop.c))
            return QStringLiteral("unparseable gradient colour \"%1\"").arg(QString::fromStdString(stop.c));
    }
    if (!finite({grad.x1, grad.y1, grad.x2, grad.y2})) return QStringLiteral("non-finite gradient geometry");
    return std::nullopt;
}

const QString kNonFinite = QStringLiteral("non-finite coordinate");

// Coordinates win over colour, so a command with both faults is reported once, for its
// coordinates.
std::optional<QString> coordsThenColour(bool coordsFinite, const std::string& color) {
    if (!coordsFinite) return kNonFinite;
    return colorBad(color);
}

bool isText(const DrawCmd& cmd) {
    return std::holds_alternative<DrawCmd_SimpleText>(cmd) || std::holds_alternative<DrawCmd_NativeText>(cmd);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A plain decimal number with optional sign, fraction and exponent, as a number reader takes it.
bool readsAsNumber(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // An empty or blank piece, such as the middle one of "1,,2", ends here.
    if (text.empty()) return false;
    // strtod needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    std::strtod(copy.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12px" leaves "px" unread and is
    // refused.
    if (end != copy.c_str() + copy.size()) return false;
    // strtod also reads hexadecimal, "inf" and "nan": a colour channel is none of those.
    return copy.find_first_of("xXnNiI") == std::string::npos;
}

} // namespace

// These names are also the keys of byKind and the kind values in toJson, so renaming one changes
// the exported report.
const char* issueKindName(IssueKind kind) {
    switch (kind) {
    case IssueKind::offCanvas:
        return "offCanvas";
    case IssueKind::overlap:
        return "overlap";
    case IssueKind::empty:
        return "empty";
    case IssueKind::badValue:
        return "badValue";
    }
    // Reached only by a value outside the enum; the switch has no default, which lets a compiler
    // warn about a kind that was forgotten.
    return "badValue";
}

const char* drawCmdKindName(const DrawCmd& cmd) {
    return std::visit(Overloaded{
                          [](const DrawCmd_HatchRect&) { return "HatchRect"; },
                          [](const DrawCmd_Image&) { return "Image"; },
                          [](const DrawCmd_GradientPath&) { return "GradientPath"; },
                          [](const DrawCmd_FilledPath&) { return "FilledPath"; },
                          [](const DrawCmd_Polygon&) { return "Polygon"; },
                          [](const DrawCmd_SimpleText&) { return "Text"; },
                          [](const DrawCmd_NativeText&) { return "Text"; },
                          [](const DrawCmd_QuadBezier&) { return "QuadBezier"; },
                          [](const DrawCmd_CubicBezier&) { return "CubicBezier"; },
                          [](const DrawCmd_Line&) { return "Line"; },
                          [](const DrawCmd_Rect&) { return "Rect"; },
                          [](const DrawCmd_Circle&) { return "Circle"; },
                      },
                      cmd);
}

// Accepts two forms: "rgba(" with exactly four numbers and ")", or "#" with six or eight
// hexadecimal digits. Named colours and the short "#abc" are refused.
bool WhiteboardValidator::colorParses(std::string_view text) {
    if (text.starts_with("rgba(") && text.ends_with(")")) {
        // The 6 is the five characters of "rgba(" plus the closing bracket: "rgba(0,0,0,1)" has 13
        // characters, which leaves the 7 of "0,0,0,1".
        std::string_view inner = text.substr(5, text.size() - 6);
        int pieces = 0;
        for (;;) {
            const size_t comma = inner.find(',');
            // On the last piece comma is npos, and substr then takes all that is left.
            if (!readsAsNumber(inner.substr(0, comma))) return false;
            ++pieces;
            // Has to come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed
            // and the loop would not end.
            if (comma == std::string_view::npos) break;
            inner.remove_prefix(comma + 1);
        }
        return pieces == 4;
    }
    // Exactly six or eight hexadecimal digits: a sign or a blank would read as a number to an
    // integer parser yet paint as black.
    if (!text.starts_with('#') || (text.size() != 7 && text.size() != 9)) return false;
    return std::all_of(text.begin() + 1, text.end(), isHexDigit);
}

// Gives the first fault of the command, or nothing. It has to run before bounds, since a NaN
// coordinate makes the min and max comparisons there meaningless.
std::optional<QString> WhiteboardValidator::badValue(const DrawCmd& cmd) {
    return std::visit(
        Overloaded{
            [](const DrawCmd_Rect& c) {
                return coordsThenColour(finite({c.x, c.y, c.w, c.h}), c.color);
            },
            [](const DrawCmd_HatchRect& c) {
                return coordsThenColour(finite({c.x, c.y, c.w, c.h}), c.color);
            },
            [](const DrawCmd_Image& c) -> std::optional<QString> {
                // An image has no colour to check, only its placement.
                if (!finite({c.x, c.y, c.w, c.h})) return kNonFinite;
                return std::nullopt;
            },
            [](const DrawCmd_Circle& c) {
                return coordsThenColour(finite({c.x, c.y, c.r}), c.color);
            },
            [](const DrawCmd_Line& c) {
                return coordsThenColour(finite({c.x1, c.y1, c.x2, c.y2}), c.color);
            },
            [](const DrawCmd_QuadBezier& c) {
                return coordsThenColour(finite({c.x0, c.y0, c.x1, c.y1, c.x2, c.y2}), c.color);
            },
            [](const DrawCmd_CubicBezier& c) {
                return coordsThenColour(finite({c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3}), c.color);
            },
            [](const DrawCmd_SimpleText& c) {
                return coordsThenColour(finite({c.x, c.y, c.size}), c.color);
            },
            [](const DrawCmd_NativeText& c) {
                return coordsThenColour(finite({c.x, c.y, c.size, c.maxW}), c.color);
            },
            [](const DrawCmd_Polygon& c) -> std::optional<QString> {
                // A polygon without points passes this loop and is judged by its colour alone;
                // bounds then gives no box for it.
                for (const Pt2& p : c.pts)
                    if (!finite({p.x, p.y})) return QStringLiteral("non-finite polygon point");
                return colorBad(c.color);
            },
            [](const DrawCmd_FilledPath& c) -> std::optional<QString> {
                if (!finite({c.x, c.y})) return kNonFinite;
                if (auto bad = segsBad(c.segs)) return bad;
                return colorBad(c.color);
            },
            [](const DrawCmd_GradientPath& c) -> std::optional<QString> {
                if (!finite({c.x, c.y})) return kNonFinite;
                if (auto bad = segsBad(c.segs)) return bad;
                return gradBad(c.grad);
            },
        },
        cmd);
}

// The box a command covers in board units, or nothing when it has no points. Stroke widths are not
// added.
std::optional<BoardRect> WhiteboardValidator::bounds(const DrawCmd& cmd) {
    return std::visit(
        Overloaded{
            [](const DrawCmd_Rect& c) -> std::optional<BoardRect> { return normRect(c.x, c.y, c.w, c.h); },
            [](const DrawCmd_HatchRect& c) -> std::optional<BoardRect> { return normRect(c.x, c.y, c.w, c.h); },
            [](const DrawCmd_Image& c) -> std::optional<BoardRect> { return normRect(c.x, c.y, c.w, c.h); },
            [](const DrawCmd_Circle& c) -> std::optional<BoardRect> {
                return BoardRect{c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r};
            },
            [](const DrawCmd_Line& c) -> std::optional<BoardRect> {
                const Pt2 pts[] = {{c.x1, c.y1}, {c.x2, c.y2}};
                return fromPts(pts);
            },
            [](const DrawCmd_QuadBezier& c) -> std::optional<BoardRect> {
                // The control point is included. A Bézier curve stays within the hull of its
                // points, so the box surely holds the curve but can be larger than what is drawn.
                const Pt2 pts[] = {{c.x0, c.y0}, {c.x1, c.y1}, {c.x2, c.y2}};
                return fromPts(pts);
            },
            [](const DrawCmd_CubicBezier& c) -> std::optional<BoardRect> {
                const Pt2 pts[] = {{c.x0, c.y0}, {c.x1, c.y1}, {c.x2, c.y2}, {c.x3, c.y3}};
                return fromPts(pts);
            },
            [](const DrawCmd_Polygon& c) -> std::optional<BoardRect> {
                if (c.pts.empty()) return std::nullopt;
                return fromPts(c.pts);
            },
            [](const DrawCmd_FilledPath& c) { return segBounds(c.segs, c.x, c.y, 1, 1); },
            [](const DrawCmd_GradientPath& c) { return segBounds(c.segs, c.x, c.y, c.sx, c.sy); },
            [](const DrawCmd_SimpleText& c) -> std::optional<BoardRect> {
                // Simple text is measured upright at weight 400 with a width of 0.
                return textBounds(c.x, c.y, c.text, c.size, std::string(), 400, false, 0);
            },
            [](const DrawCmd_NativeText& c) -> std::optional<BoardRect> {
                // Only the round weights 100, 200 up to 900 are taken as they are; 450 or 0 is
                // measured as 400.
                const bool standard = c.weight >= 100 && c.weight <= 900 && c.weight % 100 == 0;
                return textBounds(c.x, c.y, c.text, c.size, c.font, standard ? c.weight : 400, c.italic, c.maxW);
            },
        },
        cmd);
}

// Names each side that sticks out by more than the tolerance. Left and top give the edge's
// position, right and bottom the excess: on the default board of 1024 a right edge at 1030 reads
// "right 6px over", while 1024.8 is within the tolerance of 1 and passes.
std::optional<QString> WhiteboardValidator::offCanvas(const BoardRect& r) const {
    QStringList parts;
    if (r.left < -tolerance) parts << QStringLiteral("left %1").arg(std::lround(r.left));
    if (r.top < -tolerance) parts << QStringLiteral("top %1").arg(std::lround(r.top));
    if (r.right > boardWidth + tolerance)
        parts << QStringLiteral("right %1px over").arg(std::lround(r.right - boardWidth));
    if (r.bottom > boardHeight + tolerance)
        parts << QStringLiteral("bottom %1px over").arg(std::lround(r.bottom - boardHeight));
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(", "));
}

// Issues come in a fixed order: those of single commands in frame order, then the overlaps, then
// the one for a frame that shows nothing. An empty frame returns early with that single error and
// a cmdCount of 0.
ValidationReport WhiteboardValidator::validate(const DrawCmds& frame) const {
    ValidationReport report;
    if (frame.empty()) {
        report.issues.push_back(
            {IssueKind::empty, IssueSeverity::error, QStringLiteral("Frame has no draw commands."), {}, {}});
        return report;
    }
    // The index is the command's place in the frame. It is stored because skipped commands make
    // positions in these lists differ from it, and messages quote the frame's number.
    struct Boxed {
        size_t index;
        BoardRect rect;
    };
    std::vector<Boxed> boxes, texts;
    bool anyBadValue = false;
    for (size_t i = 0; i < frame.size(); ++i) {
        const DrawCmd& cmd = frame[i];
        const char* kind = drawCmdKindName(cmd);
        if (const std::optional<QString> fault = badValue(cmd)) {
            anyBadValue = true;
            report.issues.push_back({IssueKind::badValue,
                                     IssueSeverity::error,
                                     QStringLiteral("#%1 %2: %3").arg(i).arg(QLatin1String(kind), *fault),
                                     {},
                                     {}});
            // A faulty command gets no box, so it takes no part in the later tests and adds just
            // this one issue.
            continue;
        }
        const std::optional<BoardRect> r = bounds(cmd);
        if (!r) continue;
        boxes.push_back({i, *r});
        if (isText(cmd)) texts.push_back({i, *r});
        if (const std::optional<QString> off = offCanvas(*r))
            report.issues.push_back(
                {IssueKind::offCanvas,
                 IssueSeverity::warning,
                 QStringLiteral("#%1 %2 extends off-canvas (%3).").arg(i).arg(QLatin1String(kind), *off),
                 *r,
                 {}});
    }
    // b starts after a, so each pair is tested once and no text is compared with itself.
    for (size_t a = 0; a < texts.size(); ++a)
        for (size_t b = a + 1; b < texts.size(); ++b) {
            const BoardRect& A = texts[a].rect;
            const BoardRect& B = texts[b].rect;
            const double w = std::min(A.right, B.right) - std::max(A.left, B.left);
            const double h = std::min(A.bottom, B.bottom) - std::max(A.top, B.top);
            // Both sides must be positive. For boxes apart in both directions w and h are both
            // negative, and their product alone would look like a real overlap.
            if (!(w > 0 && h > 0)) continue;
            // Areas below 1 count as 1, so a tiny text cannot push the ratio up through a tiny
            // divisor.
            const double areaA = std::max(1.0, A.width() * A.height());
            const double areaB = std::max(1.0, B.width() * B.height());
            // Measured against the smaller text, so a small label under a large block counts
            // fully. Boxes of 100 by 20 and 50 by 20 sharing 10 by 20 give 200 / 1000 = 0.2, which
            // is over the default 0.18 and reads "overlap (20%)".
            const double ratio = w * h / std::min(areaA, areaB);
            if (ratio >= overlapThreshold)
                report.issues.push_back({IssueKind::overlap, IssueSeverity::warning,
                                         QStringLiteral("Text #%1 and #%2 overlap (%3%).")
                                             .arg(texts[a].index)
                                             .arg(texts[b].index)
                                             .arg(std::lround(ratio * 100)),
                                         A, B});
        }
    // One box with both sides over 0.5 is enough for the frame to count as showing something.
    const bool anyVisible = std::any_of(boxes.begin(), boxes.end(),
                                        [](const Boxed& b) { return b.rect.width() > 0.5 && b.rect.height() > 0.5; });
    // With a bad value present this issue is left out, because the missing content is already
    // explained by that error.
    if (!anyVisible && !anyBadValue)
        report.issues.push_back(
            {IssueKind::empty, IssueSeverity::error, QStringLiteral("Frame renders only zero-size content."), {}, {}});
    // Counts all commands of the frame, the faulty and boxless ones included.
    report.cmdCount = int(frame.size());
    return report;
}

// Warnings, meaning off-canvas and overlap findings, are not counted here.
int ValidationReport::errorCount() const {
    return int(std::count_if(issues.begin(), issues.end(),
                             [](const ValidationIssue& i) { return i.severity == IssueSeverity::error; }));
}

int ValidationReport::countOf(IssueKind kind) const {
    return int(
        std::count_if(issues.begin(), issues.end(), [kind](const ValidationIssue& i) { return i.kind == kind; }));
}

namespace {
// Turns edges into position and size: left 10 and right 40 become x 10 and w 30.
ordered_json rectJson(const BoardRect& r) {
    ordered_json j = ordered_json::object();
    j["x"] = double(r.left);
    j["y"] = double(r.top);
    j["w"] = double(r.right - r.left);
    j["h"] = double(r.bottom - r.top);
    return j;
}
} // namespace

// The ordered JSON type keeps keys as inserted, so the order of the lines below is the order in
// the output. byKind lists all four kinds, also those with a count of 0.
ordered_json ValidationReport::toJson() const {
    ordered_json j = ordered_json::object();
    j["cmdCount"] = cmdCount;
    j["issueCount"] = int(issues.size());
    j["errorCount"] = errorCount();
    ordered_json byKind = ordered_json::object();
    for (IssueKind k : {IssueKind::offCanvas, IssueKind::overlap, IssueKind::empty, IssueKind::badValue})
        byKind[issueKindName(k)] = countOf(k);
    j["byKind"] = std::move(byKind);
    ordered_json list = ordered_json::array();
    for (const ValidationIssue& issue : issues) {
        ordered_json o = ordered_json::object();
        o["kind"] = issueKindName(issue.kind);
        o["severity"] = issue.severity == IssueSeverity::error ? "error" : "warning";
        o["message"] = issue.message.toStdString();
        // Bad values and empty frames carry no rectangle, off-canvas issues one and overlaps two,
        // so the keys appear only when there is something to write.
        if (issue.rect) o["rect"] = rectJson(*issue.rect);
        if (issue.rect2) o["rect2"] = rectJson(*issue.rect2);
        list.push_back(std::move(o));
    }
    j["issues"] = std::move(list);
    return j;
}

} // namespace quirn::lab
