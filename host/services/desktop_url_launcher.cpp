/*
 * Passes a URL to QDesktopServices only when isLaunchable accepts it, otherwise answers false.
 */
#include "services/desktop_url_launcher.h"

#include <QtGui/QDesktopServices>

namespace quirn::host {

bool DesktopUrlLauncher::open(const QUrl& url) {
    if (!isLaunchable(url)) return false;
    return QDesktopServices::openUrl(url);
}

} // namespace quirn::host
