// Runs of filled polygons painted through our own coverage raster instead of one QPainter call
// each. A 3-D scene reaches the board as thousands of small faces in a row, and QPainter's fixed
// cost per polygon (about a microsecond) is most of such a frame. The run is filled into a layer
// that is then drawn once: the picture is the one QPainter would paint, since the raster covers
// pixels by area as QPainter's antialiased fill does, and source-over in two steps is the same as
// in one.
#pragma once

#include "whiteboard/draw_cmd.h"

#include <QtGui/QColor>

#include <functional>
#include <span>
#include <string>

class QPainter;

namespace quirn::whiteboard {

// Runs shorter than this are not worth a layer.
inline constexpr size_t kPolygonRunMin = 48;

// A filled polygon of three or more finite corners whose outline is convex, which the raster
// fills exactly as the odd-even rule would.
bool isRunPolygon(const DrawCmd& cmd);

// Paints `run` (every command one `isRunPolygon` accepts) with antialiasing, each in the colour
// `colorOf` gives its colour text. False, having painted nothing, when the painter asks for more
// than the raster does: another paint engine, a rotation or shear, a composition mode other than
// source-over, an opacity below one, or no antialiasing.
bool paintPolygonRun(QPainter& painter, std::span<const DrawCmd> run,
                     const std::function<QColor(const std::string&)>& colorOf);

} // namespace quirn::whiteboard
