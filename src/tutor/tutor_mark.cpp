/*
 * Reads the tutor's annotate messages and works out the ink that draws a mark. A message passes a
 * cheap text test, a parse and a type test before its members are read, and then yields either a
 * mark or the anchor to clear. The drawing half is pure geometry: it samples lines and an ellipse
 * into points scaled by the height of the marked words, with no randomness.
 */
#include "tutor/tutor_mark.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace quirn {
namespace {

using json = nlohmann::json;

// The position in this table is cast to TutorMarkKind and back, so the order must match the enum,
// and a new kind needs an entry in both.
constexpr std::array<const char*, 6> kKindNames = {"underline", "highlight", "circle", "strike", "tick", "cross"};

// The annotate message as an object, or none when the plain tests, the parse or the type fail.
std::optional<json> annotateObject(const QString& text) {
    // Spares most other messages a JSON parse. The brace must be the very first character, so
    // leading blanks are refused.
    if (!text.startsWith(QLatin1Char('{')) || !text.contains(QLatin1String("annotate"))) return std::nullopt;
    json j = json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto type = j.find("type");
    if (type == j.end() || !type->is_string() || type->get<std::string>() != "annotate") return std::nullopt;
    return j;
}

// A member that must be a text when present: false when it has another type.
bool optionalText(const json& j, const char* key, QString& out) {
    const auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

} // namespace

std::optional<TutorMarkKind> parseTutorMarkKind(const QString& name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (name == QLatin1String(kKindNames[i])) return TutorMarkKind(i);
    return std::nullopt;
}

QString tutorMarkKindName(TutorMarkKind kind) {
    return QLatin1String(kKindNames[std::size_t(kind)]);
}

std::optional<TutorMark> TutorMark::tryParse(const QString& text) {
    const std::optional<json> j = annotateObject(text);
    if (!j) return std::nullopt;
    QString anchor, markName, phrase, note;
    // The note is read only for its type: a note that is not a string spoils the message, but its
    // text goes no further.
    if (!optionalText(*j, "anchor", anchor) || !optionalText(*j, "mark", markName) ||
        !optionalText(*j, "phrase", phrase) || !optionalText(*j, "note", note))
        return std::nullopt;
    anchor = anchor.trimmed();
    if (anchor.isEmpty()) return std::nullopt;
    const std::optional<TutorMarkKind> kind = parseTutorMarkKind(markName);
    if (!kind) return std::nullopt;
    return TutorMark{anchor, *kind, phrase};
}

std::optional<QString> TutorMark::clearedAnchor(const QString& text) {
    const std::optional<json> j = annotateObject(text);
    if (!j) return std::nullopt;
    const auto clear = j->find("clear");
    // Only a real boolean true clears; a "clear" of 1 or "true" gives none.
    if (clear == j->end() || !clear->is_boolean() || !clear->get<bool>()) return std::nullopt;
    QString anchor;
    if (!optionalText(*j, "anchor", anchor)) return std::nullopt;
    anchor = anchor.trimmed();
    if (anchor.isEmpty()) return std::nullopt;
    return anchor;
}

QString TutorMark::toString() const {
    const QString p = phrase.isEmpty() ? QStringLiteral("*") : QLatin1Char('"') + phrase + QLatin1Char('"');
    return QStringLiteral("TutorMark(") + tutorMarkKindName(mark) + QLatin1Char(' ') + anchor + QLatin1Char(' ') + p +
           QLatin1Char(')');
}

namespace {

struct Pt {
    double x, y;
};

// Samples 17 points from a to b. A waver pushes each point sideways along the unit normal; the
// factor sin(pi t) is 0 at both ends, so the ends stay exact. The phase comes from the
// coordinates, which makes the wobble differ between places yet repeat on a redraw.
std::vector<SP> line(Pt a, Pt b, double width, double waver = 0) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // The normal is divided by the length, so a line of no length becomes one dot instead.
    if (length == 0) return {SP{a.x, a.y, width}};
    const double nx = -dy / length, ny = dx / length;
    const double phase = (a.x + b.y) * 0.37;
    std::vector<SP> points;
    points.reserve(17);
    for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0;
        const double o = waver != 0 ? std::sin(phase + 3 * M_PI * t) * waver * std::sin(M_PI * t) : 0;
        points.push_back(SP{a.x + dx * t + nx * o, a.y + dy * t + ny * o, width});
    }
    return points;
}

std::vector<SP> ellipse(const QRectF& r, double width) {
    const double cx = r.center().x(), cy = r.center().y(), rx = r.width() / 2, ry = r.height() / 2;
    std::vector<SP> points;
    points.reserve(41);
    // Step 40 lands on the starting angle again, so the 41 points close the ring.
    for (int i = 0; i <= 40; ++i) {
        const double theta = i / 40.0 * 2 * M_PI;
        points.push_back(SP{cx + rx * std::cos(theta), cy + ry * std::sin(theta), width});
    }
    return points;
}

} // namespace

std::vector<std::vector<SP>> strokesForMark(TutorMarkKind kind, const QRectF& rect) {
    const double h = rect.height();
    if (rect.width() <= 1 || h <= 0) return {};
    // Pen width follows the height within limits: a height of 20 gives 1.2, 10 would give 0.6 and
    // is raised to 0.9, 50 would give 3.0 and is held at 2.6.
    const double w = std::clamp(0.06 * h, 0.9, 2.6);
    const double d = 0.35 * h;
    const double cy = rect.center().y();
    const double left = rect.left(), right = rect.right(), bottom = rect.bottom();
    switch (kind) {
    case TutorMarkKind::underline:
        return {line({left, bottom + 0.08 * h}, {right, bottom + 0.08 * h}, w)};
    case TutorMarkKind::highlight:
        return {line({left, cy}, {right, cy}, std::clamp(0.7 * h, 4.0, 64.0))};
    case TutorMarkKind::circle:
        return {ellipse(rect.adjusted(-d, -d, d, d), w)};
    case TutorMarkKind::strike:
        return {line({left, cy}, {right, cy}, w, 1.0)};
    case TutorMarkKind::tick: {
        const double e = right + d;
        // For a height of 20 the tick runs from (right + 7, cy) down to (right + 12, cy + 7) and
        // up to (right + 22, cy - 9). Both legs are joined into one stroke, with the corner point
        // in it twice.
        std::vector<SP> stroke = line({e, cy}, {e + 0.25 * h, cy + d}, w);
        const std::vector<SP> up = line({e + 0.25 * h, cy + d}, {e + 0.75 * h, cy - 0.45 * h}, w);
        stroke.insert(stroke.end(), up.begin(), up.end());
        return {stroke};
    }
    case TutorMarkKind::cross: {
        const double e = right + d, a = 0.3 * h;
        return {line({e - a, cy - a}, {e + a, cy + a}, w), line({e + a, cy - a}, {e - a, cy + a}, w)};
    }
    }
    return {};
}

} // namespace quirn
