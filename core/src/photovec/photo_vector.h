#pragma once
// Photo vectors: straighten a page photo (perspective warp of a JPEG) and turn a photographed page
// of handwriting into strokes of cubic segments in page units.
//
// The vectoriser is classical: the paper is found in the photo and straightened onto the page
// raster (one pixel per page unit), its light evened out and its rulings taken away (paper_ink.h);
// the ink left is thinned to one-pixel lines (Zhang-Suen), traced into polylines, simplified and
// fitted with chained cubics (Catmull-Rom tangents). The text-detection model named at init is
// checked for, not used.
#include "wire/records.h"

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::core::photovec {

class PhotoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Gray {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // row-major
};

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // row-major, 3 bytes a pixel
};
// A JPEG decoded in colour, scaled down as far as keeps its long side at least `minLongSide`.
Rgb decodeRgb(const std::vector<uint8_t>& jpeg, int minLongSide);

// `corners`: top-left, top-right, bottom-right, bottom-left (x, y) in photo pixels. The output is
// width x height after `quarterTurns` clockwise turns of the straightened page.
std::vector<uint8_t> warpJpeg(const std::vector<uint8_t>& jpeg, const std::vector<float>& corners, uint32_t width,
                              uint32_t height, uint32_t quarterTurns, int quality = 90);

// The page raster of a photo: grey, pageWidth x pageHeight.
Gray pageRaster(const std::vector<uint8_t>& jpeg, int pageWidth, int pageHeight);
// Strokes of the dark lines of a page raster.
std::vector<PvStrokeDto> vectorise(const Gray& page);
// Strokes of an ink mask (1 = ink), traced along its middle.
std::vector<PvStrokeDto> traceInk(std::vector<uint8_t> ink, int width, int height);

class Vectoriser {
public:
    static Vectoriser& instance();
    void init(const std::string& modelPath, float pageWidth, float pageHeight);
    void reset();
    PvCaptureDto capture(const std::vector<uint8_t>& jpeg);

private:
    std::mutex mutex_;
    bool ready_ = false;
    int width_ = 768;
    int height_ = 1024;
    uint32_t step_ = 0;
};

} // namespace quirn::core::photovec
