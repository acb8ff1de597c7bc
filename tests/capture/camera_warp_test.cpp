// The calibration as stored, read back and handed to the warp.
#include "capture/models/camera_warp.h"
#include "platform/preferences.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

// Follows a camera's crop through its three forms: JSON text in the preferences, a CameraWarp
// value, and the eight pixel coordinates handed to the warp. The store keeps one entry per camera
// name, and load() gives nothing both for a missing entry and for text it cannot use. The reading
// cases write raw text straight into the preferences, so they do not depend on what save()
// produces.
struct StoredCase {
    const char* stored;
    std::optional<int> turns; // none: reads as no crop
};

TEST(CameraWarpStore, ReadsTheStoredFormAndRefusesWhatItCannotUse) {
    // The turn is cut to a whole number and wrapped into 0 to 3: 5 gives 1, -1 gives 3, 2.7 gives
    // 2, and a missing one counts as 0. A turn of the wrong type, or anything but four pairs of
    // numbers, refuses the whole entry.
    const StoredCase cases[] = {
        {R"({"c":[[0,0],[1,0],[1,1],[0,1]],"r":5})", 1},
        {R"({"c":[[0,0],[1,0],[1,1],[0,1]],"r":-1})", 3},
        {R"({"c":[[0,0],[1,0],[1,1],[0,1]],"r":2.7})", 2},
        {R"({"c":[[0,0],[1,0],[1,1],[0,1]],"r":4})", 0},
        {R"({"c":[[0,0],[1,0],[1,1],[0,1]]})", 0},
        {R"({"c":[[0,0],[1,0],[1,1]],"r":0})", std::nullopt},
        {R"({"c":[[0,0],[1,0],[1,1],[0,1],[0.5,0.5]],"r":0})", std::nullopt},
        {R"({"c":[[0,0],[1,0],[1,1],[0,"x"]],"r":0})", std::nullopt},
        {R"({"c":[[0,0],[1,0],[1,1],[0]],"r":0})", std::nullopt},
        {R"({"c":[[0,0],[1,0],[1,1],[0,1]],"r":"1"})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {R"(not json)", std::nullopt},
    };
    test::TempDir dir;
    PreferenceStore prefs(dir.file("prefs.json"), QStringLiteral("t."));
    CameraWarpStore store(prefs);
    EXPECT_FALSE(store.load(QStringLiteral("Desk cam")).has_value()) << "nothing stored";
    for (const StoredCase& c : cases) {
        prefs.setString(QStringLiteral("cam.warp.Desk cam"), QString::fromUtf8(c.stored));
        const std::optional<CameraWarp> warp = store.load(QStringLiteral("Desk cam"));
        ASSERT_EQ(warp.has_value(), c.turns.has_value()) << c.stored;
        if (warp) {
            EXPECT_EQ(warp->quarterTurns(), *c.turns) << c.stored;
        }
    }
}

TEST(CameraWarpStore, SavesCompactlyUnderTheCameraNameAndClears) {
    test::TempDir dir;
    PreferenceStore prefs(dir.file("prefs.json"), QStringLiteral("t."));
    CameraWarpStore store(prefs);
    const CameraWarp warp({QPointF(0.1, 0.2), QPointF(0.9, 0.1), QPointF(1, 1), QPointF(0, 0.75)}, 1);
    store.save(QStringLiteral("USB Camera"), warp);
    // Compared as exact text, so the format is fixed here: no spaces, corners written as decimals
    // even when whole (1.0), and the turn as an integer.
    EXPECT_EQ(prefs.getString(QStringLiteral("cam.warp.USB Camera")).value_or(QString()),
              QStringLiteral(R"({"c":[[0.1,0.2],[0.9,0.1],[1.0,1.0],[0.0,0.75]],"r":1})"));
    EXPECT_EQ(store.load(QStringLiteral("USB Camera")), warp);
    EXPECT_FALSE(store.load(QStringLiteral("Other")).has_value());
    store.clear(QStringLiteral("USB Camera"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("cam.warp.USB Camera")));
}

TEST(CameraWarp, IsTheIdentityOnlyExactly) {
    EXPECT_TRUE(CameraWarp::identity().isIdentity());
    EXPECT_FALSE(CameraWarp(CameraWarp::kIdentityCorners, 1).isIdentity());
    for (std::size_t i = 0; i < 4; ++i) {
        CameraWarp::Corners moved = CameraWarp::kIdentityCorners;
        // A shift this small must count as a crop. QPointF's own == is approximate, so comparing
        // whole points would not tell the two apart.
        moved[i].rx() += 1e-12;
        EXPECT_FALSE(CameraWarp(moved, 0).isIdentity()) << i;
    }
}

TEST(CameraWarp, GivesPixelCornersInOrder) {
    const std::array<float, 8> identity = CameraWarp::identity().toPixelCorners(100, 50);
    // The order is top left, top right, bottom right, bottom left, each as x then y, scaled by
    // width and height.
    EXPECT_EQ(identity, (std::array<float, 8>{0, 0, 100, 0, 100, 50, 0, 50}));
    const CameraWarp warp({QPointF(0.25, 0.5), QPointF(0.75, 0.5), QPointF(1, 1), QPointF(0, 1)}, 0);
    EXPECT_EQ(warp.toPixelCorners(200, 40), (std::array<float, 8>{50, 20, 150, 20, 200, 40, 0, 40}));
}

} // namespace
} // namespace quirn
