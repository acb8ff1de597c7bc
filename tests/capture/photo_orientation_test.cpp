// Straightening a still by its EXIF orientation.
#include "capture/models/photo_orientation.h"
#include "photo_fixtures.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

// 40 x 20: red on the left half, blue on the right.
QImage halves() {
    QImage image(40, 20, QImage::Format_RGB888);
    image.fill(Qt::blue);
    QPainter p(&image);
    p.fillRect(0, 0, 20, 20, Qt::red);
    return image;
}

bool reddish(QColor c) {
    return c.red() > 180 && c.blue() < 80;
}
bool bluish(QColor c) {
    return c.blue() > 180 && c.red() < 80;
}

TEST(PhotoOrientation, TurnsOrientationSixUprightAndReencodes) {
    const QByteArray tagged = test::jpegWithOrientation(halves(), 6);
    const QByteArray upright = test::waitTask(bakeOrientation(tagged));
    EXPECT_NE(upright, tagged);
    QImage image;
    ASSERT_TRUE(image.loadFromData(upright, "JPG"));
    // A quarter turn clockwise: the photo's left edge is now its top.
    EXPECT_EQ(image.size(), QSize(20, 40));
    EXPECT_TRUE(reddish(image.pixelColor(10, 5)));
    EXPECT_TRUE(bluish(image.pixelColor(10, 34)));
    // The tag is gone, so nothing turns it a second time.
    EXPECT_EQ(bakeOrientationSync(upright), upright);
}

TEST(PhotoOrientation, PassesUprightPhotosThroughByteForByte) {
    const QByteArray one = test::jpegWithOrientation(halves(), 1);
    EXPECT_EQ(bakeOrientationSync(one), one);
    const QByteArray plain = test::encoded(halves(), "JPG", 90);
    EXPECT_EQ(test::waitTask(bakeOrientation(plain)), plain);
}

TEST(PhotoOrientation, RefusesBytesThatAreNotAJpeg) {
    EXPECT_THROW(bakeOrientationSync(QByteArray("garbage")), std::runtime_error);
    EXPECT_THROW(bakeOrientationSync(test::encoded(halves(), "PNG")), std::runtime_error);
    EXPECT_THROW(test::waitTask(bakeOrientation(QByteArray("garbage"))), std::runtime_error);
}

} // namespace
} // namespace quirn
