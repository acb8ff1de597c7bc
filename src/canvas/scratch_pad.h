#pragma once
// ScratchPad: a small ink surface for rough working. The student writes or erases with any
// pointer; the strokes live only in the pad and in its host (told after every change), never in
// the notebook store, and there is no undo. While the tutor is connected, 700 ms after the last
// stroke the pad sends a picture of itself, with the host's context text, as lesson context; the
// host may send it at once (sendContextNow), as when the student sends the working.
//
// Ink is smoothed as the canvas smooths it, painted by the canvas's page painter and erased by
// its partial eraser; 768 page units span the pad's width whatever its size on screen.
//
// An unruled pad in the dark palette has a dark background; ink stays stored in its own colour
// (the host keeps it, and a ruled page shows it on light paper) but is drawn light there, in the
// picture for the tutor too, so the working never disappears into the background.
#include "ink/ink_types.h"
#include "ink/stroke_record.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QPainter;

namespace quirn {

class AppState;
class TimerHandle;

class ScratchPad : public QWidget {
public:
    // What the picture goes out through: PNG bytes, width and height in pixels, the context text.
    using ContextSender = std::function<void(const QByteArray& png, int width, int height, const QString& label)>;

    ScratchPad(PalettePtr palette, AppState& state, QString contextLabel, bool ruled,
               std::vector<StrokePtr> initialStrokes = {}, std::function<void(std::vector<StrokePtr>)> onChanged = {},
               QWidget* parent = nullptr);
    ~ScratchPad() override;

    // The stroke smoother (the core's processStroke by default).
    void setSmoother(StrokeSmoother smooth) { smooth_ = std::move(smooth); }
    // Where the picture goes: page capture's lesson context unless a host or test says otherwise;
    // none sends nothing.
    void setContextSender(ContextSender send) { send_ = std::move(send); }

    const std::vector<StrokePtr>& strokes() const { return strokes_; }
    BrushTool tool() const { return tool_; }
    void setTool(BrushTool tool);
    void clearWorking();
    bool contextPending() const;
    // Sends the picture at once when the tutor has not seen the pad as it stands (a picture still
    // waiting for its delay, or ink drawn while the tutor was not connected); the host calls it as
    // the student sends the working.
    void sendContextNow();
    // The pad as the tutor would see it (one pixel per screen unit).
    QImage picture();

    // The working as a picture for a message: the part of the pad holding ink and a margin round it,
    // drawn large enough to read (the longer side up to kWorkingLongSide pixels, at most
    // kWorkingMaxFactor times its size on screen) on the pad's background. The whole pad when empty.
    QImage workingPicture() const;
    // Where the ink stands, in widget units (empty without ink).
    QRectF inkBounds() const;

    static constexpr int kWorkingMargin = 24;
    static constexpr int kWorkingMinExtent = 160;
    static constexpr int kWorkingLongSide = 960;
    static constexpr double kWorkingMaxFactor = 4;
    static constexpr Argb kInk = kDefaultInkColor;
    static constexpr QRgb kDarkBackground = 0xFF1F2229;
    static constexpr QRgb kLightBackground = 0xFFFCFCFD;
    static constexpr qint64 kContextDelayMs = 700;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void tabletEvent(QTabletEvent*) override;

private:
    BrushConfig brush() const;
    void down(QPointF pos);
    void move(QPointF pos);
    void up();
    void addSample(QPointF pos);
    void changed();
    void scheduleContext();
    void sendContext();
    void syncPills();
    bool inkDrawnLight() const;
    void paintPad(QPainter& p) const;

    PalettePtr palette_;
    AppState& state_;
    QString contextLabel_;
    bool ruled_;
    std::function<void(std::vector<StrokePtr>)> onChanged_;
    StrokeSmoother smooth_;
    ContextSender send_;

    std::vector<StrokePtr> strokes_;
    std::vector<SP> live_;
    std::vector<RawSample> samples_;
    qint64 strokeStart_ = 0;
    double surfaceWidth_ = 1;
    BrushTool tool_ = BrushTool::pen;
    std::unique_ptr<TimerHandle> contextTimer_;
    bool unsent_ = false; // the ink changed since the tutor was last sent the pad

    QWidget* pills_ = nullptr;
    QAbstractButton* write_ = nullptr;
    QAbstractButton* erase_ = nullptr;
    QAbstractButton* clear_ = nullptr;
};

} // namespace quirn
