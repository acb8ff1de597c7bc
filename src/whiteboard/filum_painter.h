// Paints a board's draw commands onto a view, scaled from board units after an optional left
// gutter: plain vector drawing with reveal progress, dashes, hatching, gradients, pictures and
// text, or baked into handwriting-like ink for the labs.
//
// A painter is immutable and made afresh at every build of its view; `shouldRepaint` compares
// the command list's identity. `FilumImageCache` decodes the pictures image commands name, once
// per path, and only from the app's own asset and support folders.
#pragma once

#include "ink/ink_types.h"
#include "whiteboard/draw_cmd.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainterPath>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <span>
#include <string_view>

class QPainter;

namespace quirn::whiteboard {

inline constexpr QRgb kRecolouredStroke = 0xFF21314B;
inline constexpr QRgb kRecolouredFill = 0xFFFCFBF7;
inline constexpr QRgb kPicturePlaceholder = 0xFFEEEEEE;

// "rgba(r, g, b, a)" (a 0..1), "#rrggbb" or "#aarrggbb"; anything else opaque black.
QColor parseColor(std::string_view text);

using BoardImages = QHash<QString, QImage>;
// The outline of a baked ink run at scale 1 (the canvas's stroke outline, handed down by the view
// floor); without one, runs are stroked as round-capped polylines.
using InkOutlineBuilder = std::function<QPainterPath(std::span<const SP> points)>;

// A raster of the leading commands of the last paint, kept by a view across painters: a board that
// grows at its end repaints only what is new. Valid for one view size and scale.
class FilumRasterCache {
public:
    void clear();

private:
    friend struct FilumPainter;
    QImage image_;
    DrawCmds prefix_;
    QSizeF viewSize_;
    double inset_ = -1, boardWidth_ = 0, boardHeight_ = 0;
    qreal dpr_ = 0;
    bool recolour_ = false;
    qsizetype imageCount_ = -1;
};

struct FilumPainter {
    DrawCmdList commands = emptyDrawCmdList();
    double boardWidth = 1024;
    double boardHeight = 768;
    const BoardImages* images = nullptr;
    std::function<void(const QString& path)> onNeedImage;
    bool inked = false;
    double leftInset = 0;
    bool recolourNeutrals = false;
    InkOutlineBuilder inkOutline;
    // Optional: lets plain painting reuse the last paint's picture of the unchanged leading commands.
    std::shared_ptr<FilumRasterCache> raster;
    // Plain painting of a scene drawn far to near (a machine's faces): each run of filled convex
    // polygons is composed as one surface (`FaceLayer`), so faces that meet leave no seam.
    bool seamlessFaces = false;

    void paint(QPainter& painter, QSizeF size) const;
    bool shouldRepaint(const FilumPainter& old) const;

    // Paints one command in board units on an already scaled painter.
    void drawCmd(QPainter& painter, const DrawCmd& cmd) const;
    QColor forSurface(QColor c, bool filled = false) const;

private:
    void paintCommands(QPainter& painter, const DrawCmds& cmds, size_t from) const;
    // Paints the run of faces from `from`; where it ended.
    size_t paintFaces(QPainter& painter, const DrawCmds& cmds, size_t from) const;
};

// A picture path a script may name: relative, without "..", inside one of the folders; the full
// path of the first folder holding it, else none (the board shows the placeholder).
std::optional<QString> resolveBoardPicture(const QString& path, const QStringList& folders);
bool isSafeBoardPicturePath(const QString& path);

class FilumImageCache {
public:
    // The folders pictures may come from: the packaged assets and the app's support folder.
    explicit FilumImageCache(QStringList folders);
    FilumImageCache();

    const BoardImages& decoded() const { return decoded_; }
    bool isLoading(const QString& path) const { return loading_.contains(path); }
    // Makes the picture available in decoded() and calls onLoaded; a repeat request while the
    // path is loading or decoded does nothing; a failure is dropped (the next request retries).
    QCoro::Task<void> load(QString path, std::function<void()> onLoaded);
    int readCount() const { return reads_; }

private:
    QStringList folders_;
    BoardImages decoded_;
    QSet<QString> loading_;
    int reads_ = 0;
};

} // namespace quirn::whiteboard
