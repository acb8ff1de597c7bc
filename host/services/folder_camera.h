#pragma once
// FolderCamera: a camera service over a folder of pictures, for machines without a camera (tests,
// and quirn_app under Xvfb through QUIRN_FAKE_CAMERA_DIR). Every sub-folder is one camera named
// after it; a file "lens" in it holding "front", "back" or "external" gives its lens direction
// (external when absent). A folder without sub-folders is one back camera, "Folder camera". A
// camera's pictures (JPEG or PNG, in name order) are its stills in turn, starting again after the
// last; its preview shows the still the next shot will take. Stills are the files' bytes as they
// are, so EXIF data comes along. The mirror call is not implemented, as on every desktop.
#include "platform/services/camera_service.h"

#include <QtCore/QStringList>

namespace quirn::host {

inline constexpr char kFakeCameraDirEnv[] = "QUIRN_FAKE_CAMERA_DIR";

class FolderCamera final : public CameraService {
public:
    explicit FolderCamera(QString folder);

    std::vector<CameraInfo> cameras() const override;
    QCoro::Task<std::vector<CameraDescription>> availableCameras() override;
    std::unique_ptr<CameraHandle> createCamera(const CameraDescription& camera, ResolutionPreset preset) override;
    void setMirror(int cameraId, bool mirrored) override;

    // What the page asked of it, for tests.
    int opened() const { return opened_; }
    int released() const { return released_; }
    void noteReleased() { ++released_; }

private:
    struct Source {
        CameraDescription description;
        QStringList files;
    };
    std::vector<Source> scan() const;

    QString folder_;
    int opened_ = 0;
    int released_ = 0;
    int nextId_ = 1;
};

} // namespace quirn::host
