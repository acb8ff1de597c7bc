#pragma once
// The brush program: how pen and pencil ink is painted by default. A stroke is the union of discs
// at its points and of the tapered bands between neighbouring points, with the widths the outline
// geometry gives (so the shape is the one the outline path and the PDF draw), and it is shaded
// pixel by pixel: the pen lays solid ink with a soft edge, the pencil lays graphite whose grain
// follows the paper, lighter where the pencil barely touched. It is computed on the CPU into a
// small image per stroke at the painter's device resolution, so it paints the same into the
// raster cache, a widget or a picture (a vector device, such as a PDF, is given the outline).
//
// The outline path (filled outlines, stroke_outline.h) stays as the fallback: a build with the
// setting QUIRN_INK=outline turns the brush off everywhere.
#include "ink/ink_types.h"

#include <QtCore/QRectF>

#include <optional>
#include <span>

class QPainter;

namespace quirn {

class BrushProgram {
public:
    // Whether pen and pencil ink goes through the brush (else through the outline path).
    static bool enabled();
    // Tests and benchmarks compare both paths in one build.
    static void setEnabled(bool on);

    // Paints one stroke at `scale` (painter units per page unit) in `color` at `opacity`; with
    // `area` (painter units), only what reaches it. The pencil shades with grain.
    static void paint(QPainter& painter, std::span<const SP> points, Argb color, double opacity, double scale,
                      bool pencil, const std::optional<QRectF>& area = std::nullopt);

    // The pencil's grain at a device pixel of the page (0 .. 1), for tests.
    static double grain(int x, int y);
};

} // namespace quirn
