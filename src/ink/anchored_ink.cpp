/*
 * Converts strokes, with their text anchor and page origin, to and from compact JSON under short
 * keys. Reading checks types through small helpers that throw, and the single-entry reader turns
 * the throw into a flag that the list reader acts on. Writing builds each entry's text separately
 * and joins the texts by hand, which lets the writer class reuse the text of unchanged strokes
 * from its previous call.
 */
#include "ink/anchored_ink.h"

#include "ink/json_depth.h"

#include <cmath>
#include <limits>

namespace quirn {

namespace {

// Thrown by the helpers below on a value of the wrong type; anchoredInkFromJson catches it, so
// callers see a flag and no exception.
struct Malformed {};

// A JSON number taken as an integer (fractions dropped), clamped to the range of T.
template <typename T> T asInteger(const nlohmann::json& v) {
    if (!v.is_number()) throw Malformed{};
    if (v.is_number_integer()) {
        // Unsigned values are compared as unsigned: one above the int64_t maximum would turn
        // negative if read as signed and be clamped to the wrong end.
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) ? std::numeric_limits<T>::max()
                                                                                 : static_cast<T>(u);
        }
        auto i = v.get<std::int64_t>();
        if (i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
        return static_cast<T>(i);
    }
    double d = std::trunc(v.get<double>());
    if (!std::isfinite(d)) throw Malformed{};
    // The comparison includes equality because the int64_t maximum rounds up to 2^63 as a double,
    // and casting that back would overflow.
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(d);
}

double asNumber(const nlohmann::json& v) {
    if (!v.is_number()) throw Malformed{};
    return v.get<double>();
}

// A missing key and an explicit null both give a null pointer, so the caller keeps its default.
// The pointer leads into obj and must not outlive it.
const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

std::vector<double> numberArray(const nlohmann::json& v) {
    if (!v.is_array()) throw Malformed{};
    std::vector<double> out;
    out.reserve(v.size());
    for (const nlohmann::json& e : v) out.push_back(asNumber(e));
    return out;
}

} // namespace

nlohmann::ordered_json AnchoredInk::toJson() const {
    nlohmann::ordered_json j;
    j["c"] = stroke ? stroke->color() : kDefaultInkColor;
    j["t"] = stroke ? brushToolIndex(stroke->tool()) : brushToolIndex(BrushTool::pen);
    j["o"] = stroke ? stroke->opacity() : 1.0;
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    if (stroke) {
        for (const SP& p : stroke->points()) {
            points.push_back(p.x);
            points.push_back(p.y);
            points.push_back(p.r);
        }
    }
    j["p"] = std::move(points);
    // The character range, span and top are written only along with a block id.
    if (blockId) {
        j["b"] = *blockId;
        j["cs"] = charStart;
        j["ce"] = charEnd;
        if (span) j["sp"] = {span->left, span->top, span->right, span->bottom};
        if (blockTop) j["bt"] = *blockTop;
    }
    if (origin && pageWidth) {
        j["ox"] = origin->x;
        j["oy"] = origin->y;
        j["pw"] = *pageWidth;
    }
    return j;
}

AnchoredInkRead anchoredInkFromJson(const nlohmann::json& value) {
    AnchoredInkRead read;
    if (!value.is_object()) {
        read.malformed = true;
        return read;
    }
    try {
        std::vector<double> numbers;
        if (const auto* p = member(value, "p")) numbers = numberArray(*p);
        // Colour, tool and opacity are checked before deciding there is no ink, so a wrong type
        // anywhere marks the entry malformed.
        Argb color = kDefaultInkColor;
        // Read at 64 bits and cut to the low 32, so a colour stored as a negative number survives:
        // -16777216 becomes 0xFF000000.
        if (const auto* c = member(value, "c")) color = static_cast<Argb>(asInteger<std::int64_t>(*c) & 0xFFFFFFFF);
        BrushTool tool = BrushTool::pen;
        if (const auto* t = member(value, "t")) tool = brushToolFromIndex(asInteger<std::int64_t>(*t));
        double opacity = 1.0;
        if (const auto* o = member(value, "o")) opacity = asNumber(*o);

        AnchoredInk ink;
        if (const auto* b = member(value, "b")) {
            if (!b->is_string()) throw Malformed{};
            ink.blockId = b->get<std::string>();
        }
        if (const auto* cs = member(value, "cs")) ink.charStart = asInteger<int>(*cs);
        if (const auto* ce = member(value, "ce")) ink.charEnd = asInteger<int>(*ce);
        if (const auto* sp = member(value, "sp")) {
            std::vector<double> box = numberArray(*sp);
            // A shorter array leaves the span unset without making the entry malformed; numbers
            // past the fourth are ignored.
            if (box.size() >= 4) ink.span = InkRect{box[0], box[1], box[2], box[3]};
        }
        if (const auto* bt = member(value, "bt")) {
            const double top = asNumber(*bt);
            if (std::isfinite(top)) ink.blockTop = top;
        }
        const auto* ox = member(value, "ox");
        const auto* oy = member(value, "oy");
        const auto* pw = member(value, "pw");
        if (ox && oy && pw) {
            const double x = asNumber(*ox), y = asNumber(*oy), w = asNumber(*pw);
            // A page has a width: an origin without one cannot say how large the ink was drawn.
            if (std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && w > 0) {
                ink.origin = InkCorner{x, y};
                ink.pageWidth = w;
            }
        }

        // Less than one x, y, r triple means no ink: the entry is skipped by the list reader, not
        // treated as malformed.
        if (numbers.size() < 3) return read;
        std::vector<SP> points;
        points.reserve(numbers.size() / 3);
        // One or two numbers left after the last full triple are dropped: eight numbers give two
        // points.
        for (std::size_t i = 0; i + 2 < numbers.size(); i += 3)
            points.push_back(SP{numbers[i], numbers[i + 1], numbers[i + 2]});
        ink.stroke = CommittedStroke::make(std::move(points), color, tool, opacity);
        read.ink = std::move(ink);
    } catch (const Malformed&) {
        read.malformed = true;
        read.ink.reset();
    }
    return read;
}

std::vector<AnchoredInk> anchoredInkListFromJson(std::string_view text) {
    // Depth is checked on the raw text, before the parser builds anything from it.
    if (!jsonNestingWithin(text)) return {};
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_array()) return {};
    std::vector<AnchoredInk> out;
    for (const nlohmann::json& entry : parsed) {
        AnchoredInkRead read = anchoredInkFromJson(entry);
        // All or nothing: one malformed entry also discards the entries read before it.
        if (read.malformed) return {};
        if (read.ink) out.push_back(std::move(*read.ink));
    }
    return out;
}

namespace {

// The compact array of the entries' compact texts, as dumping the array whole writes it.
std::string joinEntries(std::span<const std::string> entries) {
    // Two brackets and a comma per entry, one byte more than a non-empty list needs, so the
    // appends do not reallocate.
    std::size_t size = 2;
    for (const std::string& e : entries) size += e.size() + 1;
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        out += entries[i];
    }
    out += ']';
    return out;
}

// Covers each field toJson writes besides the stroke's own. A field added there must be compared
// here too, or listJson would reuse outdated text.
bool sameAnchor(const AnchoredInk& a, const AnchoredInk& b) {
    return a.blockId == b.blockId && a.charStart == b.charStart && a.charEnd == b.charEnd && a.span == b.span &&
           a.blockTop == b.blockTop && a.origin == b.origin && a.pageWidth == b.pageWidth;
}

} // namespace

std::string anchoredInkListToJson(std::span<const AnchoredInk> inks) {
    std::vector<std::string> entries;
    entries.reserve(inks.size());
    for (const AnchoredInk& ink : inks) entries.push_back(ink.toJson().dump());
    return joinEntries(entries);
}

// Text is reused by stroke identity, not content: a stroke altered in place would keep its old
// text.
std::string AnchoredInkWriter::listJson(std::span<const AnchoredInk> inks) {
    std::vector<std::string> entries;
    entries.reserve(inks.size());
    std::map<const CommittedStroke*, Kept> kept;
    for (const AnchoredInk& ink : inks) {
        const auto it = ink.stroke ? kept_.find(ink.stroke.get()) : kept_.end();
        // The address alone proves nothing, since a new stroke can take a freed one's place in
        // memory. The old handle then locks to null and the match fails.
        if (it != kept_.end() && it->second.stroke.lock() == ink.stroke && sameAnchor(it->second.anchor, ink)) {
            entries.push_back(it->second.json);
        } else {
            entries.push_back(ink.toJson().dump());
        }
        if (!ink.stroke) continue;
        AnchoredInk anchor = ink;
        // The kept copy must not own the stroke, or the cache would keep it alive and its handle
        // would never expire.
        anchor.stroke.reset();
        // A stroke listed twice keeps only its last anchor and text; lookups still go to the
        // previous call's map.
        kept.insert_or_assign(ink.stroke.get(), Kept{ink.stroke, std::move(anchor), entries.back()});
    }
    kept_ = std::move(kept); // strokes no longer in the list are let go
    return joinEntries(entries);
}

} // namespace quirn
