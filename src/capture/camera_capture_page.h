#pragma once
// CameraCapturePage: the full-screen page through which the student photographs a paper page. It
// chooses a camera (the one last switched to, by name; else the first back camera; else the
// first), shows its live preview under the framing guide, mirrors it, switches cameras, calibrates
// a perspective crop, takes the photo, straightens it by its EXIF orientation, warps it to
// 768 x 1024 through the stored crop and hands it to the review. "Use" there closes this page with
// the JPEG bytes; leaving any other way gives none.
//
// Every wait is followed by a check that the page is still open: a camera that finishes opening
// after the page closed is released, not shown. Closing releases the open camera at once.
#include "capture/full_screen_page.h"
#include "capture/models/camera_warp.h"
#include "platform/services/camera_service.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace quirn {

class CameraCalibrationPage;
class CaptureReviewPage;
class Eyebrow;
class GlassCircle;
class PreferenceStore;
class Shutter;

class CameraCapturePage : public FullScreenPage {
public:
    using Done = std::function<void(std::optional<QByteArray>)>;
    // The warp's output: the page's proportions.
    static constexpr int kWarpWidth = 768;
    static constexpr int kWarpHeight = 1024;

    // `prefs` may be null (nothing remembered). Starts choosing and opening a camera at once.
    CameraCapturePage(CameraService& cameras, PreferenceStore* prefs, QWidget* window, Done done);
    ~CameraCapturePage() override;

    // The camera the page starts with among `cameras`: the remembered name, else the first back
    // camera, else the first; none for an empty list.
    static std::optional<int> chooseCamera(const std::vector<CameraDescription>& cameras,
                                           const std::optional<QString>& remembered);

    // What the page shows, for tests and the end-to-end checks.
    const std::vector<CameraDescription>& cameraList() const { return cameras_; }
    int index() const { return index_; }
    CameraHandle* openCamera() const { return camera_.get(); }
    bool cameraReady() const { return camera_ && camera_->initialized(); }
    bool shutterBusy() const { return shutterBusy_; }
    bool switching() const { return switching_; }
    bool calibrating() const { return calibrating_; }
    bool mirrored() const { return mirrored_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    const std::optional<CameraWarp>& warp() const { return warp_; }
    QString cameraLabel() const;
    QLabel* cameraLabelView() const { return label_; }
    CaptureReviewPage* review() const;
    CameraCalibrationPage* calibration() const;
    GlassCircle* backButton() const { return back_; }
    GlassCircle* mirrorButton() const { return mirror_; }
    GlassCircle* switchButton() const { return switch_; }
    GlassCircle* calibrateButton() const { return calibrate_; }
    Shutter* shutterButton() const { return shutter_; }
    bool closed() const { return closed_; }

    // The controls' actions (the buttons call these).
    void close(std::optional<QByteArray> result = std::nullopt);
    QCoro::Task<void> toggleMirror();
    QCoro::Task<void> switchCamera();
    QCoro::Task<void> onShutter();
    QCoro::Task<void> onCalibrate();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> initCamera(CameraDescription description);
    void applyMirror(CameraHandle& camera, bool on);
    QCoro::Task<QByteArray> takeStraightPhoto();
    void sync();
    void place();
    QRectF previewBox() const;

    CameraService& service_;
    PreferenceStore* prefs_;
    Done done_;
    std::vector<CameraDescription> cameras_;
    int index_ = 0;
    std::unique_ptr<CameraHandle> camera_;
    bool shutterBusy_ = false;
    bool switching_ = false;
    bool calibrating_ = false;
    bool mirrored_ = false;
    bool closed_ = false;
    std::optional<QString> errorText_;
    std::optional<CameraWarp> warp_;
    QPointer<CaptureReviewPage> review_;
    QPointer<CameraCalibrationPage> calibrationPage_;

    Eyebrow* title_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* hint_ = nullptr;
    GlassCircle* back_ = nullptr;
    GlassCircle* mirror_ = nullptr;
    GlassCircle* switch_ = nullptr;
    GlassCircle* calibrate_ = nullptr;
    Shutter* shutter_ = nullptr;
};

} // namespace quirn
