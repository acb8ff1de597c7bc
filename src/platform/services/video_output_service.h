#pragma once
// Video output of the media player: the surface a lesson video plays on. For now the host offers
// a plain surface that shows nothing; the player that renders into it comes with lessons.
#include <QtCore/QString>

class QWidget;

namespace quirn {

class VideoOutputService {
public:
    virtual ~VideoOutputService() = default;
    // Whether the surfaces of createSurface() can show video yet.
    virtual bool rendersVideo() const = 0;
    // A new surface widget under `parent` (owned by it).
    virtual QWidget* createSurface(QWidget* parent) = 0;
};

} // namespace quirn
