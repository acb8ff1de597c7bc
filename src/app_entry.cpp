// The application library's entry point, called by the host program once its window and
// platform services exist (platform/services/host_contract.h). The arguments are not used.
#include "app/startup.h"
#include "platform/services/host_contract.h"
#include "platform/services/platform_services.h"

#include <QtCore/QtGlobal>

#include <cstdio>

extern "C" Q_DECL_EXPORT int quirn_app_main(const QuirnHostContext* context) {
    if (!context || context->version != QUIRN_HOST_CONTRACT_VERSION || !context->hostWindow || !context->services ||
        !context->services->complete()) {
        std::fprintf(stderr, "app: the host's context is missing or of another version\n");
        return 1;
    }
    return quirn::runStartup(*context) ? 0 : 1;
}
