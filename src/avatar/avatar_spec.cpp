/*
 * Parses an avatar's JSON description into clips by state and answers lookups on the result. The
 * small readers return none for a missing value and throw for one of the wrong type. tryParse()
 * catches that throw and refuses the whole description, whereas a clip that merely lacks a field
 * is left out alone. A spec it returns has at least one state clip, which clipFor() relies on for
 * its last fallback.
 */
#include "avatar/avatar_spec.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace quirn {

namespace {

using Json = nlohmann::ordered_json;

// Indexed by the numeric value of AvatarState in both directions, so the order here must follow
// the enum, and the loop bound in avatarStateByName() must follow the count.
const char* const kStateNames[] = {"idle", "listen", "watch", "hi", "explain", "write"};

[[noreturn]] void wrongType(const std::string& key) {
    throw std::runtime_error("\"" + key + "\" has the wrong type");
}

std::optional<QString> text(const Json& object, const char* key) {
    const auto it = object.find(key);
    // An explicit null reads the same as a missing key.
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) wrongType(key);
    return QString::fromStdString(it->get<std::string>());
}

std::optional<double> number(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) wrongType(key);
    return it->get<double>();
}

// The first `count` elements of a list of numbers (an element that is read and is not a number
// fails the read); none when the key is missing.
std::optional<std::vector<double>> numbers(const Json& object, const char* key, size_t count) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) wrongType(key);
    std::vector<double> out;
    // Elements past `count` are not looked at: [10, 20, "x"] passes with a count of 2. A shorter
    // list comes back as it is, so callers check its size.
    for (size_t i = 0; i < it->size() && i < count; ++i) {
        if (!(*it)[i].is_number()) wrongType(key);
        out.push_back((*it)[i].get<double>());
    }
    return out;
}

std::optional<AvatarClip> clipFrom(const Json& o) {
    const auto size = numbers(o, "size", 2);
    const auto grid = numbers(o, "grid", 2);
    const auto file = text(o, "file");
    const auto frames = number(o, "frames");
    const auto fps = number(o, "fps");
    const auto loop = text(o, "loop");
    const auto then = text(o, "then");
    // The fields are all read before this test, so a wrongly typed one throws even when the clip
    // is incomplete anyway.
    if (!file || !size || size->size() < 2 || !grid || grid->size() < 2 || !frames || !fps) return std::nullopt;
    AvatarClip c;
    c.file = *file;
    c.size = QSizeF((*size)[0], (*size)[1]);
    // Whole parts: 7.9 frames are 7, 0.5 fps is 0 and no clip.
    c.frames = int(std::trunc(*frames));
    c.fps = int(std::trunc(*fps));
    c.columns = int(std::trunc((*grid)[0]));
    // AvatarPlayback::tick() uses frames - 1 as an upper bound, which must not fall below 0.
    if (c.frames < 1 || c.fps < 1) return std::nullopt;
    // Without columns there is no frame grid to cut; such a clip is refused here rather than shown
    // as a face that can never play.
    if (c.columns < 1) return std::nullopt;
    // A missing or unknown name matches neither branch and leaves the clip type's default.
    if (loop == QLatin1String("pingpong"))
        c.loop = AvatarLoop::pingpong;
    else if (loop == QLatin1String("once"))
        c.loop = AvatarLoop::once;
    // An unknown name gives none, and playback then hands over to idle unless another state was
    // requested.
    if (then) c.then = avatarStateByName(*then);
    return c;
}

} // namespace

QString avatarStateName(AvatarState state) {
    return QString::fromLatin1(kStateNames[int(state)]);
}

std::optional<AvatarState> avatarStateByName(const QString& name) {
    for (int i = 0; i < 6; ++i)
        if (name == QLatin1String(kStateNames[i])) return AvatarState(i);
    return std::nullopt;
}

// Frames run left to right, then down. With 4 columns of 100 by 100, frame 6 is column 2 of row 1,
// at (200, 100). The minimum of 1 keeps the division defined for a clip not built by clipFrom().
QPointF AvatarClip::frameOrigin(int frame) const {
    const int cols = std::max(1, columns);
    return {(frame % cols) * size.width(), (frame / cols) * size.height()};
}

std::optional<AvatarSpec> AvatarSpec::tryParse(const QString& id, const QByteArray& bytes, QString* error) {
    // The last argument turns parse exceptions off; broken text comes back as a discarded value,
    // tested next.
    const Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        if (error) *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    try {
        AvatarSpec spec;
        if (const auto s = j.find("states"); s != j.end() && s->is_object()) {
            for (const auto& [key, value] : s->items()) {
                const auto state = avatarStateByName(QString::fromStdString(key));
                const auto clip = value.is_object() ? clipFrom(value) : std::nullopt;
                if (!state || !clip) continue;
                bool replaced = false;
                // Keeps one entry per state, the later clip taking the place of the earlier. New
                // states are appended in the file's order, which decides the front entry clipFor()
                // ends on.
                for (auto& entry : spec.states)
                    if (entry.first == *state) {
                        entry.second = *clip;
                        replaced = true;
                    }
                if (!replaced) spec.states.emplace_back(*state, *clip);
            }
        }
        if (spec.states.empty()) {
            if (error) *error = QStringLiteral("no valid state clip");
            return std::nullopt;
        }
        // Fewer than two numbers leave the default focus, and the third, the zoom, is optional.
        if (const auto focus = numbers(j, "focus", 3); focus && focus->size() >= 2) {
            spec.focus = QPointF((*focus)[0], (*focus)[1]);
            if (focus->size() >= 3) spec.focusScale = (*focus)[2];
        }
        // assetPath() builds on this id, so an "id" in the file has to name the folder holding the
        // sheets.
        spec.id = text(j, "id").value_or(id);
        spec.name = text(j, "name").value_or(id);
        spec.voice = text(j, "voice").value_or(QStringLiteral("female"));
        // An incomplete tile only leaves the tile empty, but a wrongly typed field in it refuses
        // the whole spec.
        if (const auto t = j.find("tile"); t != j.end() && t->is_object()) spec.tile = clipFrom(*t);
        return spec;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// The pointer leads into `states` and holds only while that list is unchanged.
const AvatarClip* AvatarSpec::clipOf(AvatarState state) const {
    for (const auto& [s, clip] : states)
        if (s == state) return &clip;
    return nullptr;
}

const AvatarClip& AvatarSpec::clipFor(AvatarState state) const {
    // Without a clip for write, listen is tried, then idle, and last the first clip in the list.
    for (AvatarState s : {state, AvatarState::listen, AvatarState::idle})
        if (const AvatarClip* c = clipOf(s)) return *c;
    return states.front().second;
}

QString AvatarSpec::assetPath(const AvatarClip& clip) const {
    return QStringLiteral("assets/avatars/") + id + QLatin1Char('/') + clip.file;
}

} // namespace quirn
