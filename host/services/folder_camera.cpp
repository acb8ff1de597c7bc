/*
 * Serves picture files from disk as if they were camera shots. The folder is scanned afresh for
 * each listing or opening, and a handle keeps the file list it was created with. Within a handle
 * one counter picks the current file: the preview shows it, takePicture returns its bytes and then
 * moves the counter on.
 */
#include "services/folder_camera.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <stdexcept>

namespace quirn::host {

namespace {

const QStringList kPictureFilters = {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png")};

QStringList picturesIn(const QDir& dir) {
    QStringList out;
    for (const QFileInfo& f : dir.entryInfoList(kPictureFilters, QDir::Files | QDir::Readable, QDir::Name))
        out << f.absoluteFilePath();
    return out;
}

// A missing or unreadable file, or any other word, means external. Trimming lets the file end in a
// newline: "front\n" is read as front.
LensDirection lensIn(const QDir& dir) {
    QFile file(dir.filePath(QStringLiteral("lens")));
    if (!file.open(QIODevice::ReadOnly)) return LensDirection::external;
    const QByteArray word = file.readAll().trimmed();
    if (word == "front") return LensDirection::front;
    if (word == "back") return LensDirection::back;
    return LensDirection::external;
}

// Holds a reference to the FolderCamera and reports its release there, even from the destructor,
// so the FolderCamera must outlive its handles.
class FolderCameraHandle final : public CameraHandle {
public:
    FolderCameraHandle(FolderCamera& owner, CameraDescription description, QStringList files, int id)
        : owner_(owner), description_(std::move(description)), files_(std::move(files)), id_(id) {}

    const CameraDescription& description() const override { return description_; }
    int cameraId() const override { return id_; }
    QCoro::Task<void> initialize() override {
        // Also keeps showNext from taking a remainder by zero when there are no files.
        if (files_.isEmpty())
            throw CameraPlatformError("camera \"" + description_.name.toStdString() + "\" has no pictures");
        showNext();
        initialized_ = true;
        co_return;
    }
    bool initialized() const override { return initialized_ && !released_; }
    QSize previewSize() const override { return frame_.size(); }
    QCoro::Task<void> lockCaptureOrientationPortraitUp() override { co_return; }
    QImage previewFrame() const override { return released_ ? QImage() : frame_; }
    void setFrameListener(std::function<void()> onFrame) override { onFrame_ = std::move(onFrame); }
    QCoro::Task<QByteArray> takePicture() override {
        if (!initialized()) throw CameraPlatformError("camera is not open");
        // The counter keeps rising and the remainder wraps it: with 3 files, counts 0, 1, 2, 3
        // give files 0, 1, 2, 0. An initialized handle has at least one file.
        QFile file(files_[next_ % files_.size()]);
        // Throwing here leaves the counter alone, so the next call tries the same file again.
        if (!file.open(QIODevice::ReadOnly))
            throw CameraPlatformError("could not read " + file.fileName().toStdString());
        QByteArray bytes = file.readAll();
        ++next_;
        showNext();
        co_return bytes;
    }
    void release() override {
        // Makes an explicit release followed by the destructor count once.
        if (released_) return;
        released_ = true;
        owner_.noteReleased();
    }
    ~FolderCameraHandle() override { release(); }

private:
    void showNext() {
        QImage image(files_[next_ % files_.size()]);
        // A picture that can't be decoded leaves the previous frame in place; the listener is
        // called all the same.
        if (!image.isNull()) frame_ = image;
        if (onFrame_) onFrame_();
    }

    FolderCamera& owner_;
    CameraDescription description_;
    QStringList files_;
    int id_;
    int next_ = 0;
    bool initialized_ = false;
    bool released_ = false;
    QImage frame_;
    std::function<void()> onFrame_;
};

} // namespace

FolderCamera::FolderCamera(QString folder) : folder_(std::move(folder)) {}

std::vector<FolderCamera::Source> FolderCamera::scan() const {
    std::vector<Source> out;
    const QDir root(folder_);
    const QStringList subfolders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // One sub-folder is enough for pictures lying directly in the root to be ignored. A sub-folder
    // without pictures is still listed as a camera, and opening it fails only in initialize().
    if (subfolders.isEmpty()) {
        const QStringList files = picturesIn(root);
        if (!files.isEmpty()) out.push_back({{QStringLiteral("Folder camera"), LensDirection::back}, files});
        return out;
    }
    for (const QString& name : subfolders) {
        const QDir dir(root.filePath(name));
        out.push_back({{name, lensIn(dir)}, picturesIn(dir)});
    }
    return out;
}

std::vector<CameraInfo> FolderCamera::cameras() const {
    std::vector<CameraInfo> out;
    // `out` is still empty while the first entry is being built, so the first camera alone gets
    // true.
    for (const Source& s : scan()) out.push_back({s.description.name, s.description.name, out.empty()});
    return out;
}

QCoro::Task<std::vector<CameraDescription>> FolderCamera::availableCameras() {
    std::vector<CameraDescription> out;
    for (const Source& s : scan()) out.push_back(s.description);
    co_return out;
}

std::unique_ptr<CameraHandle> FolderCamera::createCamera(const CameraDescription& camera, ResolutionPreset) {
    ++opened_;
    for (Source& s : scan()) {
        if (s.description.name == camera.name)
            return std::make_unique<FolderCameraHandle>(*this, s.description, std::move(s.files), nextId_++);
    }
    // An unknown name still gets a handle, with no files, so the error appears when initialize()
    // runs and not here.
    return std::make_unique<FolderCameraHandle>(*this, camera, QStringList(), nextId_++);
}

void FolderCamera::setMirror(int, bool) {
    throw CameraNotImplemented("setMirror is not implemented on this platform");
}

} // namespace quirn::host
