#pragma once
// libmpv, looked for at start and kept loaded for the run. Its functions are resolved by name, so
// the program has no link-time dependency on it and still starts where it is missing; lessons
// then go without narration audio and video.
#include "platform/services/media_libraries_service.h"

#include <mpv/client.h>
#include <mpv/render.h>

namespace quirn::host {

// The libmpv functions the players call, resolved from the loaded library.
struct MpvApi {
    decltype(&mpv_client_api_version) clientApiVersion = nullptr;
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_get_property_string) getPropertyString = nullptr;
    decltype(&mpv_set_property_string) setPropertyString = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_command_async) commandAsync = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_free) free = nullptr;
    decltype(&mpv_render_context_create) renderCreate = nullptr;
    decltype(&mpv_render_context_set_update_callback) renderSetUpdateCallback = nullptr;
    decltype(&mpv_render_context_update) renderUpdate = nullptr;
    decltype(&mpv_render_context_render) render = nullptr;
    decltype(&mpv_render_context_free) renderFree = nullptr;
};

class MpvLibraries final : public MediaLibrariesService {
public:
    MpvLibraries();

    bool available() const override { return available_; }
    QString version() const override { return version_; }
    QString problem() const override { return problem_; }
    std::unique_ptr<MediaPlayer> createAudioPlayer() override;

    // The resolved functions; all set when available.
    const MpvApi& api() const { return api_; }

private:
    bool available_ = false;
    QString version_;
    QString problem_;
    MpvApi api_;
};

} // namespace quirn::host
