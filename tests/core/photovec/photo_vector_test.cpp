// Photo vectors through the frame: a photographed page straightened to 768 x 1024 (and turned),
// refused corners and photos, and captures of blank and written pages.
#include "frame/frame.h"
#include "frame_calls.h"
#include "ops/ops.h"
#include "scratch_dir.h"
#include "test_photos.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quirn::core {
namespace {

using test::Canvas;
using wire::Bytes8;

// Each helper sends one request through call and reads the reply by one layout: a first byte that
// is 0 on success, then the payload. The warp tests never call init; the capture test calls it
// first, then resets before counting steps.
class PhotoVectorTest : public test::FrameCallTest {
protected:
    void SetUp() override { registerPhotoVectorOps(frame_.registry()); }

    // The fields are written in the order photo, corners, width, height, turns. A refused request
    // gives back empty bytes, with its message in error if the caller passed one.
    Bytes8 warp(const Bytes8& jpeg, const std::vector<float>& corners, uint32_t w, uint32_t h, uint32_t turns,
                std::string* error = nullptr) {
        const Bytes8 reply = call(OpId::pvWarpJpeg, [&](wire::Writer& wr) {
            wr.write<Bytes>(jpeg);
            wr.write<List<F32>>(corners);
            wr.u32(w);
            wr.u32(h);
            wr.u32(turns);
        });
        if (error) *error = errorOf(reply);
        if (reply[0] != 0) return {};
        wire::Reader r(reply);
        // Skips the status byte so that the read starts at the payload.
        r.u8();
        return r.read<Bytes>();
    }
    std::string init(const std::string& model) {
        return errorOf(call(OpId::pvInit, [&](wire::Writer& w) {
            w.str(model);
            w.f32(768);
            w.f32(1024);
        }));
    }
    PvCaptureDto capture(const Bytes8& jpeg) {
        const Bytes8 reply = call(OpId::pvCapture, [&](wire::Writer& w) { w.write<Bytes>(jpeg); });
        EXPECT_EQ(errorOf(reply), "");
        wire::Reader r(reply);
        r.u8();
        return r.read<PvCaptureDto>();
    }
    // The file holds just the word "model", not a network: the capture test needs init to accept
    // this path and to refuse one where no file exists. The temporary stream closes at the end of
    // its statement, so the text is written before the path is returned.
    std::string modelFile() {
        const auto path = scratch_.path() / "PP-OCRv5_mobile_det.mnn";
        std::ofstream(path) << "model";
        return path.string();
    }

    test::ScratchDir scratch_;
};

// A page photographed at an angle: white paper with a dark frame along its edges and a red mark in
// its top-left corner, on a grey table.
constexpr double kCorners[8] = {300, 150, 1350, 220, 1250, 1100, 250, 1000};

Canvas tiltedPage() {
    Canvas photo(1600, 1200, 90);
    photo.quad(kCorners, 245);
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        // The edge drawn just inside the paper.
        const double cx = (kCorners[0] + kCorners[2] + kCorners[4] + kCorners[6]) / 4;
        const double cy = (kCorners[1] + kCorners[3] + kCorners[5] + kCorners[7]) / 4;
        // Moves a coordinate 1.2% of the way to the mean of the corners. The mean is (787.5,
        // 617.5), so the corner (300, 150) becomes about (305.9, 155.6), which leaves room for the
        // line's 3 px radius on the paper.
        auto in = [&](double v, double c) { return v + (c - v) * 0.012; };
        photo.line(in(kCorners[2 * i], cx), in(kCorners[2 * i + 1], cy), in(kCorners[2 * j], cx),
                   in(kCorners[2 * j + 1], cy), 6, 20);
    }
    photo.disc(kCorners[0] + 60, kCorners[1] + 60, 25, 220, 30, 30, false);
    return photo;
}

std::vector<float> corners() {
    return std::vector<float>(std::begin(kCorners), std::end(kCorners));
}

bool dark(const uint8_t* p) {
    return p[0] < 100 && p[1] < 100 && p[2] < 100;
}
// The mark is painted 220, 30, 30, so the limits leave room for JPEG loss. White paper fails on
// its green and blue.
bool red(const uint8_t* p) {
    return p[0] > 150 && p[1] < 100 && p[2] < 100;
}

TEST_F(PhotoVectorTest, TiltedPageWarpsToAStraightPage) {
    // At full size, and at a quarter, where the photo is decoded smaller than it is (the page's
    // edges are four times the output's): the same page either way.
    for (const int k : {1, 4}) {
        SCOPED_TRACE(k);
        const int W = 768 / k, H = 1024 / k;
        const Bytes8 out = warp(tiltedPage().jpeg(), corners(), uint32_t(W), uint32_t(H), 0);
        ASSERT_FALSE(out.empty());
        const Canvas page = Canvas::decode(out);
        ASSERT_EQ(page.w, W);
        ASSERT_EQ(page.h, H);
        // The frame runs straight along all four sides, the middle is paper.
        for (int t = 80; t <= 940; t += 20) {
            SCOPED_TRACE(t);
            const int at = t / k, reach = 16 / k;
            // The 6 px frame is a pixel and a half wide at a quarter: grey there, clearly not paper.
            auto edge = [&](const uint8_t* p) { return k == 1 ? dark(p) : p[0] < 190 && p[1] < 190 && p[2] < 190; };
            // Looks inward from the output's edge, since the frame was drawn a little inside the
            // paper and so lands a few pixels in: up to 16 px at full size, 4 at a quarter.
            auto darkNear = [&](auto pixel) {
                for (int d = 0; d < reach; ++d)
                    if (edge(pixel(d))) return true;
                return false;
            };
            // Here t is a column, and the full output is only 768 wide; as a row it may run to 940
            // of 1024.
            if (t < 700) {
                EXPECT_TRUE(darkNear([&](int d) { return page.at(at, d); })) << "top";
                EXPECT_TRUE(darkNear([&](int d) { return page.at(at, H - 1 - d); })) << "bottom";
            }
            EXPECT_TRUE(darkNear([&](int d) { return page.at(d, at); })) << "left";
            EXPECT_TRUE(darkNear([&](int d) { return page.at(W - 1 - d, at); })) << "right";
            EXPECT_FALSE(dark(page.at(W / 2, at)));
            // This column can pass through the red mark, which does not count as dark because its
            // red channel is high.
            EXPECT_FALSE(dark(page.at(40 / k, at)));
        }
        EXPECT_TRUE(red(page.at(45 / k, 55 / k))) << "the top-left mark stays top left";
        test::Canvas(page).jpeg(); // decodable round trip
    }
}

// Width and height are those of the page after turning. With three turns into 1024 x 768, the
// mark's place (45, 55) on the upright page goes to (55, 768 - 45 = 723).
TEST_F(PhotoVectorTest, QuarterTurnsTurnClockwise) {
    struct Row {
        uint32_t turns, w, h;
        int markX, markY; // where the top-left mark lands
    };
    const Row rows[] = {
        {1, 768, 1024, 768 - 55, 45}, {2, 768, 1024, 768 - 45, 1024 - 55}, {3, 1024, 768, 55, 768 - 45}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.turns);
        const Canvas page = Canvas::decode(warp(tiltedPage().jpeg(), corners(), row.w, row.h, row.turns));
        ASSERT_EQ(page.w, int(row.w));
        ASSERT_EQ(page.h, int(row.h));
        EXPECT_TRUE(red(page.at(row.markX, row.markY)));
    }
}

TEST_F(PhotoVectorTest, BadWarpRequestsAreRefused) {
    const Bytes8 jpeg = tiltedPage().jpeg();
    struct Row {
        const char* name;
        Bytes8 photo;
        std::vector<float> corners;
        uint32_t w, h, turns;
    };
    // Each row spoils one input and keeps the rest valid. In "crossed corners" the first and third
    // sides cut each other at (50, 50); the cut-off JPEG still begins with a real JPEG header,
    // unlike the row before it.
    const Row rows[] = {
        {"six values", jpeg, {0, 0, 10, 0, 10, 10}, 768, 1024, 0},
        {"crossed corners", jpeg, {0, 0, 100, 100, 100, 0, 0, 100}, 768, 1024, 0},
        {"all corners equal", jpeg, {5, 5, 5, 5, 5, 5, 5, 5}, 768, 1024, 0},
        {"not a number", jpeg, {0, 0, NAN, 0, 100, 100, 0, 100}, 768, 1024, 0},
        {"five turns", jpeg, corners(), 768, 1024, 5},
        {"empty output", jpeg, corners(), 0, 1024, 0},
        {"not a JPEG", Bytes8{'n', 'o', 'p', 'e', 0, 1, 2}, corners(), 768, 1024, 0},
        {"cut-off JPEG", Bytes8(jpeg.begin(), jpeg.begin() + 200), corners(), 768, 1024, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        warp(row.photo, row.corners, row.w, row.h, row.turns, &error);
        EXPECT_NE(error, "");
    }
}

TEST_F(PhotoVectorTest, CapturesTraceTheWritingInPageUnits) {
    EXPECT_NE(init((scratch_.path() / "missing.mnn").string()), "");
    ASSERT_EQ(init(modelFile()), "");
    call(OpId::pvReset, [](wire::Writer&) {});

    // A blank page, slightly uneven paper: no strokes.
    Canvas blank(1536, 2048, 235);
    // Slanting streaks only 7 levels darker than the paper (228 on 235), which must not be taken
    // for ink.
    for (int y = 0; y < blank.h; y += 7) blank.line(0, y, 1535, y + 40, 1, 228);
    const PvCaptureDto none = capture(blank.jpeg());
    EXPECT_EQ(none.step, 1u);
    EXPECT_TRUE(none.strokes.empty());

    // A diagonal line and a circle, drawn at twice page scale.
    Canvas written(1536, 2048, 235);
    // Photo pixels are halved to get page units: the line should come back from (100, 100) to
    // (600, 800), and the circle around (550, 250) with radius 90. The two do not touch, so they
    // cannot merge into one stroke.
    written.line(200, 200, 1200, 1600, 8, 30);
    for (double a = 0; a < 2 * M_PI; a += 0.002) written.disc(1100 + 180 * std::cos(a), 500 + 180 * std::sin(a), 4, 30);
    const PvCaptureDto got = capture(written.jpeg());
    EXPECT_EQ(got.step, 2u) << "no reset between captures of one page";
    // Some extra pieces are tolerated, but the checks below still need one stroke that spans the
    // whole diagonal and one that closes the circle.
    ASSERT_GE(got.strokes.size(), 2u);
    ASSERT_LE(got.strokes.size(), 6u);
    bool diagonal = false, circle = false;
    for (const PvStrokeDto& s : got.strokes) {
        ASSERT_FALSE(s.cubics.empty());
        for (std::size_t i = 0; i < s.cubics.size(); ++i) {
            const PvCubicDto& c = s.cubics[i];
            // Five units of slack around the 768 x 1024 page, for control points as well as end
            // points.
            for (float x : {c.x0, c.x1, c.x2, c.x3}) EXPECT_TRUE(x >= -5 && x <= 773);
            for (float y : {c.y0, c.y1, c.y2, c.y3}) EXPECT_TRUE(y >= -5 && y <= 1029);
            if (i > 0) {
                // Compared exactly: neighbouring cubics must share the same joint, not merely come
                // close.
                EXPECT_EQ(c.x0, s.cubics[i - 1].x3);
                EXPECT_EQ(c.y0, s.cubics[i - 1].y3);
            }
        }
        const PvCubicDto& first = s.cubics.front();
        const PvCubicDto& last = s.cubics.back();
        auto near = [](float x, float y, float px, float py) { return std::hypot(x - px, y - py) < 10; };
        // A stroke may be traced from either end, so both directions count.
        if ((near(first.x0, first.y0, 100, 100) && near(last.x3, last.y3, 600, 800)) ||
            (near(first.x0, first.y0, 600, 800) && near(last.x3, last.y3, 100, 100)))
            diagonal = true;
        float minX = 1e9, maxX = -1e9;
        for (const PvCubicDto& c : s.cubics) {
            minX = std::min(minX, c.x0);
            maxX = std::max(maxX, c.x0);
        }
        // The circle spans x from 460 to 640, and each limit gives it 10 units of slack. The
        // diagonal ends at x = 600, so it cannot pass, and the start must also meet the end.
        if (minX < 470 && maxX > 630 && near(first.x0, first.y0, last.x3, last.y3)) circle = true;
    }
    EXPECT_TRUE(diagonal);
    EXPECT_TRUE(circle);

    call(OpId::pvReset, [](wire::Writer&) {});
    EXPECT_EQ(capture(blank.jpeg()).step, 1u);
    // Sent with call directly, because the capture helper expects every reply to succeed.
    EXPECT_NE(errorOf(call(OpId::pvCapture, [](wire::Writer& w) { w.write<Bytes>(Bytes8{1, 2, 3}); })), "");
}

} // namespace
} // namespace quirn::core
