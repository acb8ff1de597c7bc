#pragma once
// AvatarPlayback: which frame of which clip the tutor's face shows. It adopts the clip of the
// requested state (waiting for its sheet while the old clip stays on screen), steps the frame by
// time as a loop, back and forth, or once before handing over, or follows a watch anchor with
// smoothing instead of time. A `once` clip always plays to its end. The view around it repaints
// only when `onChange` says the shown frame or clip changed.
#include "avatar/avatar_atlas_cache.h"
#include "avatar/avatar_spec.h"

#include <QtCore/QRectF>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace quirn {

// The watch anchor for a state and a pen position (both 0..1; none while no pen is down): the
// page's horizontal position mirrored, only in `watch`.
std::optional<double> avatarWatchAnchor(AvatarState state, std::optional<QPointF> pen);

// The square of the sheet one frame shows: the face crop around `focus`, `focusScale` zooming in.
QRectF avatarSourceRect(const AvatarClip& clip, int frame, QPointF focus, double focusScale);
// Draws that square stretched over `target`.
void paintAvatarFrame(QPainter& painter, const QRectF& target, const QImage& atlas, const AvatarClip& clip, int frame,
                      QPointF focus, double focusScale);

class AvatarPlayback {
public:
    struct Settings {
        std::shared_ptr<const AvatarSpec> spec;
        AvatarState state = AvatarState::idle;
        bool preferTile = false;
        std::optional<double> watchAnchor;
    };

    AvatarPlayback(AvatarAtlasCache& cache, std::function<void()> onChange);
    ~AvatarPlayback();
    AvatarPlayback(const AvatarPlayback&) = delete;
    AvatarPlayback& operator=(const AvatarPlayback&) = delete;

    // First show: adopt the requested state (the ticker starts after).
    void start(Settings settings);
    // New settings from a parent rebuild.
    void update(Settings settings);
    // One display frame, `elapsedUs` since the ticker started.
    void tick(qint64 elapsedUs);
    void setTickerRunning(bool running) { tickerRunning_ = running; }

    const Settings& settings() const { return settings_; }
    const AvatarClip* clip() const { return clip_ ? &*clip_ : nullptr; }
    const QImage* atlas() const { return atlas_ ? &*atlas_ : nullptr; }
    int frame() const { return frame_; }
    AvatarState playing() const { return playing_; }
    std::optional<AvatarState> pendingState() const { return pendingState_; }
    double smoothed() const { return smoothed_; }
    // Whether the fallback face shows (no spec, sheet or clip).
    bool showsFallback() const { return !settings_.spec || !atlas_ || !clip_; }

private:
    std::optional<AvatarClip> clipOf(AvatarState state) const;
    void adopt(AvatarState state);
    QCoro::Task<void> loadFor(AvatarClip clip, AvatarState state, QString path);
    void changed() {
        if (onChange_) onChange_();
    }

    AvatarAtlasCache& cache_;
    std::function<void()> onChange_;
    Settings settings_;
    bool tickerRunning_ = false;
    qint64 clipStartUs_ = 0;
    int frame_ = 0;
    std::optional<QImage> atlas_;
    std::optional<AvatarClip> clip_;
    AvatarState playing_ = AvatarState::idle;
    std::optional<AvatarClip> pendingClip_;
    std::optional<AvatarState> pendingState_;
    qint64 lastElapsedUs_ = 0;
    double smoothed_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
