#pragma once
// WarmUpCard: the desk's warm-up tile. It shows one warm-up at a time (its preview, title, blurb
// and "Play"), starting on the warm-up of the day, and moves on to the next one every 6 s; the
// faces slide sideways over 450 ms. A horizontal swipe steps by hand (left: next, right: back)
// and stops the rotation for the rest of the card's life. Every timer runs on Clock::instance().
#include "desk/games/warm_ups.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace quirn {

class Eyebrow;
class TimerHandle;

// Paints the 108 x 108 preview picture of `warmUp`.
void paintWarmUpPreview(QPainter& painter, const QRectF& box, const WarmUp& warmUp, const MockPalette& palette);

class WarmUpCard : public QWidget {
public:
    WarmUpCard(PalettePtr palette, std::function<void(const WarmUp&)> onPlay, QWidget* parent = nullptr);
    ~WarmUpCard() override;

    // The warm-ups in the card's order: the warm-up of the day first.
    const std::vector<const WarmUp*>& order() const { return order_; }
    int index() const { return index_; }
    const WarmUp& shown() const { return *order_[size_t(index_)]; }
    bool forward() const { return forward_; }
    bool rotating() const;
    // Where the slide stands, 0..1 (1 when no slide runs).
    double slideProgress() const;
    // The end of a horizontal drag with velocity `v` (px/s; 0 when it stopped before lifting).
    void swipeEnded(double velocity);
    void play(); // the warm-up shown
    void play(const WarmUp& warmUp);
    // The face area (drags and taps land there) and the face of a warm-up.
    QWidget* faceArea() const { return area_; }
    QWidget* faceOf(const WarmUp& warmUp) const;
    // The dots' current look, for tests: one width per warm-up.
    std::vector<double> dotWidths() const;

    static constexpr qint64 kRotateMs = 6000, kSlideMs = 450, kDotsMs = 220, kFrameMs = 16;
    static constexpr int kPreviewSide = 108;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void step(int d);
    void placeFaces();
    void frame();

    PalettePtr palette_;
    std::function<void(const WarmUp&)> onPlay_;
    std::vector<const WarmUp*> order_;
    int index_ = 0;
    int previous_ = -1;
    bool forward_ = true;
    qint64 slideStartMs_ = 0;
    bool sliding_ = false;
    std::unique_ptr<TimerHandle> timer_;
    std::unique_ptr<TimerHandle> frames_;
    QWidget* area_ = nullptr;
    QWidget* dots_ = nullptr;
    Eyebrow* eyebrow_ = nullptr;
    std::vector<QWidget*> faces_;
};

} // namespace quirn
