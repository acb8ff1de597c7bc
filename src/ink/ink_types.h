#pragma once
// The types every ink surface holds ink in: page space, pen samples, smoothed points, committed
// strokes, brush tools with their presets, and a page's shared stroke list.
//
// Everything here is immutable. A page's stroke list is never edited in place: an edit builds a new
// list and installs it, so a painter or raster cache holding an old list can tell by identity that
// nothing it drew has changed.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quirn {

// Page space: 768 x 1024 units, origin top left, y downwards, ruled every 26 units from y = 26.
inline constexpr double kPageWidth = 768.0;
inline constexpr double kPageHeight = 1024.0;
inline constexpr double kRuleSpacing = 26.0;
inline constexpr double kFirstRuleY = 26.0;
inline constexpr double kMarginX = 58.0;

// Colours are 32-bit ARGB.
using Argb = std::uint32_t;
inline constexpr Argb kDefaultInkColor = 0xFF0D0D0D;

// One smoothed stroke point: position and ink radius (half the local line width), page units.
struct SP {
    double x = 0;
    double y = 0;
    double r = 0;
    friend bool operator==(const SP&, const SP&) = default;
};

// One live pen sample; t is whole milliseconds since the stroke's first sample. Never stored.
struct RawSample {
    double x = 0;
    double y = 0;
    double t = 0;
};

// The index of each tool is what the store and the JSON forms keep, so the order is fixed.
enum class BrushTool : int { pencil = 0, pen = 1, highlighter = 2, eraser = 3, select = 4, pan = 5 };
inline constexpr int kBrushToolCount = 6;

// The tool at a stored index, clamped to the known tools.
BrushTool brushToolFromIndex(std::int64_t index);
inline int brushToolIndex(BrushTool tool) {
    return static_cast<int>(tool);
}

enum class BrushSize : int { small = 0, medium = 1, large = 2 };

struct BrushPreset {
    double width;      // nominal ink radius in page units
    const char* label; // shown on the tool panel's size control
    double opacity;
};

// The preset of a tool and size; select and pan use the pen's row.
const BrushPreset& brushPreset(BrushTool tool, BrushSize size);
// The opacity strokes of this tool are drawn with (0.18 for the highlighter, else 1).
double toolOpacity(BrushTool tool);

// The current brush.
struct BrushConfig {
    BrushTool tool = BrushTool::pen;
    BrushSize size = BrushSize::medium;
    Argb color = kDefaultInkColor;

    const BrushPreset& preset() const { return brushPreset(tool, size); }
    BrushConfig copyWith(std::optional<BrushTool> newTool, std::optional<BrushSize> newSize = {},
                         std::optional<Argb> newColor = {}) const;
    // The radius range the live input hands to stroke smoothing. The highlighter draws one
    // constant radius.
    double maxR() const;
    double minR() const;
    friend bool operator==(const BrushConfig&, const BrushConfig&) = default;
};

// Axis-aligned box (left, top, right, bottom).
struct InkRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    friend bool operator==(const InkRect&, const InkRect&) = default;
};

// Box of the positions, radii not counted; none for no points.
std::optional<InkRect> positionBounds(std::span<const SP> points);
// Box of the ink discs: positions grown by each point's radius; none for no points.
std::optional<InkRect> inkBounds(std::span<const SP> points);

class CommittedStroke;
using StrokePtr = std::shared_ptr<const CommittedStroke>;
// A page's strokes in paint order; shared and never changed once built.
using StrokeList = std::shared_ptr<const std::vector<StrokePtr>>;

StrokeList makeStrokeList(std::vector<StrokePtr> strokes);

// One finished stroke. Strokes have no value equality: two strokes are the same stroke only when
// they are the same object, which is how edits find a stroke in a page's list.
class CommittedStroke {
public:
    static StrokePtr make(std::vector<SP> points, Argb color, BrushTool tool, double opacity,
                          std::optional<int> id = std::nullopt);

    const std::vector<SP>& points() const { return *points_; }
    Argb color() const { return color_; }
    BrushTool tool() const { return tool_; }
    double opacity() const { return opacity_; }
    // The stroke's id in the notebook store; none until the store has returned one.
    std::optional<int> id() const { return id_; }
    // Box of the ink discs, computed once; none for a stroke without points.
    const std::optional<InkRect>& bounds() const { return bounds_; }

    // Whether `other` paints exactly as this stroke does: the same points (shared, as an id patch
    // shares them), colour, tool and opacity. Caches of painted ink compare by this, so the store
    // handing out an id does not paint a page again.
    bool sameInk(const CommittedStroke& other) const {
        return points_ == other.points_ && color_ == other.color_ && tool_ == other.tool_ && opacity_ == other.opacity_;
    }

    // A new stroke with the same ink and the given id.
    StrokePtr withId(int id) const;
    // A new stroke with the same ink and no id (a stroke put back by undo is new for the store).
    StrokePtr withoutId() const;
    // A new stroke moved by (dx, dy), radii kept, without an id.
    StrokePtr shiftedBy(double dx, double dy) const;
    // A new stroke with other points and this stroke's colour, tool and opacity, without an id.
    StrokePtr withPoints(std::vector<SP> points) const;

private:
    struct Key {};

public:
    CommittedStroke(Key, std::shared_ptr<const std::vector<SP>> points, std::optional<InkRect> bounds, Argb color,
                    BrushTool tool, double opacity, std::optional<int> id);

private:
    std::shared_ptr<const std::vector<SP>> points_;
    std::optional<InkRect> bounds_;
    Argb color_;
    BrushTool tool_;
    double opacity_;
    std::optional<int> id_;
};

} // namespace quirn
