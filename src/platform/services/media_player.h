#pragma once
// A player of the host's media back end, for narration: a playlist of network audio played once
// through from an entry, seeking in the current entry, start and pause, and reports of the
// position within the current entry and of an entry's completion. Opening and seeking complete
// later, through their callbacks; reports arrive on the UI thread.
#include <QtCore/QStringList>

#include <functional>

namespace quirn {

class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;
    // Opens `playlist` at `index` without starting; `done` reports whether it opened. Only web
    // addresses (http, https) play: a playlist with any other entry does not open.
    virtual void open(const QStringList& playlist, int index, std::function<void(bool ok)> done) = 0;
    virtual void seek(qint64 ms, std::function<void()> done) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // The playlist entry playing now (the last one after the playlist ended); negative for none.
    virtual int currentIndex() const = 0;

    // Set by the caller: the position within the current entry, and an entry's completion.
    std::function<void(qint64 positionUs)> onPosition;
    std::function<void(bool completed)> onCompleted;
};

} // namespace quirn
