// avatargen <folder>: draws seven avatars into <folder>/<id>/ — "avatar.json" and one PNG sheet per
// clip — so the tutor's face has real sprite sheets to play. Each avatar is a round creature in its
// own colours; every state has a clip and every playback kind is used: a `once` wave that hands
// over to idle, a back-and-forth explain, a nine-frame look across the page for watching the pen,
// and a tile for the picker.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>
#include <cstdio>

namespace {

// The size in pixels of one cell in a sheet. drawFrame places its shapes at fixed heights for this
// cell (the body ends at 196 of 200), so a new size moves the cells but does not scale the
// creature.
constexpr int kW = 160, kH = 200;

// The fixed part of an avatar, joined with a Pose to make a frame. `id` also names the output
// folder, so two looks with the same id would write over each other.
struct Look {
    const char* id;
    const char* name;
    const char* voice;
    QColor body, belly, accent;
    int ears; // 0 round, 1 pointed, 2 antenna
};

const Look kLooks[] = {
    {"a", "Brio", "female", QColor(0xF2A93B), QColor(0xFFE3B0), QColor(0x3A2708), 0},
    {"b", "Pip", "male", QColor(0x3FA7A0), QColor(0xC9F0EC), QColor(0x0E3B38), 1},
    {"c", "Juno", "female", QColor(0xD9647A), QColor(0xFFD3DB), QColor(0x4A1220), 2},
    {"d", "Otto", "male", QColor(0x7A6BD1), QColor(0xDDD8FF), QColor(0x221A55), 0},
    {"e", "Sky", "female", QColor(0x4C9BE0), QColor(0xD2E9FF), QColor(0x0F2E4F), 1},
    {"f", "Moss", "male", QColor(0x6AAE4F), QColor(0xDDF3CF), QColor(0x1F3A12), 2},
    {"g", "Nova", "female", QColor(0xE07B3C), QColor(0xFFDCC2), QColor(0x4A2208), 1},
};

// What changes from frame to frame. The clips fill it by position, so a field added or moved here
// changes the meaning of every Pose{...} list. For `wave` and `pencil` 0 is a real first step,
// which is why "none" has to be negative.
struct Pose {
    double lookX = 0;   // pupils, -1 (left) .. 1 (right)
    double blink = 0;   // 0 open .. 1 shut
    double mouth = 0;   // 0 smile .. 1 open
    double wave = -1;   // arm angle 0..1, none below 0
    double pencil = -1; // pencil stroke progress, none below 0
    double ears = 0;    // 0 rest .. 1 perked
};

// Paints one frame with its cell's top left corner at `at`, from back to front: ears, body, head,
// face, then arm or pencil. The outer save and restore keep one frame's shift from adding to the
// next one's. Nothing clips to the cell, so a shape drawn too wide would spill into its neighbour.
void drawFrame(QPainter& p, const Look& look, const Pose& pose, QPointF at) {
    p.save();
    p.translate(at);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF head(kW / 2.0, 82);
    // Ears or antennae behind the head.
    p.setPen(Qt::NoPen);
    p.setBrush(look.body.darker(110));
    // Counted twice for the tips of pointed ears and antennae: the base rises by it and the tip
    // rises again from the base. Fully perked, a pointed ear moves 6 at the base and 12 at the
    // tip, which reaches y = 8, still inside the cell.
    const double lift = 6 * pose.ears;
    for (int side : {-1, 1}) {
        const QPointF base = head + QPointF(side * 38, -40 - lift);
        if (look.ears == 0) {
            p.drawEllipse(base, 16, 16);
        } else if (look.ears == 1) {
            QPainterPath ear;
            ear.moveTo(base + QPointF(-14, 14));
            ear.lineTo(base + QPointF(side * 6, -22 - lift));
            ear.lineTo(base + QPointF(14, 14));
            ear.closeSubpath();
            p.drawPath(ear);
        } else {
            p.setPen(QPen(look.accent, 3, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(base + QPointF(0, 12), base + QPointF(side * 8, -16 - lift));
            p.setPen(Qt::NoPen);
            p.setBrush(look.accent);
            p.drawEllipse(base + QPointF(side * 8, -16 - lift), 5, 5);
            p.setBrush(look.body.darker(110));
        }
    }
    // Body and head.
    p.setBrush(look.body);
    p.drawRoundedRect(QRectF(head.x() - 46, 120, 92, 76), 36, 36);
    p.setBrush(look.belly);
    p.drawEllipse(QPointF(head.x(), 162), 28, 26);
    p.setBrush(look.body);
    // Drawn after the body to cover its top: the head reaches down to 136 and the body starts at
    // 120.
    p.drawEllipse(head, 58, 54);
    p.setBrush(look.belly);
    p.drawEllipse(head + QPointF(0, 14), 38, 28);
    // Eyes.
    for (int side : {-1, 1}) {
        const QPointF eye = head + QPointF(side * 20, -8);
        p.setBrush(Qt::white);
        // The 1 left over keeps a thin slit when the eye is shut: the half height is 12 open, 6.5
        // at half a blink and 1 shut.
        const double open = 11 * (1 - pose.blink) + 1;
        p.drawEllipse(eye, 11, open);
        if (pose.blink < 0.8) {
            p.setBrush(look.accent);
            // At full look the pupil's centre moves 5 and its radius is 5, so it stays within the
            // white's 11. Its height is held to the lid's opening.
            p.drawEllipse(eye + QPointF(pose.lookX * 5, 1), 5, std::min(5.0, open));
        }
    }
    // Mouth.
    p.setPen(QPen(look.accent, 3, Qt::SolidLine, Qt::RoundCap));
    // A nearly closed mouth falls back to the smile, so explain starts from a smile at 0 and opens
    // at its next frame, 0.25.
    if (pose.mouth > 0.05) {
        p.setBrush(look.accent.lighter(160));
        p.drawEllipse(head + QPointF(0, 22), 9, 3 + 8 * pose.mouth);
    } else {
        QPainterPath smile;
        smile.moveTo(head + QPointF(-10, 18));
        smile.quadTo(head + QPointF(0, 28), head + QPointF(10, 18));
        p.setBrush(Qt::NoBrush);
        p.drawPath(smile);
    }
    // A waving arm, or a pencil writing.
    p.setPen(Qt::NoPen);
    if (pose.wave >= 0) {
        p.save();
        p.translate(head.x() + 44, 136);
        // With y pointing down, a negative angle lifts the arm. The sine takes it from -60 degrees
        // to -110 halfway and back, so the wave ends where it began.
        p.rotate(-60 - 50 * std::sin(pose.wave * M_PI));
        p.setBrush(look.body.darker(108));
        p.drawRoundedRect(QRectF(0, -8, 40, 16), 8, 8);
        p.restore();
    }
    if (pose.pencil >= 0) {
        const double x = head.x() - 30 + 60 * pose.pencil;
        p.setPen(QPen(look.accent, 2.5, Qt::SolidLine, Qt::RoundCap));
        // The line is redrawn whole from its left end in each frame; only its right end moves and
        // bobs.
        p.drawLine(QPointF(head.x() - 30, 190), QPointF(x, 190 - 4 * std::sin(pose.pencil * 6)));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF5C542));
        p.save();
        // The origin becomes the pencil's writing end, so the turn below leans the shaft up and to
        // the right about that point.
        p.translate(x, 188);
        p.rotate(-35);
        p.drawRect(QRectF(0, -3, 26, 6));
        p.restore();
    }
    p.restore();
}

// One animation and its sheet layout. `pose` is a plain function pointer, so its lambdas cannot
// capture; it gets frames 0 to frames - 1. `then` is null when no state follows.
struct Clip {
    const char* state;
    int frames, fps, columns;
    const char* loop;
    const char* then;
    Pose (*pose)(int frame, int frames);
};

// Poses that divide by n - 1 run from 0 to 1 with both ends included, and need at least two
// frames. Watch's nine frames step the look by 0.25, from -1 through 0 at frame 4 to 1.
const Clip kClips[] = {
    {"idle", 6, 6, 3, "loop", nullptr,
     [](int f, int) { return Pose{0, f == 4 ? 1.0 : f == 3 || f == 5 ? 0.5 : 0.0, 0, -1, -1, 0}; }},
    {"listen", 4, 6, 4, "pingpong", nullptr, [](int f, int n) { return Pose{0, 0, 0.1, -1, -1, double(f) / (n - 1)}; }},
    {"watch", 9, 8, 3, "loop", nullptr, [](int f, int n) { return Pose{-1 + 2.0 * f / (n - 1), 0, 0, -1, -1, 0.3}; }},
    {"hi", 6, 8, 3, "once", "idle", [](int f, int n) { return Pose{0, 0, 0.4, double(f) / (n - 1), -1, 0.5}; }},
    {"explain", 5, 8, 5, "pingpong", nullptr, [](int f, int n) { return Pose{0, 0, double(f) / (n - 1), -1, -1, 0}; }},
    {"write", 4, 6, 4, "loop", nullptr, [](int f, int n) { return Pose{0.6, 0, 0, -1, double(f) / (n - 1), 0}; }},
};

// Lays the frames out left to right, then down, and returns false if the PNG cannot be saved.
bool writeSheet(const QString& path, const Look& look, const Clip& clip) {
    // Rounds up so a part-filled last row still gets its space: 6 frames in 3 columns give 2 rows,
    // 5 in 5 give 1.
    const int rows = (clip.frames + clip.columns - 1) / clip.columns;
    QImage sheet(kW * clip.columns, kH * rows, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the frames paint only the creature, so the
    // background must be cleared first.
    sheet.fill(Qt::transparent);
    QPainter p(&sheet);
    for (int f = 0; f < clip.frames; ++f)
        drawFrame(p, look, clip.pose(f, clip.frames), QPointF((f % clip.columns) * kW, (f / clip.columns) * kH));
    // Painting has to be finished before the image is saved.
    p.end();
    return sheet.save(path, "PNG");
}

// Describes a sheet to its player: `size` is one frame, not the whole sheet, and `grid` is columns
// before rows.
QJsonObject clipJson(const QString& file, int frames, int fps, int columns, int rows, const char* loop,
                     const char* then) {
    QJsonObject o{
        {"file", file}, {"size", QJsonArray{kW, kH}},       {"grid", QJsonArray{columns, rows}}, {"frames", frames},
        {"fps", fps},   {"loop", QString::fromLatin1(loop)}};
    // The key is left out altogether when there is no next state.
    if (then) o.insert("then", QString::fromLatin1(then));
    return o;
}

} // namespace

int main(int argc, char** argv) {
    // Raster drawing only: no display is needed, so the build can run it anywhere.
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: avatargen <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const Look& look : kLooks) {
        const QString folder = out.filePath(QString::fromLatin1(look.id));
        // Succeeds for a folder that already exists, so the tool can be run again over its own
        // output.
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "avatargen: cannot make %s\n", qPrintable(folder));
            return 1;
        }
        QJsonObject states;
        for (const Clip& clip : kClips) {
            const QString file = QString::fromLatin1(clip.state) + QStringLiteral(".png");
            if (!writeSheet(QDir(folder).filePath(file), look, clip)) {
                std::fprintf(stderr, "avatargen: cannot write %s\n", qPrintable(file));
                return 1;
            }
            // Must stay the same sum as in writeSheet, or the grid in the JSON would not match the
            // PNG.
            const int rows = (clip.frames + clip.columns - 1) / clip.columns;
            states.insert(QString::fromLatin1(clip.state),
                          clipJson(file, clip.frames, clip.fps, clip.columns, rows, clip.loop, clip.then));
        }
        // The picker's tile: one frame, a friendly look with the ears up.
        const Clip tile{"tile", 1, 1, 1, "loop", nullptr, [](int, int) { return Pose{0.3, 0, 0.3, -1, -1, 1}; }};
        if (!writeSheet(QDir(folder).filePath(QStringLiteral("tile.png")), look, tile)) return 1;
        QJsonObject spec{{"id", QString::fromLatin1(look.id)},
                         {"name", QString::fromLatin1(look.name)},
                         {"voice", QString::fromLatin1(look.voice)},
                         {"focus", QJsonArray{0.5, 0.42, 1.15}},
                         {"states", states},
                         {"tile", clipJson(QStringLiteral("tile.png"), 1, 1, 1, 1, "loop", nullptr)}};
        // Reached only once all of this avatar's sheets are saved, so a failed sheet stops the run
        // before its JSON is written.
        QFile file(QDir(folder).filePath(QStringLiteral("avatar.json")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
        file.write(QJsonDocument(spec).toJson());
    }
    return 0;
}
