#pragma once
// The conversion between a CommittedStroke and the notebook store's stroke record, over plain
// structs that mirror the store's record field by field (the bridge's record maps onto these).
//
// The store keeps each point's position and pressure, the RGB colour, the tool and one base
// radius; it drops the colour's alpha, the opacity and the sample times. A stroke reads back as it
// was shown: the positions as they were (a snapped rectangle keeps its corners, a small 3 its
// middle point), each point's radius carried in its pressure as a share of twice the base radius,
// and the tool's own opacity (a reloaded highlighter stays translucent). A record whose points all
// have pressure 0.5 reads back at the base radius throughout.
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
// radius (2 without points) and every position with its radius as the pressure r / (2 base),
// within 0 to 1 (0.5 for every point of a stroke of one radius).
StoredStroke toStoredStroke(const CommittedStroke& stroke);

// Stroke smoothing (the native core's processStroke): samples, minimum radius, maximum radius.
using StrokeSmoother = std::function<std::vector<SP>(std::span<const RawSample>, double minR, double maxR)>;

// The stroke a stored record reads back as: the stored positions, each radius 2 base pressure.
// A record without points gives an empty pen stroke of the default ink colour.
StrokePtr fromStoredStroke(const StoredStroke& record);

} // namespace quirn
