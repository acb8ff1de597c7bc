#pragma once
// One vector animation, ready to draw any of its frames into a picture. It wraps the animation
// player library behind a small interface so that no view includes the library's header.
#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <memory>

namespace quirn {

class LottieFrames {
public:
    // None when the JSON is no animation the player can read. `key` names it in the player's cache.
    static std::unique_ptr<LottieFrames> fromJson(const QByteArray& json, const QString& key);
    ~LottieFrames();

    QSize size() const;     // the animation's own canvas size
    int frameCount() const; // at least 1
    double frameRate() const;
    qint64 durationMs() const;
    // The frame shown `elapsedMs` after the start, playing on in a loop.
    int frameAt(qint64 elapsedMs) const;
    // Draws `frame` into `target` (premultiplied ARGB32), stretched to fill it.
    void render(int frame, QImage& target) const;

private:
    struct Impl;
    explicit LottieFrames(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace quirn
