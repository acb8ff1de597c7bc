#pragma once
// AvatarView: the tutor's face, playing the clip of its state frame by frame on a FrameTicker. It
// repaints only when the shown frame or clip changes; without a spec, a sheet or a clip it shows a
// plain face in `fallbackColor`. Sheets come from the cache it is given, else one shared cache of
// three for the whole run.
#include "avatar/avatar_playback.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <memory>

namespace quirn {

class FrameTicker;

class AvatarView : public QWidget {
public:
    AvatarView(AvatarPlayback::Settings settings, QColor fallbackColor, AvatarAtlasCache* cache = nullptr,
               QWidget* parent = nullptr);
    ~AvatarView() override;

    // New settings (a parent rebuild); the playback decides whether anything changes.
    void setSettings(AvatarPlayback::Settings settings);
    const AvatarPlayback& playback() const { return *playback_; }
    int repaints() const { return repaints_; }
    // One tick, as the ticker gives it (benchmarks and tests).
    void tickAt(qint64 elapsedUs) { playback_->tick(elapsedUs); }

    // The cache every view without its own shares.
    static AvatarAtlasCache& sharedCache();

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    std::unique_ptr<AvatarPlayback> playback_;
    AvatarPlayback::Settings pendingStart_;
    QColor fallback_;
    std::unique_ptr<FrameTicker> ticker_;
    qint64 tickerStartMs_ = 0;
    bool started_ = false;
    int repaints_ = 0;
};

// Paints the plain face: a 72 px disc with a white face at 70 %, centred in `box`.
void paintFallbackFace(QPainter& painter, const QRectF& box, const QColor& color);

} // namespace quirn
