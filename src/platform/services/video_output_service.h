#pragma once
// Video output of the media player: the view a lesson video plays in. The host renders it through
// libmpv when present; without the back end there is no player and the lesson shows its
// "unavailable" state.
#include <QtCore/QString>

class QUrl;
class QWidget;

namespace quirn {

class VideoOutputService {
public:
    virtual ~VideoOutputService() = default;
    // Whether createPlayer() can show video.
    virtual bool rendersVideo() const = 0;
    // A new view under `parent` (owned by it) playing `url` from its start, or null when it
    // cannot. Only web addresses (http, https) and packaged videos (packaged_video.h) play.
    virtual QWidget* createPlayer(const QUrl& url, QWidget* parent) = 0;
};

} // namespace quirn
