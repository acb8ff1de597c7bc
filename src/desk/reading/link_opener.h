#pragma once
// Opening links of lesson content. Lessons come from the network, so a link opens only when the
// URL parses and is an absolute http, https or mailto address; anything else (file:, javascript:,
// custom schemes) is refused quietly. The shell hands over the host's launcher at start, and its
// video output, through which lesson videos play.
#include <QtCore/QString>

class QUrl;
class QWidget;

namespace quirn {
class UrlLauncherService;
class VideoOutputService;
} // namespace quirn

namespace quirn::reading {

void setLinkLauncher(UrlLauncherService* launcher);
// Whether the link was handed to the launcher.
bool openLessonLink(const QString& url);
// Whether media (images, video) may be fetched from `url`: http and https only.
bool isFetchableMediaUrl(const QString& url);
// Whether a lesson video at `url` may play: a fetchable address, or a video the build packaged
// (a file inside the program's own assets/video, as the built-in sample names).
bool isPlayableVideoUrl(const QString& url);

void setVideoOutput(VideoOutputService* output);
// A view playing the lesson video at `url`, or null without a video output or for an address
// that may not be fetched (a packaged video's file address plays too).
QWidget* makeVideoPlayer(const QUrl& url, QWidget* parent);

} // namespace quirn::reading
