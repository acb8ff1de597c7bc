#pragma once
#include "platform/services/screen_metrics_service.h"

namespace quirn::host {

// QGuiApplication's screen list: each screen's logical size times its device pixel ratio.
class QtScreenMetrics final : public ScreenMetricsService {
public:
    std::vector<DisplayInfo> displays() const override;
};

} // namespace quirn::host
