// The camera capture page, its review and the corner editor, offscreen over the folder camera.
#include "capture/camera_calibration_page.h"
#include "capture/camera_capture_page.h"
#include "capture/capture_review_page.h"
#include "capture/glass_controls.h"
#include "capture/models/camera_warp.h"
#include "library/real_core.h"
#include "photo_fixtures.h"
#include "platform/preferences.h"
#include "services/folder_camera.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace quirn {
namespace {

// Runs the capture page, its review and the corner editor on cameras made of folders, where the
// folder's name is the camera's name and the files in it give its lens and photo. Opening,
// shooting and loading finish on the event loop, so the tests follow such a step with until(),
// which pumps events until a condition holds and returns false once the limit has passed. A page
// reports its end through a callback into `finished` and `result`. The preferences outlive each
// page and carry the chosen camera, the mirror flag and the crop to the next one.
template <class F> bool until(F done, int limitMs = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The short sleep keeps the loop from spinning at full speed when no events are waiting.
        QThread::msleep(1);
    }
    return true;
}

// A photographed page: ruled paper with some dark writing, 600 x 800.
QImage pagePhoto(QColor paper = QColor(240, 236, 225)) {
    QImage image(600, 800, QImage::Format_RGB888);
    image.fill(paper);
    QPainter p(&image);
    p.setPen(QPen(QColor(180, 190, 210), 2));
    for (int y = 120; y < 780; y += 40) p.drawLine(40, y, 560, y);
    p.setPen(QPen(QColor(30, 30, 40), 6));
    p.drawLine(80, 150, 300, 160);
    p.drawLine(80, 230, 420, 225);
    return image;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT_TRUE returns from this helper only: the test is marked as failed but its caller goes
    // on. It also needs the helper to return void.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A test calls cameras() first, which makes the service, and then open(), which needs it. open()
// may be called again after page->close(), but it does not reset `finished` or `result`, so those
// keep what the earlier page reported.
class CapturePage : public testing::Test {
protected:
    // Cameras as (name, lens) with one photo each.
    void cameras(std::vector<std::pair<QString, const char*>> list) {
        for (const auto& [name, lens] : list) {
            QDir().mkpath(temp.file("cams/" + name));
            writeFile(temp.file("cams/" + name + "/lens"), lens);
            writeFile(temp.file("cams/" + name + "/1.jpg"), test::encoded(pagePhoto(), "JPG", 90));
        }
        service = std::make_unique<host::FolderCamera>(temp.file("cams"));
    }
    void open() {
        window.resize(480, 800);
        window.show();
        page = new CameraCapturePage(*service, &prefs, &window, [this](std::optional<QByteArray> r) {
            finished = true;
            result = std::move(r);
        });
        // An error ends the wait as well as a ready camera, so the tests of missing and failing
        // cameras can use open() too.
        ASSERT_TRUE(until([&] { return page->cameraReady() || page->errorText(); }));
    }
    void click(QAbstractButton* b) {
        // A disabled button ignores the mouse, which would otherwise show up only later, as a wait
        // that runs out.
        ASSERT_TRUE(b && b->isVisible() && b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The order of these members matters: the window goes before the service and the preferences,
    // which a page still open in it refers to, and the directory goes last.
    test::TempDir temp;
    PreferenceStore prefs{temp.file("prefs.json"), QStringLiteral("t.")};
    std::unique_ptr<host::FolderCamera> service;
    QWidget window;
    // The window owns the page; this pointer turns null by itself when the page is deleted.
    QPointer<CameraCapturePage> page;
    bool finished = false;
    std::optional<QByteArray> result;
};

TEST(CameraChoice, PrefersTheRememberedThenTheBackCamera) {
    const std::vector<CameraDescription> frontBack = {{QStringLiteral("Front"), LensDirection::front},
                                                      {QStringLiteral("Rear"), LensDirection::back}};
    struct Case {
        std::vector<CameraDescription> cameras;
        std::optional<QString> remembered;
        std::optional<int> chosen;
    };
    // A remembered name wins if it is in the list, so "Front" gives 0. "Gone" is not, so the back
    // camera at 1 is taken. With no back camera the first one is chosen, and an empty list gives
    // none even with a name remembered.
    const Case cases[] = {
        {frontBack, std::nullopt, 1},
        {frontBack, QStringLiteral("Front"), 0},
        {frontBack, QStringLiteral("Gone"), 1},
        {{{QStringLiteral("A"), LensDirection::external}, {QStringLiteral("B"), LensDirection::front}},
         std::nullopt,
         0},
        {{}, QStringLiteral("A"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CameraCapturePage::chooseCamera(c.cameras, c.remembered), c.chosen);
}

TEST_F(CapturePage, SwitchesInTurnAndRemembersTheCameraByName) {
    cameras({{"Cam A", "external"}, {"Cam B", "back"}, {"Cam C", "front"}});
    open();
    EXPECT_EQ(page->index(), 1) << "the back camera first";
    // The label counts from 1, so index 1 of three reads "2/3".
    EXPECT_EQ(page->cameraLabel(), QStringLiteral("2/3 \u00b7 Cam B"));
    test::snapshotWidget(window, "capture_preview");
    std::vector<int> order{page->index()};
    for (int i = 0; i < 3; ++i) {
        click(page->switchButton());
        ASSERT_TRUE(until([&] { return !page->switching(); }));
        order.push_back(page->index());
    }
    // Switching goes up the list and wraps from the last camera to the first, so three switches
    // among three cameras return to the start.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 1}));
    // What is stored is the name, despite the key, so the choice does not depend on the camera's
    // place in the list.
    EXPECT_EQ(prefs.getString(QStringLiteral("cam.capture_idx")).value_or(QString()), QStringLiteral("Cam B"));
    // An open page holds one camera, so the two counts differ by one while it is on show.
    EXPECT_EQ(service->opened() - service->released(), 1) << "each switch released the camera it replaced";

    // The next start opens the camera switched to; the back camera again once that one is gone.
    click(page->switchButton());
    ASSERT_TRUE(until([&] { return !page->switching(); }));
    page->close();
    open();
    EXPECT_EQ(page->cameraList()[std::size_t(page->index())].name, QStringLiteral("Cam C"));
    page->close();
    // The preference still names "Cam C" after its folder is gone, so this start has to get past a
    // remembered name that no longer matches.
    QDir(temp.file("cams/Cam C")).removeRecursively();
    open();
    EXPECT_EQ(page->cameraList()[std::size_t(page->index())].name, QStringLiteral("Cam B"));
}

TEST_F(CapturePage, OneCameraHasNoSwitchNorLabelAndTheMirrorInTheCorner) {
    cameras({{"Only", "back"}});
    open();
    EXPECT_FALSE(page->switchButton()->isVisible());
    EXPECT_FALSE(page->cameraLabelView()->isVisible());
    EXPECT_TRUE(page->mirrorButton()->isVisible());
    // QRect::right() is the last column inside the rect, hence the extra 1 beside the margin of
    // 16.
    EXPECT_EQ(page->mirrorButton()->geometry().right(), window.width() - 16 - 1);
}

TEST_F(CapturePage, RemembersTheMirrorPerCamera) {
    cameras({{"Cam A", "back"}, {"Cam B", "front"}});
    open();
    EXPECT_FALSE(page->mirrored());
    EXPECT_EQ(page->mirrorButton()->toolTip(), QStringLiteral("Enable horizontal mirror (selfie view)"));
    click(page->mirrorButton());
    ASSERT_TRUE(until([&] { return page->mirrored(); }));
    EXPECT_EQ(prefs.getBool(QStringLiteral("cam.mirror.Cam A")), true)
        << "stored though the desktop has no mirror call";
    // The tip names what the next click will do, not the present state, so it changes along with
    // the flag.
    EXPECT_EQ(page->mirrorButton()->toolTip(), QStringLiteral("Disable horizontal mirror (text reads left-to-right)"));
    click(page->switchButton());
    ASSERT_TRUE(until([&] { return !page->switching(); }));
    EXPECT_FALSE(page->mirrored()) << "Cam B has no stored flag";
    click(page->switchButton());
    ASSERT_TRUE(until([&] { return !page->switching(); }));
    EXPECT_TRUE(page->mirrored()) << "Cam A opens mirrored";
}

TEST_F(CapturePage, WithoutCamerasSaysSoAndKeepsOnlyBackAndShutter) {
    QDir().mkpath(temp.file("cams/empty/nothing"));
    // The service is pointed at a folder with nothing in it, which gives an empty camera list
    // rather than a camera that fails.
    service = std::make_unique<host::FolderCamera>(temp.file("cams/empty/nothing"));
    open();
    EXPECT_EQ(page->errorText().value_or(QString()), QStringLiteral("No cameras available"));
    EXPECT_TRUE(page->backButton()->isVisible());
    EXPECT_TRUE(page->shutterButton()->isVisible());
    EXPECT_FALSE(page->mirrorButton()->isVisible());
    EXPECT_FALSE(page->calibrateButton()->isVisible());
    click(page->backButton());
    EXPECT_TRUE(finished);
    // Leaving with the back button still calls back, but without a photo.
    EXPECT_FALSE(result);
}

TEST_F(CapturePage, ACameraThatFailsToOpenShowsTheErrorAndTheSwitchStillWorks) {
    cameras({{"Broken", "back"}, {"Good", "front"}});
    // The folder and its lens file stay, so the camera is still listed and, being the back one,
    // chosen; without its photo it then fails to open.
    QFile::remove(temp.file("cams/Broken/1.jpg"));
    open();
    EXPECT_EQ(page->errorText().value_or(QString()), QStringLiteral("Camera init failed"));
    click(page->switchButton());
    ASSERT_TRUE(until([&] { return page->cameraReady(); }));
}

// A camera whose opening waits until the test lets it finish.
class GatedCameras final : public CameraService {
public:
    explicit GatedCameras(CameraService& inner) : inner_(inner) {}
    // Shared, so that an opening which waits on the gate can hold it too. Completing it lets the
    // waiting cameras go on.
    std::shared_ptr<PendingResult<bool>> gate = std::make_shared<PendingResult<bool>>();
    int released = 0;

    std::vector<CameraInfo> cameras() const override { return inner_.cameras(); }
    QCoro::Task<std::vector<CameraDescription>> availableCameras() override { return inner_.availableCameras(); }
    void setMirror(int id, bool on) override { inner_.setMirror(id, on); }
    std::unique_ptr<CameraHandle> createCamera(const CameraDescription& c, ResolutionPreset p) override {
        // Each camera made is wrapped, so its opening passes the gate and its release is counted.
        // Handles keep a reference to this object, which therefore has to outlive them.
        return std::make_unique<Handle>(*this, inner_.createCamera(c, p));
    }

private:
    struct Handle final : CameraHandle {
        Handle(GatedCameras& owner, std::unique_ptr<CameraHandle> inner) : owner(owner), inner(std::move(inner)) {}
        GatedCameras& owner;
        std::unique_ptr<CameraHandle> inner;
        const CameraDescription& description() const override { return inner->description(); }
        int cameraId() const override { return inner->cameraId(); }
        QCoro::Task<void> initialize() override {
            // The copy lives in the coroutine's frame and keeps the gate alive for as long as the
            // opening is suspended on it.
            std::shared_ptr<PendingResult<bool>> gate = owner.gate;
            co_await gate->wait();
            auto opening = inner->initialize();
            co_await opening;
        }
        bool initialized() const override { return inner->initialized(); }
        QSize previewSize() const override { return inner->previewSize(); }
        QCoro::Task<void> lockCaptureOrientationPortraitUp() override { co_return; }
        QImage previewFrame() const override { return inner->previewFrame(); }
        void setFrameListener(std::function<void()> f) override { inner->setFrameListener(std::move(f)); }
        QCoro::Task<QByteArray> takePicture() override { return inner->takePicture(); }
        void release() override {
            ++owner.released;
            inner->release();
        }
    };
    CameraService& inner_;
};

TEST_F(CapturePage, ClosingWhileACameraOpensReleasesIt) {
    cameras({{"Desk", "back"}});
    GatedCameras gated(*service);
    window.resize(480, 800);
    // Made by hand rather than with open(), which would wait for a camera that cannot become ready
    // while the gate is shut.
    auto* opening = new CameraCapturePage(gated, &prefs, &window, [this](std::optional<QByteArray> r) {
        finished = true;
        result = std::move(r);
    });
    EXPECT_FALSE(opening->cameraReady());
    test::snapshotWidget(window, "capture_waiting");
    opening->close();
    // Closing calls back at once and does not wait for the camera.
    EXPECT_TRUE(finished);
    // The camera is still opening here, so nothing has been released. Once the gate opens, the
    // opening finishes after its page has closed, and the camera must still be released, or it
    // would stay held.
    EXPECT_EQ(gated.released, 0);
    gated.gate->complete(true);
    ASSERT_TRUE(until([&] { return gated.released == 1; }));
    EXPECT_FALSE(result);
}

TEST_F(CapturePage, ShootsReviewsRetakesAndUsesTheRawPhoto) {
    cameras({{"Desk", "back"}});
    open();
    const QByteArray file = [&] {
        QFile f(temp.file("cams/Desk/1.jpg"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    click(page->shutterButton());
    ASSERT_TRUE(until([&] { return page->review() != nullptr; }));
    // The shutter stays busy for as long as the review is up, and only going back to the preview
    // frees it.
    EXPECT_TRUE(page->shutterBusy());
    EXPECT_EQ(page->review()->info(), CaptureReviewPage::infoText(false));
    test::snapshotWidget(window, "capture_review");
    click(page->review()->retakeButton());
    ASSERT_TRUE(until([&] { return !page->shutterBusy(); }));
    EXPECT_FALSE(finished) << "retake goes back to the live preview";

    click(page->shutterButton());
    ASSERT_TRUE(until([&] { return page->review() != nullptr; }));
    click(page->review()->useButton());
    ASSERT_TRUE(until([&] { return finished; }));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, file) << "an upright photo without a crop passes byte for byte";
    // With the page done no camera is held, so the counts are equal.
    EXPECT_EQ(service->opened(), service->released());
}

TEST_F(CapturePage, AnIdentityCropIsNeverUsedToWarp) {
    cameras({{"Desk", "back"}});
    // Written before the page opens, because the page picks the crop up with its camera.
    CameraWarpStore(prefs).save(QStringLiteral("Desk"), CameraWarp::identity());
    open();
    click(page->shutterButton());
    ASSERT_TRUE(until([&] { return page->review() != nullptr; }));
    EXPECT_EQ(page->review()->info(), CaptureReviewPage::infoText(false)) << "not straightened";
}

TEST_F(CapturePage, AStoredCropWarpsTheShotToThePageSize) {
    // Straightening needs the native core, so without it the test is skipped rather than failed.
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    cameras({{"Desk", "back"}});
    const CameraWarp warp({QPointF(0.1, 0.1), QPointF(0.9, 0.12), QPointF(0.95, 0.9), QPointF(0.05, 0.92)}, 0);
    CameraWarpStore(prefs).save(QStringLiteral("Desk"), warp);
    open();
    EXPECT_EQ(page->warp(), warp);
    EXPECT_TRUE(page->calibrateButton()->active());
    EXPECT_EQ(page->calibrateButton()->toolTip(), QStringLiteral("Adjust crop / rotation"));
    test::snapshotWidget(window, "capture_preview_with_crop");
    click(page->shutterButton());
    ASSERT_TRUE(until([&] { return page->review() != nullptr; }, 5000));
    EXPECT_EQ(page->review()->info(), CaptureReviewPage::infoText(true)) << "straightened to the crop";
    click(page->review()->useButton());
    ASSERT_TRUE(until([&] { return finished; }));
    QImage out;
    ASSERT_TRUE(result && out.loadFromData(*result, "JPG"));
    // The output size is fixed and does not follow the shot: the photo is 600 x 800 and comes out
    // larger, at the same 3:4 shape.
    EXPECT_EQ(out.size(), QSize(768, 1024));
}

TEST_F(CapturePage, CalibratesStoresAndClearsTheCrop) {
    cameras({{"Desk", "back"}});
    open();
    EXPECT_EQ(page->calibrateButton()->toolTip(), QStringLiteral("Set crop region"));
    click(page->calibrateButton());
    // Two waits in one: the editor has to appear first, and its photo is ready only some time
    // after that.
    ASSERT_TRUE(until([&] { return page->calibration() && page->calibration()->hasPhoto(); }));
    CameraCalibrationPage* editor = page->calibration();
    const QRectF frame = editor->frame();
    // Drag the top-left handle in by a tenth of the photo.
    const QPoint from = frame.topLeft().toPoint() + QPoint(1, 1);
    const QPoint to = (frame.topLeft() + QPointF(frame.width() * 0.1, frame.height() * 0.1)).toPoint();
    QTest::mousePress(editor, Qt::LeftButton, {}, from);
    // A move event names no button as its cause; that the left one is held goes in the separate
    // argument for pressed buttons, which makes this a drag.
    QMouseEvent move(QEvent::MouseMove, to, editor->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor, &move);
    QTest::mouseRelease(editor, Qt::LeftButton, {}, to);
    click(editor->rotateButton());
    EXPECT_EQ(editor->rotateButton()->toolTip(), QStringLiteral("Rotate 90\u00b0 (currently 90\u00b0)"));
    test::snapshotWidget(window, "capture_corner_editor");
    click(editor->saveButton());
    ASSERT_TRUE(until([&] { return !page->calibrating(); }));
    ASSERT_TRUE(page->warp());
    EXPECT_EQ(page->warp()->quarterTurns(), 1);
    // The mouse works in whole pixels and the press was a pixel off the corner. The frame is at
    // most 480 wide, so a pixel is 0.002 of it or more, and the tolerance leaves room for a few.
    EXPECT_NEAR(page->warp()->corners()[0].x(), 0.1, 0.01);
    EXPECT_TRUE(CameraWarpStore(prefs).load(QStringLiteral("Desk")).has_value());
    test::snapshotWidget(window, "capture_preview_calibrated");

    // Reset and save: the identity removes the stored crop.
    click(page->calibrateButton());
    ASSERT_TRUE(until([&] { return page->calibration() && page->calibration()->hasPhoto(); }));
    // The reset has to undo the quarter turn as well as the corner, since full corners with a turn
    // are not the identity and would be stored.
    click(page->calibration()->resetButton());
    click(page->calibration()->saveButton());
    ASSERT_TRUE(until([&] { return !page->calibrating(); }));
    EXPECT_FALSE(page->warp());
    EXPECT_FALSE(prefs.contains(QStringLiteral("cam.warp.Desk")));
}

TEST(CornerEditor, GrabsWithin28UnitsAndTheEarlierOfTwoHandles) {
    const QRectF frame(0, 0, 1000, 1000);
    const CameraWarp::Corners corners = CameraWarp::kIdentityCorners;
    // The reach is strictly less than 28, measured in pixels of the frame: 27 grabs the handle and
    // 28 gives -1, meaning none. It extends outside the frame too, as the point at y 1027 shows.
    EXPECT_EQ(CameraCalibrationPage::handleAt(corners, frame, QPointF(27, 0)), 0);
    EXPECT_EQ(CameraCalibrationPage::handleAt(corners, frame, QPointF(28, 0)), -1);
    EXPECT_EQ(CameraCalibrationPage::handleAt(corners, frame, QPointF(1000, 1027)), 2);
    CameraWarp::Corners same = corners;
    // With two handles on one spot, the point is about 11 from both, and the lower index wins.
    same[2] = same[1];
    EXPECT_EQ(CameraCalibrationPage::handleAt(same, frame, QPointF(990, 5)), 1);
    // Points outside the frame are held to its edge, so x -50 becomes 0 and y 1200 becomes 1, and
    // a drag cannot leave the photo.
    EXPECT_EQ(CameraCalibrationPage::toNormalized(QPointF(-50, 1200), frame), QPointF(0, 1));
}

TEST(CornerEditor, FitsThePhotoInsideThePage) {
    struct Case {
        QSize photo;
        QRectF frame;
    };
    const QRectF area(0, 0, 400, 800);
    // The tighter side sets the scale and the rest is centred. 4000 x 1000 is limited by width:
    // 0.1 gives a height of 100 and (800 - 100) / 2 = 350 above. 300 x 900 is limited by height:
    // 800 / 900 gives a width of 266.67 and 66.67 on either side.
    const Case cases[] = {{{4000, 1000}, QRectF(0, 350, 400, 100)},
                          {{300, 900}, QRectF(66.666666666666671, 0, 266.66666666666669, 800)}};
    for (const Case& c : cases) EXPECT_EQ(CameraCalibrationPage::frameRect(area, c.photo), c.frame);
    // Without a photo size the frame is the whole area, so the handles still have somewhere to be.
    EXPECT_EQ(CameraCalibrationPage::frameRect(area, std::nullopt), area);
}

TEST(CornerEditor, UndecodablePhotoSavesTheInitialWarpAndRotationCycles) {
    QWidget window;
    window.resize(400, 600);
    std::optional<CameraWarp> saved;
    const CameraWarp initial({QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.8, 0.8), QPointF(0.2, 0.8)}, 2);
    auto* editor = new CameraCalibrationPage(QByteArray("not a photo"), initial, &window,
                                             [&](std::optional<CameraWarp> w) { saved = w; });
    // The condition is never true, so this simply runs the event loop for 50 ms, giving the photo
    // time to be tried before the check that there is none.
    until([] { return false; }, 50);
    EXPECT_FALSE(editor->hasPhoto());
    // Four quarter turns from 2 go through 3, 0 and 1 back to 2, so the warp saved below can equal
    // the initial one.
    for (int i = 0; i < 4; ++i) editor->rotateButton()->click();
    EXPECT_EQ(editor->rotation(), 2);
    editor->saveButton()->click();
    EXPECT_EQ(saved, initial);
}

TEST(ReviewPage, AsksTheStudentWhatToCheckAndSaysWhenTheCropStraightenedThePhoto) {
    // The page tests compare against infoText() itself, so the wording is fixed only here.
    EXPECT_EQ(CaptureReviewPage::infoText(false),
              QStringLiteral("Is your writing sharp, with the whole page in the picture?"));
    EXPECT_EQ(CaptureReviewPage::infoText(true),
              QString::fromUtf8("Straightened to your crop \u2014 is your writing sharp?"));
}

} // namespace
} // namespace quirn
