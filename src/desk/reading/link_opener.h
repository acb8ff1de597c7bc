#pragma once
// Opening links of lesson content. Lessons come from the network, so a link opens only when the
// URL parses and is an absolute http, https or mailto address; anything else (file:, javascript:,
// custom schemes) is refused quietly. The shell hands over the host's launcher at start.
#include <QtCore/QString>

namespace quirn {
class UrlLauncherService;
}

namespace quirn::reading {

void setLinkLauncher(UrlLauncherService* launcher);
// Whether the link was handed to the launcher.
bool openLessonLink(const QString& url);
// Whether media (images, video) may be fetched from `url`: http and https only.
bool isFetchableMediaUrl(const QString& url);

} // namespace quirn::reading
