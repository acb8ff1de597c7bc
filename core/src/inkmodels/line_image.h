#pragma once
// The picture the line reader looks at: a line of ink, its slant taken out, drawn into a strip a
// fixed number of pixels high, in channels that keep what a picture alone would lose of the pen:
// which way the pen went at each pixel (four orientations, the way of travel left out, so a
// stroke drawn backwards looks the same) and where strokes start and end. The strip is as wide as
// the line's shape makes it at that height; the reader reads it column by column.
//
// The line is scaled to its own height, so a picture alone would not show whether the tallest
// letter stands a capital high over the small ones or is one of them: a last channel holds, on
// every row, how much of the line's writing crosses that row (the share of the busiest row). The
// small letters make the busiest rows, so it marks the band between the baseline and the x-height
// across the whole strip, and a letter that rises out of it is seen to rise wherever it stands.
// Channels are only ever added at the end: a network made for the first five reads as it did.
#include "inkmodels/glyph_font.h"

#include <vector>

namespace quirn::core::inkmodels {

struct LineImage {
    static constexpr int kHeight = 32;
    static constexpr int kChannels = 6;
    static constexpr int kRowShare = 5;    // the channel of the rows the line's writing crosses
    static constexpr int kMargin = 2;      // pixels left clear round the ink
    static constexpr int kMaxWidth = 3072; // a longer line is drawn smaller
    int width = 0;
    std::vector<float> pixels; // kChannels x kHeight x width, channel first, row 0 at the top

    // How the upright ink maps onto the strip: column = (x - left) * scale + kMargin, where x is
    // the point's x with the slant taken out (x - slant * y).
    double slant = 0, left = 0, scale = 1;
    float at(int channel, int row, int column) const {
        return pixels[(std::size_t(channel) * kHeight + std::size_t(row)) * std::size_t(width) + std::size_t(column)];
    }
    // Where a point of the ink lands across the strip.
    double columnOf(const Pt& p) const { return (p.x - slant * p.y - left) * scale + kMargin; }
};

// The strip of `strokes` (y up, as the readers get ink). Empty ink gives a strip of width 0.
LineImage lineImage(const std::vector<Polyline>& strokes);

} // namespace quirn::core::inkmodels
