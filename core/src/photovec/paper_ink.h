#pragma once
// The writing of a photographed paper page, and nothing else, on the notebook's page raster.
//
// 1. The paper: the largest bright, pale region of the photo (so the table and the page's edge are
//    left out), its four corners from the region's extreme points; a photo that is all paper keeps
//    its own corners.
// 2. The paper is straightened onto the page raster (one pixel per page unit), its proportions
//    kept: it fills the page's width (or height) from the top left, so what was written a third of
//    the way down the paper lands a third of the way down the page, at the same size against it.
// 3. Light: the paper's own brightness is estimated coarsely (the brightest of each block,
//    smoothed) and divided out, which takes shadows and uneven light away with the paper colour.
// 4. Ink: darker than the paper by a clear margin. Rulings, squares and margin lines are long,
//    thin, straight runs across the page; where such a run is paler than the writing, or ruled in a
//    colour (blue squares, a red margin), it is taken out, except where writing crosses it. A
//    student's own line drawn across the page is as dark as the writing and stays.
// 5. Specks go; what is left is the ink mask the vectoriser traces.
#include <cstdint>
#include <vector>

namespace quirn::core::photovec {

struct InkMask {
    int width = 0, height = 0;
    std::vector<uint8_t> ink; // row-major, 1 = ink
};

// Throws PhotoError for what is not a readable JPEG.
InkMask paperInk(const std::vector<uint8_t>& jpeg, int pageWidth, int pageHeight);

} // namespace quirn::core::photovec
