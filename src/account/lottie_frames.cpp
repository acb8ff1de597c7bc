/*
 * Wraps an rlottie animation that is known to have loaded with a non-empty canvas, so the other
 * methods use it without checking. Time becomes a frame number through the frame rate and count,
 * and that frame is then drawn into the caller's picture.
 */
#include "account/lottie_frames.h"

#include <rlottie.h>

#include <algorithm>
#include <cmath>

namespace quirn {

struct LottieFrames::Impl {
    std::unique_ptr<rlottie::Animation> animation;
};

LottieFrames::LottieFrames(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LottieFrames::~LottieFrames() = default;

std::unique_ptr<LottieFrames> LottieFrames::fromJson(const QByteArray& json, const QString& key) {
    if (json.isEmpty()) return nullptr;
    // Pictures of an archive are not unpacked to disk, so no resource folder is given.
    auto animation = rlottie::Animation::loadFromData(json.toStdString(), key.toStdString(), std::string(), false);
    if (!animation) return nullptr;
    size_t w = 0, h = 0;
    animation->size(w, h);
    if (w == 0 || h == 0) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->animation = std::move(animation);
    return std::unique_ptr<LottieFrames>(new LottieFrames(std::move(impl)));
}

QSize LottieFrames::size() const {
    size_t w = 0, h = 0;
    impl_->animation->size(w, h);
    return QSize(int(w), int(h));
}

int LottieFrames::frameCount() const {
    // At least one, so the modulo in frameAt and the upper bound in render stay valid.
    return std::max<int>(1, int(impl_->animation->totalFrame()));
}

double LottieFrames::frameRate() const {
    const double rate = impl_->animation->frameRate();
    // A zero or non-finite rate would break the division in durationMs.
    return rate > 0 && std::isfinite(rate) ? rate : 30.0;
}

qint64 LottieFrames::durationMs() const {
    return qint64(std::llround(frameCount() * 1000.0 / frameRate()));
}

// Negative times count as zero. With 90 frames at 30 a second, 3500 ms gives frame 105, which
// wraps to 15.
int LottieFrames::frameAt(qint64 elapsedMs) const {
    const auto frame = qint64(std::floor(std::max<qint64>(0, elapsedMs) * frameRate() / 1000.0));
    return int(frame % frameCount());
}

void LottieFrames::render(int frame, QImage& target) const {
    if (target.isNull()) return;
    // This replaces the caller's own image, so later calls with it skip the conversion.
    if (target.format() != QImage::Format_ARGB32_Premultiplied)
        target = target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    rlottie::Surface surface(reinterpret_cast<uint32_t*>(target.bits()), size_t(target.width()),
                             size_t(target.height()), size_t(target.bytesPerLine()));
    impl_->animation->renderSync(size_t(std::clamp(frame, 0, frameCount() - 1)), surface, false);
}

} // namespace quirn
