#pragma once
#include "platform/services/url_launcher_service.h"

namespace quirn::host {

// The desktop's browser through QDesktopServices, for web and mail addresses only.
class DesktopUrlLauncher final : public UrlLauncherService {
public:
    bool open(const QUrl& url) override;
};

} // namespace quirn::host
