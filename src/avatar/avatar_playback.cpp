/*
 * Chooses the clip and frame to show and cuts that frame's square out of its sheet. start() and
 * update() pass the requested state to adopt(), which switches at once when the cache holds the
 * sheet and otherwise leaves the switch to loadFor(). tick() then derives the frame from elapsed
 * time or the watch anchor, and calls adopt() itself when a once clip ends. The pending clip and
 * state mark a switch still waiting for its image.
 */
#include "avatar/avatar_playback.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace quirn {

std::optional<double> avatarWatchAnchor(AvatarState state, std::optional<QPointF> pen) {
    if (state != AvatarState::watch || !pen) return std::nullopt;
    // Mirrored: a pen at x 0.25 gives the anchor 0.75.
    return std::clamp(1 - pen->x(), 0.0, 1.0);
}

QRectF avatarSourceRect(const AvatarClip& clip, int frame, QPointF focus, double focusScale) {
    const double w = clip.size.width(), h = clip.size.height();
    const double scale = std::max(0.01, focusScale);
    // The side stays between 1 and the frame's shorter edge. A 200 by 200 frame at scale 2 with
    // focus (0.5, 0.4) gives side 100, left 50 and top 30, before the frame's origin is added.
    const double side = std::clamp(w / scale, 1.0, std::max(1.0, std::min(w, h)));
    const double left = std::clamp(focus.x() * w - side / 2, 0.0, std::max(0.0, w - side));
    const double top = std::clamp(focus.y() * h - side / 2, 0.0, std::max(0.0, h - side));
    const QPointF origin = clip.frameOrigin(frame);
    return {origin.x() + left, origin.y() + top, side, side};
}

void paintAvatarFrame(QPainter& painter, const QRectF& target, const QImage& atlas, const AvatarClip& clip, int frame,
                      QPointF focus, double focusScale) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, atlas, avatarSourceRect(clip, frame, focus, focusScale));
    painter.restore();
}

AvatarPlayback::AvatarPlayback(AvatarAtlasCache& cache, std::function<void()> onChange)
    : cache_(cache), onChange_(std::move(onChange)) {}

// A loadFor() still waiting for its sheet reads this flag when it resumes and leaves the members
// alone.
AvatarPlayback::~AvatarPlayback() {
    *alive_ = false;
}

std::optional<AvatarClip> AvatarPlayback::clipOf(AvatarState state) const {
    if (!settings_.spec) return std::nullopt;
    // With a preferred tile each state maps to the same clip.
    if (settings_.preferTile && settings_.spec->tile) return settings_.spec->tile;
    return settings_.spec->clipFor(state);
}

void AvatarPlayback::start(Settings settings) {
    settings_ = std::move(settings);
    playing_ = settings_.state;
    adopt(settings_.state);
}

void AvatarPlayback::update(Settings settings) {
    const Settings old = std::move(settings_);
    settings_ = std::move(settings);
    const QString oldId = old.spec ? old.spec->id : QString();
    const QString newId = settings_.spec ? settings_.spec->id : QString();
    if (bool(old.spec) != bool(settings_.spec) || oldId != newId) {
        adopt(settings_.state);
        return;
    }
    const AvatarState want = settings_.state;
    if (want == old.state) return;
    // A switch in progress is compared by its target: with idle playing and listen pending, a
    // request for listen is ignored, while one for idle is adopted.
    if (pendingState_ ? want == *pendingState_ : want == playing_) return;
    // A once clip finishes first; its hand-over then picks up the request.
    if (clip_ && clip_->loop == AvatarLoop::once) return;
    adopt(want);
}

void AvatarPlayback::adopt(AvatarState state) {
    const std::optional<AvatarClip> clip = clipOf(state);
    if (!clip) return;
    const QString path = settings_.spec->assetPath(*clip);
    if (std::optional<QImage> image = cache_.peek(path)) {
        pendingClip_.reset();
        pendingState_.reset();
        playing_ = state;
        clip_ = clip;
        // While the ticker is stopped the start is 0, since elapsed time counts from the ticker's
        // next start.
        clipStartUs_ = tickerRunning_ ? lastElapsedUs_ : 0;
        frame_ = 0;
        atlas_ = std::move(image);
        changed();
        return;
    }
    // Asking again for the sheet already on its way starts nothing new.
    if (pendingClip_ && *pendingClip_ == *clip && cache_.loading(path)) {
        // A failed load leaves pendingClip_ set, so only loading() shows that the sheet is really
        // on its way.
        pendingState_ = state;
        return;
    }
    pendingClip_ = clip;
    pendingState_ = state;
    // A QCoro task starts at once and runs on after its Task object is dropped, so leaving this
    // scope does not cancel the load.
    auto loading = loadFor(*clip, state, path);
}

QCoro::Task<void> AvatarPlayback::loadFor(AvatarClip clip, AvatarState state, QString path) {
    std::shared_ptr<bool> alive = alive_;
    AvatarAtlasCache* cache = &cache_;
    auto loading = cache->load(path);
    std::optional<QImage> image = co_await loading;
    // The flag comes first because the other tests read members. The clip comparison drops a sheet
    // that arrives after another clip was requested.
    if (!*alive || !image || !pendingClip_ || !(*pendingClip_ == clip)) co_return;
    pendingClip_.reset();
    pendingState_.reset();
    playing_ = state;
    clip_ = clip;
    frame_ = 0;
    atlas_ = std::move(image);
    clipStartUs_ = lastElapsedUs_;
    changed();
}

void AvatarPlayback::tick(qint64 elapsedUs) {
    lastElapsedUs_ = elapsedUs;
    if (!clip_ || !atlas_) return;
    const AvatarClip& c = *clip_;
    if (settings_.watchAnchor && c.loop != AvatarLoop::once) {
        const double target = std::clamp(*settings_.watchAnchor, 0.0, 1.0) * (c.frames - 1);
        // Each tick covers 18% of the remaining distance. With 9 frames and anchor 0.75 the target
        // is 6, so from 0 the value goes to 1.08 and then about 1.97, showing frames 1 and 2.
        smoothed_ += (target - smoothed_) * 0.18;
        const int f = std::clamp(int(std::round(smoothed_)), 0, c.frames - 1);
        if (f != frame_) {
            frame_ = f;
            changed();
        }
        return;
    }
    int f = 0;
    bool finished = false;
    if (c.frames < 2) {
        finished = true;
    } else {
        const qint64 sinceUs = elapsedUs - clipStartUs_;
        if (sinceUs >= 0) {
            // Whole frames since the clip began: 500,000 microseconds at 12 fps give step 6.
            const qint64 step = sinceUs * c.fps / 1'000'000;
            switch (c.loop) {
            case AvatarLoop::loop:
                f = int(step % c.frames);
                break;
            case AvatarLoop::pingpong: {
                // The end frames are not doubled: 4 frames have period 6 and show 0, 1, 2, 3, 2,
                // 1. At least 2 frames are certain here, so the period is never 0.
                const qint64 period = 2 * qint64(c.frames) - 2;
                const qint64 k = step % period;
                f = int(k < c.frames ? k : period - k);
                break;
            }
            case AvatarLoop::once:
                f = int(std::min<qint64>(step, c.frames - 1));
                // The last frame gets its full time: of 4 frames, step 3 shows frame 3 and step 4
                // ends the clip.
                finished = step >= c.frames;
                break;
            }
        }
    }
    if (finished && c.loop == AvatarLoop::once) {
        // A state requested during the clip wins over the clip's own successor. Until the next
        // sheet arrives, each tick comes back here and the last frame stays up.
        const AvatarState next = settings_.state == playing_ ? c.then.value_or(AvatarState::idle) : settings_.state;
        adopt(next);
        return;
    }
    if (f != frame_) {
        frame_ = f;
        changed();
    }
}

} // namespace quirn
