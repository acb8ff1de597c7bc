#pragma once
// What the lesson player needs of a media back end: a playlist of network audio played once
// through from an entry, seeking in the current entry, start and pause, and reports of the
// position within the current entry and of its completion. The host's libmpv serves it when
// present; tests use a fake. Opening and seeking complete later, through their callbacks.
#include <QtCore/QStringList>

#include <functional>

namespace quirn::lesson {

class NarrationMedia {
public:
    virtual ~NarrationMedia() = default;
    // Opens `playlist` at `index` without starting; `done` reports whether it opened.
    virtual void open(const QStringList& playlist, int index, std::function<void(bool ok)> done) = 0;
    virtual void seek(qint64 ms, std::function<void()> done) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The playlist entry playing now; negative for none.
    virtual int currentIndex() const = 0;

    // Set by the player: the position within the current entry, and an entry's completion.
    std::function<void(qint64 positionUs)> onPosition;
    std::function<void(bool completed)> onCompleted;
};

} // namespace quirn::lesson
