#pragma once
// The tutor's avatar as its "avatar.json" describes it: clips cut from sprite sheets, one per state
// the face can be in, each a grid of equally sized frames played as a loop, back and forth, or once
// before handing over to another state.
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <optional>
#include <utility>
#include <vector>

namespace quirn {

enum class AvatarState { idle, listen, watch, hi, explain, write };
enum class AvatarLoop { loop, pingpong, once };

QString avatarStateName(AvatarState state);
// The state named exactly so ("Idle" names none).
std::optional<AvatarState> avatarStateByName(const QString& name);

struct AvatarClip {
    QString file;
    QSizeF size; // one frame, in sheet pixels
    int frames = 1;
    int fps = 1;
    int columns = 1;
    AvatarLoop loop = AvatarLoop::loop;
    std::optional<AvatarState> then;

    // The frame's top-left pixel in the sheet.
    QPointF frameOrigin(int frame) const;
    friend bool operator==(const AvatarClip&, const AvatarClip&) = default;
};

struct AvatarSpec {
    QString id, name, voice = QStringLiteral("female");
    QPointF focus{0.5, 0.3};
    double focusScale = 1.0;
    std::vector<std::pair<AvatarState, AvatarClip>> states; // in the file's order, never empty
    std::optional<AvatarClip> tile;

    // One "avatar.json" of the folder `id`; none when it is not JSON, not an object, holds no valid
    // state clip, or has a key of the wrong type (`error` then says which).
    static std::optional<AvatarSpec> tryParse(const QString& id, const QByteArray& text, QString* error = nullptr);
    // The state's clip, else listen's, else idle's, else the first.
    const AvatarClip& clipFor(AvatarState state) const;
    const AvatarClip* clipOf(AvatarState state) const;
    // "assets/avatars/<id>/<file>".
    QString assetPath(const AvatarClip& clip) const;
    friend bool operator==(const AvatarSpec&, const AvatarSpec&) = default;
};

} // namespace quirn
