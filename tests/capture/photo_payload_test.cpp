// The photo packet: scaling, the first photo whole, and only the new ink of a later one.
#include "capture/models/photo_payload.h"
#include "capture/models/photo_pixels.h"
#include "photo_fixtures.h"
#include "support/wait_task.h"

#include <QtGui/QImage>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::encoded;
using test::paperWith;

// The region is in pixels of the analysed photo, while png is the size of the picture sent, which
// may be smaller. The -1 defaults can't pass for a real position.
struct Packet {
    int cropX = -1, cropY = -1, x = -1, y = -1, w = -1, h = -1;
    QSize png;
};

Packet read(const PhotoPayloadResult& r) {
    const auto j = nlohmann::json::parse(r.bytes.toStdString());
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // Key order is part of the packet.
    const std::string raw = r.bytes.toStdString();
    // The parsed object has sorted its keys, so their order can only be checked by position in the
    // raw text.
    EXPECT_LT(raw.find("\"image\""), raw.find("\"crop_x\""));
    EXPECT_LT(raw.find("\"crop_x\""), raw.find("\"crop_y\""));
    EXPECT_LT(raw.find("\"crop_y\""), raw.find("\"regions\""));
    EXPECT_EQ(j["regions"].size(), 1u);
    const auto& region = j["regions"][0];
    // The values are matched to Packet's members by position, so this list must change along with
    // the struct.
    Packet p{j["crop_x"], j["crop_y"], region["x"], region["y"], region["w"], region["h"], {}};
    QImage png;
    png.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(j["image"].get<std::string>())), "PNG");
    p.png = png.size();
    return p;
}

TEST(PhotoPayload, SendsAFirstPhotoWholeScaledTo1024AndItsPictureTo600) {
    struct Case {
        QSize photo, analysed, picture;
    };
    // The longest side is cut to 1024 for analysis and to 600 for the picture, and nothing is
    // enlarged. 4000 x 3000 gives 1024 x 768, then 600 x 450; 300 x 500 is under both limits and
    // stays as it is.
    const Case cases[] = {{{4000, 3000}, {1024, 768}, {600, 450}},
                          {{800, 600}, {800, 600}, {600, 450}},
                          {{300, 500}, {300, 500}, {300, 500}}};
    for (const Case& c : cases) {
        // The paper has no marks, yet a result is expected: without a baseline the photo is sent
        // whole, ink or not.
        const auto result = buildPhotoPayloadSync(encoded(paperWith(c.photo.width(), c.photo.height(), {}), "JPG"), {});
        ASSERT_TRUE(result) << c.photo.width();
        const Packet p = read(*result);
        EXPECT_EQ(p.cropX, 0);
        EXPECT_EQ(p.cropY, 0);
        EXPECT_EQ(QSize(p.w, p.h), c.analysed);
        EXPECT_EQ(p.png, c.picture);
        EXPECT_EQ(QSize(result->baseline.width, result->baseline.height), c.analysed);
        // The baseline keeps one grey byte for each analysed pixel, not for each pixel of the
        // smaller picture.
        EXPECT_EQ(result->baseline.gray.size(), c.analysed.width() * c.analysed.height());
    }
}

TEST(PhotoPayload, AgainstABaselineSendsOnlyNewInkLargeEnoughWithItsMargin) {
    // At 1024 x 768 nothing is scaled, and PNG keeps the pixels exact, so the expected crops can
    // be worked out from the marks.
    const QImage before = paperWith(1024, 768, {QRect(100, 100, 200, 40)});
    const auto first = buildPhotoPayloadSync(encoded(before, "PNG"), {});
    ASSERT_TRUE(first);
    const PhotoBaseline baseline = first->baseline;

    struct Case {
        const char* what;
        std::vector<QRect> marks;
        std::optional<QRect> crop;
    };
    // A thousandth of 1024 x 768 is about 786 pixels: 20 x 30 = 600 falls short, while 900, 800
    // and 960 pass. The margin is 16, so a 30 x 30 mark at (500, 400) gives 62 x 62 at (484, 384).
    // Near the left edge x stops at 0 and the width stays 10 + 32 = 42; at the right edge 56 is
    // cut to 1024 - 984 = 40. The two-pixel move is absorbed because old ink is grown by 3 pixels
    // first.
    const Case cases[] = {
        {"unchanged", {QRect(100, 100, 200, 40)}, std::nullopt},
        {"moved by two pixels", {QRect(102, 101, 200, 40)}, std::nullopt},
        {"20 x 30 is under a thousandth", {QRect(100, 100, 200, 40), QRect(500, 400, 20, 30)}, std::nullopt},
        {"30 x 30", {QRect(100, 100, 200, 40), QRect(500, 400, 30, 30)}, QRect(484, 384, 62, 62)},
        {"at x 5 the margin is cut, not shifted",
         {QRect(100, 100, 200, 40), QRect(5, 300, 10, 80)},
         QRect(0, 284, 42, 112)},
        {"at the right edge", {QRect(100, 100, 200, 40), QRect(1000, 300, 24, 40)}, QRect(984, 284, 40, 72)},
    };
    for (const Case& c : cases) {
        const auto result = buildPhotoPayloadSync(encoded(paperWith(1024, 768, c.marks), "PNG"), baseline);
        ASSERT_EQ(result.has_value(), c.crop.has_value()) << c.what;
        if (!result) continue;
        const Packet p = read(*result);
        EXPECT_EQ(QRect(p.x, p.y, p.w, p.h), *c.crop) << c.what;
        EXPECT_EQ(QPoint(p.cropX, p.cropY), c.crop->topLeft()) << c.what;
        EXPECT_EQ(p.png, c.crop->size()) << c.what;
        EXPECT_EQ(result->baseline.width, 1024) << "the new baseline is the whole photo";
    }
}

TEST(PhotoPayload, StretchesAPortraitBaselineByNearestNeighbour) {
    // The portrait baseline's mark covers, once stretched to 1024 x 768, the new photo's mark.
    const auto portrait = buildPhotoPayloadSync(encoded(paperWith(768, 1024, {QRect(220, 395, 31, 51)}), "PNG"), {});
    ASSERT_TRUE(portrait);
    // Stretching multiplies x by 4/3 and y by 3/4, so the old mark spans about 293 to 335 across
    // and 296 to 335 down. That covers the new mark at 300 to 330; the one at x 700 lies outside
    // it.
    EXPECT_FALSE(
        buildPhotoPayloadSync(encoded(paperWith(1024, 768, {QRect(300, 300, 30, 30)}), "PNG"), portrait->baseline));
    EXPECT_TRUE(
        buildPhotoPayloadSync(encoded(paperWith(1024, 768, {QRect(700, 300, 30, 30)}), "PNG"), portrait->baseline));
}

TEST(PhotoPayload, AWhitePhotoHasNoInkAndGarbageDecodesToNothing) {
    const QByteArray white = encoded(paperWith(400, 300, {}), "PNG");
    const auto first = buildPhotoPayloadSync(white, {});
    ASSERT_TRUE(first);
    EXPECT_EQ(otsuThreshold(first->baseline.gray), 127);
    // The same white photo that was sent as a first photo gives nothing here, since against a
    // baseline only new ink counts.
    EXPECT_FALSE(buildPhotoPayloadSync(white, first->baseline));
    EXPECT_FALSE(buildPhotoPayloadSync(QByteArray("not a photo"), {}));
    EXPECT_FALSE(test::waitTask(buildPhotoPayload(QByteArray("not a photo"))));
    EXPECT_TRUE(test::waitTask(buildPhotoPayload(white)));
}

TEST(PhotoPixels, ThresholdsDilatesAndBoxes) {
    // A single shade can't be split in two, so the threshold falls back to 127.
    EXPECT_EQ(otsuThreshold(QByteArray(100, char(200))), 127);
    QByteArray two(100, char(250));
    for (int i = 0; i < 30; ++i) two[i] = char(20);
    two[5] = char(30);
    // Any cut from 30 to 249 splits these shades alike; the lowest of them is expected.
    EXPECT_EQ(otsuThreshold(two), 30);

    QByteArray mask(20 * 20, 0);
    mask[10 * 20 + 10] = 1;
    mask[0] = 1;
    const QByteArray grown = dilateMask(mask, 20, 20);
    int set = 0;
    // Growth reaches 3 pixels each way. Around (10, 10) that is 7 x 7; at the corner only 0 to 3
    // lie inside, so 4 x 4.
    for (char c : grown) set += c;
    EXPECT_EQ(set, 49 + 16) << "a full 7 x 7 square and a clipped 4 x 4 one";
    // The box covers pixels set in the first mask but not in the second. They reach from 0 to 13
    // on both axes, hence 14; with the masks swapped nothing is left over.
    EXPECT_EQ(diffBox(grown, mask, 20, 20), (PixelBox{0, 0, 14, 14}));
    EXPECT_FALSE(diffBox(mask, grown, 20, 20));

    // Each column is doubled with no in-between values, as nearest neighbour requires.
    const QByteArray gray = resizeGray(QByteArray("\x01\x02\x03\x04", 4), 2, 2, 4, 2);
    EXPECT_EQ(gray, QByteArray("\x01\x01\x02\x02\x03\x03\x04\x04", 8));
}

TEST(PhotoPixels, BicubicResizeKeepsFlatColourAndRoundsSizes) {
    QImage flat(101, 77, QImage::Format_RGB888);
    flat.fill(QColor(30, 120, 200));
    const QImage small = resizeToMaxSide(flat, 50);
    // 77 * 50 / 101 is 38.1, rounded to 38. In the last check below, 2 * 600 / 3000 is 0.4, which
    // would round to 0 but is held at 1.
    EXPECT_EQ(small.size(), QSize(50, 38));
    EXPECT_EQ(small.pixelColor(25, 19), QColor(30, 120, 200));
    EXPECT_EQ(resizeToMaxSide(flat, 200).size(), flat.size());
    EXPECT_EQ(resizeToMaxSide(QImage(3000, 2, QImage::Format_RGB888), 600).size(), QSize(600, 1));
}

} // namespace
} // namespace quirn
