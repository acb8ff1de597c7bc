/*
 * Connects a playback to a widget: a ticker feeds it elapsed time, it calls back to request a
 * repaint, and painting draws its current frame or a plain face. Playback starts at the first
 * show; settings that arrive earlier only replace the pending ones, later ones go to the running
 * playback.
 */
#include "avatar/views/avatar_view.h"

#include "platform/clock.h"
#include "platform/frame_ticker.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace quirn {

// The sizes are fixed, so `box` only supplies the centre and a smaller widget cuts the disc at its
// edges.
void paintFallbackFace(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = box.center();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(c, 36, 36);
    QColor white(Qt::white);
    white.setAlphaF(0.7f);
    QPen pen(white, 3, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 16, 16);
    p.setBrush(white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(c + QPointF(-6, -4), 2, 2);
    p.drawEllipse(c + QPointF(6, -4), 2, 2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath smile;
    smile.moveTo(c + QPointF(-7, 4));
    // The control point at 11 pulls the curve down to only 7.5 at its middle: (4 + 2 * 11 + 4) /
    // 4.
    smile.quadTo(c + QPointF(0, 11), c + QPointF(7, 4));
    p.drawPath(smile);
    p.restore();
}

AvatarAtlasCache& AvatarView::sharedCache() {
    static AvatarAtlasCache cache(3);
    return cache;
}

AvatarView::AvatarView(AvatarPlayback::Settings settings, QColor fallbackColor, AvatarAtlasCache* cache,
                       QWidget* parent)
    : QWidget(parent), pendingStart_(std::move(settings)), fallback_(std::move(fallbackColor)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The face repaints often; its own native-free layer keeps the parent out of it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    playback_ = std::make_unique<AvatarPlayback>(cache ? *cache : sharedCache(), [this] { update(); });
    // The ticker is declared after the playback, so it is destroyed first and its callback never
    // meets a dead playback. Milliseconds become microseconds here: 250 ms gives 250000.
    ticker_ = std::make_unique<FrameTicker>(
        [this] { playback_->tick((Clock::instance().monotonicMs() - tickerStartMs_) * 1000); });
}

AvatarView::~AvatarView() = default;

void AvatarView::setSettings(AvatarPlayback::Settings settings) {
    if (!started_) {
        pendingStart_ = std::move(settings);
        return;
    }
    playback_->update(std::move(settings));
}

void AvatarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing again after a hide must not restart: the pending settings were already moved out.
    if (started_) return;
    started_ = true;
    playback_->start(std::move(pendingStart_));
    tickerStartMs_ = Clock::instance().monotonicMs();
    playback_->setTickerRunning(true);
    ticker_->start();
}

void AvatarView::paintEvent(QPaintEvent*) {
    ++repaints_;
    QPainter p(this);
    const AvatarPlayback& pb = *playback_;
    // Tested first, because the lines below dereference the spec, sheet and clip.
    if (pb.showsFallback()) {
        paintFallbackFace(p, QRectF(rect()), fallback_);
        return;
    }
    const AvatarSpec& spec = *pb.settings().spec;
    paintAvatarFrame(p, QRectF(rect()), *pb.atlas(), *pb.clip(), pb.frame(), spec.focus, spec.focusScale);
}

} // namespace quirn
