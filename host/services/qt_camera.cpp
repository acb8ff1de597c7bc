/*
 * Lists the video inputs and opens one of them as a handle with a live preview and JPEG stills.
 * QtCamera::createCamera() looks the device up by its description; the handle's constructor picks
 * a format and joins camera, still capture and video sink in one capture session. initialize()
 * must then complete before takePicture() is accepted, and release() ends both for good. Frames
 * arrive through the sink and are kept as one QImage, which previewFrame() hands out.
 */
#include "services/qt_camera.h"

#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QCameraDevice>
#include <QtMultimedia/QImageCapture>
#include <QtMultimedia/QMediaCaptureSession>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <cstdlib>
#include <limits>

namespace quirn::host {

namespace {

LensDirection lensOf(const QCameraDevice& device) {
    switch (device.position()) {
    case QCameraDevice::FrontFace:
        return LensDirection::front;
    case QCameraDevice::BackFace:
        return LensDirection::back;
    // A device that reports no position, the usual case for a plugged-in webcam, counts as
    // external.
    default:
        return LensDirection::external;
    }
}

// The format nearest the preset's size (the largest for max).
QCameraFormat formatFor(const QCameraDevice& device, ResolutionPreset preset) {
    const QSize want = presetSize(preset);
    QCameraFormat best;
    qint64 bestScore = std::numeric_limits<qint64>::max();
    for (const QCameraFormat& f : device.videoFormats()) {
        const QSize s = f.resolution();
        // Lower is better. An empty wanted size scores by negated pixel count, so 1920x1080
        // (-2073600) beats 1280x720 (-921600). Otherwise the score is the distance in pixel count,
        // not in shape: for 1280x720, 640x480 scores 614400 and wins over 1920x1080 with 1152000.
        const qint64 score = want.isEmpty()
                                 ? -qint64(s.width()) * s.height()
                                 : std::abs(qint64(s.width()) * s.height() - qint64(want.width()) * want.height());
        // Strictly less, so of several formats with the same score the first one listed is kept.
        if (score < bestScore) {
            bestScore = score;
            best = f;
        }
    }
    // Still a null format when the device lists none; the handle then leaves the camera's own
    // format in place.
    return best;
}

class QtCameraHandle final : public CameraHandle {
public:
    QtCameraHandle(const QCameraDevice& device, CameraDescription description, ResolutionPreset preset, int id)
        : description_(std::move(description)), id_(id), camera_(device) {
        if (const QCameraFormat format = formatFor(device, preset); !format.isNull()) camera_.setCameraFormat(format);
        session_.setCamera(&camera_);
        session_.setImageCapture(&capture_);
        session_.setVideoSink(&sink_);
        capture_.setFileFormat(QImageCapture::JPEG);
        // The image is stored before the listener runs, so a listener can read the new frame
        // through previewFrame() at once.
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) {
            frame_ = frame.toImage();
            if (onFrame_) onFrame_();
        });
    }
    ~QtCameraHandle() override { release(); }

    const CameraDescription& description() const override { return description_; }
    int cameraId() const override { return id_; }
    QCoro::Task<void> initialize() override {
        QPointer<QCamera> camera(&camera_);
        camera_.start();
        // A camera that is active straight after start() has no change left to signal, and waiting
        // for one would use up the ten seconds.
        if (!camera_.isActive()) {
            // Whether the signal came or the time ran out is not looked at here; the isActive()
            // test below decides both cases.
            auto started = qCoro(&camera_, &QCamera::activeChanged, std::chrono::seconds(10));
            co_await started;
        }
        if (!camera || !camera_.isActive())
            throw CameraPlatformError("camera did not start: " + camera_.errorString().toStdString());
        initialized_ = true;
    }
    bool initialized() const override { return initialized_ && !released_; }
    // Until the first frame arrives the size is the one the chosen format promises.
    QSize previewSize() const override { return frame_.isNull() ? camera_.cameraFormat().resolution() : frame_.size(); }
    // Desktop cameras have no capture orientation to lock.
    QCoro::Task<void> lockCaptureOrientationPortraitUp() override { co_return; }
    QImage previewFrame() const override { return frame_; }
    void setFrameListener(std::function<void()> onFrame) override { onFrame_ = std::move(onFrame); }
    QCoro::Task<QByteArray> takePicture() override {
        if (!initialized() || !capture_.isReadyForCapture()) throw CameraPlatformError("camera is not ready");
        const int request = capture_.capture();
        if (request < 0) throw CameraPlatformError(capture_.errorString().toStdString());
        // Pictures of other requests are passed over by id, and the ten seconds start again for
        // each wait.
        for (;;) {
            auto captured = qCoro(&capture_, &QImageCapture::imageCaptured, std::chrono::seconds(10));
            const auto result = co_await captured;
            if (!result) throw CameraPlatformError("camera took no picture");
            const auto& [id, image] = *result;
            if (id != request) continue;
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "JPG", 95)) throw CameraPlatformError("could not encode the picture");
            co_return jpeg;
        }
    }
    // Runs once: the destructor calls it again after an explicit release, and the flag also makes
    // initialized() false from then on.
    void release() override {
        if (released_) return;
        released_ = true;
        camera_.stop();
    }

private:
    CameraDescription description_;
    int id_;
    QCamera camera_;
    QMediaCaptureSession session_;
    QImageCapture capture_;
    QVideoSink sink_;
    QImage frame_;
    std::function<void()> onFrame_;
    bool initialized_ = false;
    bool released_ = false;
};

// Shared by all QtCamera objects; a number is used up only when a device was found.
int nextCameraId = 1;

} // namespace

std::vector<CameraInfo> QtCamera::cameras() const {
    std::vector<CameraInfo> out;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        out.push_back({QString::fromUtf8(device.id()), device.description(), device.isDefault()});
    }
    return out;
}

QCoro::Task<std::vector<CameraDescription>> QtCamera::availableCameras() {
    std::vector<CameraDescription> out;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        out.push_back({device.description(), lensOf(device)});
    co_return out;
}

std::unique_ptr<CameraHandle> QtCamera::createCamera(const CameraDescription& camera, ResolutionPreset preset) {
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        // Of two devices with the same description, the first in Qt's list is opened.
        if (device.description() == camera.name)
            return std::make_unique<QtCameraHandle>(device, camera, preset, nextCameraId++);
    }
    throw CameraPlatformError("no camera named \"" + camera.name.toStdString() + "\"");
}

void QtCamera::setMirror(int, bool) {
    throw CameraNotImplemented("setMirror is not implemented on the desktop");
}

} // namespace quirn::host
