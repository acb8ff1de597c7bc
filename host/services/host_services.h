#pragma once
// The eight platform services of the host, built and registered in a fixed order.
#include "platform/services/platform_services.h"

#include <memory>

namespace quirn::host {

class HostWindow;

class HostServices {
public:
    explicit HostServices(HostWindow& window);
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    // Every service, filled in registration order: camera, secure storage, media libraries,
    // video output, audio recording, screen metrics, URL launcher, window manager.
    const PlatformServices& services() const { return services_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    PlatformServices services_;
};

} // namespace quirn::host
