/*
 * Checks addresses taken from lessons before they reach the host: links go on to the launcher,
 * videos to a player made by the video output. Both services are plain pointers set from outside,
 * and while one is null the calls that need it give false or null.
 */
#include "desk/reading/link_opener.h"

#include "platform/services/packaged_video.h"
#include "platform/services/url_launcher_service.h"
#include "platform/services/video_output_service.h"

#include <QtCore/QUrl>

namespace quirn::reading {

namespace {
UrlLauncherService* g_launcher = nullptr;
VideoOutputService* g_video = nullptr;
} // namespace

void setLinkLauncher(UrlLauncherService* launcher) {
    g_launcher = launcher;
}

bool openLessonLink(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!UrlLauncherService::isLaunchable(parsed) || !g_launcher) return false;
    return g_launcher->open(parsed);
}

bool isFetchableMediaUrl(const QString& url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isPlayableVideoUrl(const QString& url) {
    return isFetchableMediaUrl(url) || packagedVideoFile(QUrl(url.trimmed())).has_value();
}

void setVideoOutput(VideoOutputService* output) {
    g_video = output;
}

QWidget* makeVideoPlayer(const QUrl& url, QWidget* parent) {
    if (!g_video || !g_video->rendersVideo()) return nullptr;
    // Tested here too, so a caller that skipped isPlayableVideoUrl gets null.
    if (!isPlayableVideoUrl(url.toString())) return nullptr;
    return g_video->createPlayer(url, parent);
}

} // namespace quirn::reading
