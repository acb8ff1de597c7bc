#pragma once
// The eight platform services the host registers with the application, in the order it registers
// them. The host owns them for the whole run; the application only borrows the pointers.
#include "platform/services/audio_recording_service.h"
#include "platform/services/camera_service.h"
#include "platform/services/media_libraries_service.h"
#include "platform/services/screen_metrics_service.h"
#include "platform/services/secure_storage_service.h"
#include "platform/services/url_launcher_service.h"
#include "platform/services/video_output_service.h"
#include "platform/services/window_manager_service.h"

#include <array>

namespace quirn {

struct PlatformServices {
    CameraService* camera = nullptr;
    SecureStorageService* secureStorage = nullptr;
    MediaLibrariesService* mediaLibraries = nullptr;
    VideoOutputService* videoOutput = nullptr;
    AudioRecordingService* audioRecording = nullptr;
    ScreenMetricsService* screenMetrics = nullptr;
    UrlLauncherService* urlLauncher = nullptr;
    WindowManagerService* windowManager = nullptr;

    // Names in registration order, for logs.
    static constexpr std::array<const char*, 8> kNames = {"camera",       "secure_storage",  "media_libraries",
                                                          "video_output", "audio_recording", "screen_metrics",
                                                          "url_launcher", "window_manager"};

    // Whether every service is there.
    bool complete() const {
        return camera && secureStorage && mediaLibraries && videoOutput && audioRecording && screenMetrics &&
               urlLauncher && windowManager;
    }
};

} // namespace quirn
