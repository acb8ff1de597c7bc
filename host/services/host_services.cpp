/*
 * Builds the concrete services inside one heap-allocated Impl and fills a table of pointers to
 * them for the application. The table owns nothing: its pointers hold only as long as this
 * HostServices lives. The camera entry is the one chosen at run time, by an environment variable.
 */
#include "services/host_services.h"

#include "services/desktop_url_launcher.h"
#include "services/folder_camera.h"
#include "services/host_window_manager.h"
#include "services/keychain_storage.h"
#include "services/mpv_libraries.h"
#include "services/qt_audio_recording.h"
#include "services/qt_camera.h"
#include "services/qt_screen_metrics.h"
#include "services/surface_video_output.h"

namespace quirn::host {

// Member order matters: videoOutput is constructed from mediaLibraries, so mediaLibraries has to
// be declared before it. Destruction runs in reverse, so the video output also goes first.
struct HostServices::Impl {
    explicit Impl(HostWindow& window) : videoOutput(mediaLibraries), windowManager(window) {}
    QtCamera camera;
    std::unique_ptr<FolderCamera> folderCamera; // QUIRN_FAKE_CAMERA_DIR: pictures in place of a camera
    KeychainStorage secureStorage;
    MpvLibraries mediaLibraries;
    SurfaceVideoOutput videoOutput;
    QtAudioRecording audioRecording;
    QtScreenMetrics screenMetrics;
    DesktopUrlLauncher urlLauncher;
    HostWindowManager windowManager;
};

HostServices::HostServices(HostWindow& window) : impl_(std::make_unique<Impl>(window)) {
    services_.camera = &impl_->camera;
    // An unset or empty variable keeps the QtCamera. Otherwise only the pointer is switched; the
    // QtCamera member exists either way.
    if (const QString folder = qEnvironmentVariable(kFakeCameraDirEnv); !folder.isEmpty()) {
        impl_->folderCamera = std::make_unique<FolderCamera>(folder);
        services_.camera = impl_->folderCamera.get();
    }
    services_.secureStorage = &impl_->secureStorage;
    services_.mediaLibraries = &impl_->mediaLibraries;
    services_.videoOutput = &impl_->videoOutput;
    services_.audioRecording = &impl_->audioRecording;
    services_.screenMetrics = &impl_->screenMetrics;
    services_.urlLauncher = &impl_->urlLauncher;
    services_.windowManager = &impl_->windowManager;
}

HostServices::~HostServices() = default;

} // namespace quirn::host
