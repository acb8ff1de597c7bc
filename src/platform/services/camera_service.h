#pragma once
// The camera: the list of video inputs, and page capture's operations on one camera: open at a
// resolution preset with JPEG stills and no audio, lock the capture orientation, live preview
// frames, a still picture as JPEG bytes, release, and the mirror call, whose missing
// implementation (the desktop has none) is told apart from a platform error.
#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quirn {

struct CameraInfo {
    QString id;          // stable id of the device, as the system names it
    QString description; // what the student sees
    bool isDefault = false;
};

enum class LensDirection { front, back, external };

// A camera as page capture knows it: its name is its key everywhere (preferences included).
struct CameraDescription {
    QString name;
    LensDirection lens = LensDirection::external;
    friend bool operator==(const CameraDescription&, const CameraDescription&) = default;
};

// The six presets of the camera platform, in its order.
enum class ResolutionPreset { low, medium, high, veryHigh, ultraHigh, max };

// Our size for each preset; max is the largest the camera offers (an empty size here).
inline QSize presetSize(ResolutionPreset preset) {
    switch (preset) {
    case ResolutionPreset::low:
        return {320, 240};
    case ResolutionPreset::medium:
        return {720, 480};
    case ResolutionPreset::high:
        return {1280, 720};
    case ResolutionPreset::veryHigh:
        return {1920, 1080};
    case ResolutionPreset::ultraHigh:
        return {3840, 2160};
    case ResolutionPreset::max:
        break;
    }
    return {};
}

// Failures of camera operations: the platform's own, and an operation it does not implement.
class CameraPlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class CameraNotImplemented : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One opened camera. Failures throw (CameraPlatformError for the platform's refusals).
class CameraHandle {
public:
    virtual ~CameraHandle() = default;
    virtual const CameraDescription& description() const = 0;
    // The platform's id of the open camera (the mirror call's "cameraId").
    virtual int cameraId() const = 0;
    // Opens the device; completes once frames flow, or throws.
    virtual QCoro::Task<void> initialize() = 0;
    virtual bool initialized() const = 0;
    virtual QSize previewSize() const = 0;
    virtual QCoro::Task<void> lockCaptureOrientationPortraitUp() = 0;
    // The newest preview frame (null before the first); `onFrame` runs on the UI thread after each.
    virtual QImage previewFrame() const = 0;
    virtual void setFrameListener(std::function<void()> onFrame) = 0;
    // A still picture as the JPEG file's bytes.
    virtual QCoro::Task<QByteArray> takePicture() = 0;
    // Stops the device; the handle stays valid but shows nothing more.
    virtual void release() = 0;
};

class CameraService {
public:
    virtual ~CameraService() = default;
    // The cameras attached now; empty when there are none (or no camera back end).
    virtual std::vector<CameraInfo> cameras() const = 0;
    // The cameras as page capture chooses among them, with their lens directions.
    virtual QCoro::Task<std::vector<CameraDescription>> availableCameras() = 0;
    // A handle for the camera at the preset, audio off, JPEG stills; not initialised yet.
    virtual std::unique_ptr<CameraHandle> createCamera(const CameraDescription& camera, ResolutionPreset preset) = 0;
    // The platform's "setMirror" with "cameraId" and "mirrored": throws CameraNotImplemented where
    // the platform has no such call, CameraPlatformError when it refuses.
    virtual void setMirror(int cameraId, bool mirrored) = 0;
};

} // namespace quirn
