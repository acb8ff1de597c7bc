#pragma once
// The conversion between a CommittedStroke and the notebook store's stroke record, over plain
// structs that mirror the store's record field by field (the bridge's record maps onto these).
//
// The store keeps positions, the RGB colour, the tool and one base radius; it drops the colour's
// alpha, the opacity, each point's radius and the sample times. Reading back therefore restores
// what can be restored from the tool and the base radius:
// - the opacity is the tool's own (a reloaded highlighter stays translucent);
// - the radii are smoothed again within the range the live brush used around its nominal width
//   (0.7 to 1.3 times the base radius, the base radius alone for the highlighter), so reloaded
//   ink keeps the weight it had while it was drawn.
#include "ink/ink_types.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quirn {

struct StoredPoint {
    float x = 0;
    float y = 0;
    float pressure = 0;
    friend bool operator==(const StoredPoint&, const StoredPoint&) = default;
};

struct StoredStroke {
    std::int32_t id = 0;
    std::uint8_t colorR = 0;
    std::uint8_t colorG = 0;
    std::uint8_t colorB = 0;
    float baseRadius = 0;
    std::int32_t toolIndex = 0;
    bool isErase = false;
    std::vector<StoredPoint> points;
    friend bool operator==(const StoredStroke&, const StoredStroke&) = default;
};

inline constexpr float kStoredPressure = 0.5f;
inline constexpr float kEmptyStrokeBaseRadius = 2.0f;

// The record to save: id 0 (the store assigns one), RGB of the colour, the tool's index, the mean
// radius (2 without points) and every position with pressure 0.5.
StoredStroke toStoredStroke(const CommittedStroke& stroke);

struct SmoothingRange {
    double minR = 0;
    double maxR = 0;
};
// The radius range a stored stroke is smoothed again with.
SmoothingRange reloadSmoothingRange(const StoredStroke& record);

// Stroke smoothing (the native core's processStroke): samples, minimum radius, maximum radius.
using StrokeSmoother = std::function<std::vector<SP>(std::span<const RawSample>, double minR, double maxR)>;

// The stroke a stored record reads back as. A record without points gives an empty pen stroke of
// the default ink colour; the smoother is not called for it.
StrokePtr fromStoredStroke(const StoredStroke& record, const StrokeSmoother& smooth);

} // namespace quirn
