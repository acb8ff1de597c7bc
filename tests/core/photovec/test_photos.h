/*
 * Paints page pictures into a packed 8-bit RGB buffer and turns them into JPEG bytes and back with
 * TurboJPEG. Lines are rows of discs, and discs and quads write through one clipped pixel setter,
 * so shapes may run over the borders. Reading a pixel has no such clipping, so its coordinates
 * must lie inside the canvas.
 */
#pragma once
// Synthetic page photos for the photo vector tests and benchmark: an RGB canvas, drawing, JPEG.
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quirn::test {

struct Canvas {
    int w, h;
    std::vector<uint8_t> rgb;
    Canvas(int width, int height, uint8_t grey) : w(width), h(height), rgb(std::size_t(width) * height * 3, grey) {}
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    const uint8_t* at(int x, int y) const { return &rgb[(std::size_t(y) * w + x) * 3]; }
    // With grey left true, v sets all three channels and g and b are ignored; with false, v is the
    // red.
    void disc(double cx, double cy, double radius, uint8_t v, uint8_t g = 0, uint8_t b = 0, bool grey = true) {
        for (int y = int(cy - radius); y <= int(cy + radius); ++y)
            for (int x = int(cx - radius); x <= int(cx + radius); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                    set(x, y, v, grey ? v : g, grey ? v : b);
    }
    void line(double x0, double y0, double x1, double y1, double width, uint8_t v) {
        const double len = std::hypot(x1 - x0, y1 - y0);
        for (double t = 0; t <= len; t += 0.5) disc(x0 + (x1 - x0) * t / len, y0 + (y1 - y0) * t / len, width / 2, v);
    }
    // Fills the convex quadrilateral q (4 x,y pairs, either winding).
    void quad(const double* q, uint8_t v) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A pixel is inside when it lies on the same side of all four edges, so the four
                // cross products agree in sign whichever way the corners run.
                int pos = 0, neg = 0;
                for (int i = 0; i < 4; ++i) {
                    const int j = (i + 1) % 4;
                    const double c =
                        (q[2 * j] - q[2 * i]) * (y - q[2 * i + 1]) - (q[2 * j + 1] - q[2 * i + 1]) * (x - q[2 * i]);
                    (c >= 0 ? pos : neg)++;
                }
                if (pos == 4 || neg == 4) set(x, y, v, v, v);
            }
    }
    std::vector<uint8_t> jpeg(int quality = 90) const {
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // A null out makes TurboJPEG allocate the buffer, which is why it is copied and then
        // released with tjFree. The 4:2:0 sampling halves the colour resolution, so coloured marks
        // blur at their rims.
        tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
        std::vector<uint8_t> bytes(out, out + size);
        tjFree(out);
        tjDestroy(tj);
        return bytes;
    }
    static Canvas decode(const std::vector<uint8_t>& jpeg) {
        tjhandle tj = tjInitDecompress();
        int w = 0, h = 0, ss = 0, cs = 0;
        tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &ss, &cs);
        Canvas c(w, h, 0);
        tjDecompress2(tj, jpeg.data(), jpeg.size(), c.rgb.data(), w, 0, h, TJPF_RGB, 0);
        tjDestroy(tj);
        return c;
    }
};

} // namespace quirn::test
