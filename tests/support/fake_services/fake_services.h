#pragma once
// Fakes of every platform service. Each records what it was asked and answers what the test set;
// FakePlatformServices owns one of each and hands out the PlatformServices of them.
#include "platform/services/platform_services.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <vector>

namespace quirn::test {

// The device list only; page capture's tests use the folder camera (host/services/folder_camera.h).
class FakeCamera final : public CameraService {
public:
    std::vector<CameraInfo> list;
    std::vector<CameraInfo> cameras() const override { return list; }
    QCoro::Task<std::vector<CameraDescription>> availableCameras() override { co_return {}; }
    std::unique_ptr<CameraHandle> createCamera(const CameraDescription&, ResolutionPreset) override {
        throw CameraPlatformError("no camera");
    }
    void setMirror(int, bool) override { throw CameraNotImplemented("no mirror"); }
};

// An in-memory credential store; `nextFailure` makes every call fail with that status until reset.
class FakeSecureStorage final : public SecureStorageService {
public:
    QHash<QString, QByteArray> entries;
    std::optional<SecretStatus> nextFailure;

    QCoro::Task<SecretResult> read(QString key) override;
    QCoro::Task<SecretResult> write(QString key, QByteArray value) override;
    QCoro::Task<SecretResult> remove(QString key) override;
};

class FakeMediaLibraries final : public MediaLibrariesService {
public:
    bool present = true;
    QString versionText = QStringLiteral("2.0");
    bool available() const override { return present; }
    QString version() const override { return present ? versionText : QString(); }
    QString problem() const override { return present ? QString() : QStringLiteral("libmpv not found"); }
};

class FakeVideoOutput final : public VideoOutputService {
public:
    QList<QUrl> played; // what createPlayer was asked to play, in order
    bool rendersVideo() const override { return true; }
    QWidget* createPlayer(const QUrl& url, QWidget* parent) override;
};

// Records; push() delivers a chunk to the running recording as the device would.
class FakeAudioRecording final : public AudioRecordingService {
public:
    bool microphone = true;
    bool recording = false;
    bool permission = true;
    int starts = 0;
    int stops = 0;
    std::vector<AudioInputDevice> devices;
    QString chosenDevice; // what setInputDevice was last told

    bool start(ChunkCallback onChunk, QString* error = nullptr) override;
    void stop() override;
    bool isRecording() const override { return recording; }
    bool hasMicrophone() const override { return microphone; }
    bool hasPermission() const override { return permission; }
    std::vector<AudioInputDevice> inputDevices() const override { return devices; }
    void setInputDevice(const QString& id) override { chosenDevice = id; }
    void push(const QByteArray& pcm);

private:
    ChunkCallback onChunk_;
};

class FakeScreenMetrics final : public ScreenMetricsService {
public:
    std::vector<DisplayInfo> list{{QSize(1920, 1080), 1.0}};
    std::vector<DisplayInfo> displays() const override { return list; }
};

class FakeUrlLauncher final : public UrlLauncherService {
public:
    std::vector<QUrl> opened; // what was handed to the system
    bool open(const QUrl& url) override;
};

// Keeps the window's state and a log of calls ("setSize 1536x885", "show", ...). maximize() and
// unmaximize() tell the listeners as the real window does; setMaximizedBySystem() plays the
// system's own gesture.
class FakeWindowManager final : public WindowManagerService {
public:
    QStringList calls;
    bool maximized = false;
    bool minimized = false;
    bool frameless = false;
    bool shown = false;
    bool closed = false;
    QSize windowSize{1280, 720};
    QSize minimumSize;
    QString windowTitle;
    std::vector<WindowListener*> listeners;

    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    bool isMaximized() const override { return maximized; }
    void close() override;
    void setFrameless(bool value) override;
    void setSize(QSize size) override;
    QSize size() const override { return windowSize; }
    void setMinimumSize(QSize size) override;
    void center() override;
    void setTitle(const QString& title) override;
    QString title() const override { return windowTitle; }
    void show() override;
    void startDragging() override;
    void addListener(WindowListener* listener) override;
    void removeListener(WindowListener* listener) override;

    void setMaximizedBySystem(bool value);
};

class FakePlatformServices {
public:
    FakeCamera camera;
    FakeSecureStorage secureStorage;
    FakeMediaLibraries mediaLibraries;
    FakeVideoOutput videoOutput;
    FakeAudioRecording audioRecording;
    FakeScreenMetrics screenMetrics;
    FakeUrlLauncher urlLauncher;
    FakeWindowManager windowManager;

    PlatformServices services() {
        return {&camera,         &secureStorage, &mediaLibraries, &videoOutput,
                &audioRecording, &screenMetrics, &urlLauncher,    &windowManager};
    }
};

} // namespace quirn::test
