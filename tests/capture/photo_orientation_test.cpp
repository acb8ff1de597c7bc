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

// A red block in the top-left quarter of a blue photo, and where each of the seven turning
// orientations puts it. 48 x 32 falls on whole coding blocks (turned in the compressed data),
// 40 x 20 does not (decoded, turned and encoded again), and 1608 x 1608 does not but is large
// enough to lose its partial blocks, 8 pixels at the edges that move: all come out the same.
TEST(PhotoOrientation, EveryOrientationPutsTheTopLeftCornerWhereItBelongs) {
    enum Corner { topLeft, topRight, bottomRight, bottomLeft };
    struct Row {
        int orientation;
        bool swapsSides;
        Corner red;
    };
    const Row rows[] = {{2, false, topRight}, {3, false, bottomRight}, {4, false, bottomLeft}, {5, true, topLeft},
                        {6, true, topRight},  {7, true, bottomRight},  {8, true, bottomLeft}};
    for (const QSize size : {QSize(48, 32), QSize(40, 20), QSize(1608, 1608)}) {
        QImage photo(size, QImage::Format_RGB888);
        photo.fill(Qt::blue);
        QPainter(&photo).fillRect(0, 0, size.width() / 2, size.height() / 2, Qt::red);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << size.width() << "x" << size.height() << " orientation " << row.orientation);
            const QByteArray upright = bakeOrientationSync(test::jpegWithOrientation(photo, row.orientation));
            QImage image;
            ASSERT_TRUE(image.loadFromData(upright, "JPG"));
            // A large photo loses at most its partial blocks (under 16 pixels) at an edge that moves.
            const QSize expected = row.swapsSides ? size.transposed() : size;
            const int slack = size.width() > 100 ? 15 : 0;
            ASSERT_LE(expected.width() - image.width(), slack);
            ASSERT_LE(expected.height() - image.height(), slack);
            ASSERT_GE(expected.width() - image.width(), 0);
            ASSERT_GE(expected.height() - image.height(), 0);
            const int w = image.width(), h = image.height();
            const QPoint probe[] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {3 * w / 4, 3 * h / 4}, {w / 4, 3 * h / 4}};
            for (int c = 0; c < 4; ++c) {
                const QColor seen = image.pixelColor(probe[c]);
                EXPECT_TRUE(c == row.red ? reddish(seen) : bluish(seen)) << "corner " << c;
            }
            EXPECT_EQ(bakeOrientationSync(upright), upright) << "the tag is gone";
        }
    }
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
