/*
 * A small writing surface that turns mouse and pen input into strokes and passes a picture of them
 * on to the tutor. Samples are converted to a space 768 units wide, smoothed into the live stroke,
 * and on release either added to the strokes or used to erase from them. Each finished stroke is
 * reported through onChanged_ and marks the pad unsent, and a delayed timer then renders and sends
 * it if a tutor is connected. Strokes are kept in those units and in the dark ink colour; pixel
 * size and light ink are applied only when painting. Code that changes the strokes or the tool
 * must call syncPills afterwards, since it updates the buttons and asks for the repaint.
 */
#include "canvas/scratch_pad.h"

#include "canvas/page_painter.h"
#include "ink/ink_dot.h"
#include "ink/native_ink_store.h"
#include "ink/partial_eraser.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_capture.h"
#include "state/app_state_settings.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"

#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTabletEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

// Light ink for the dark unruled pad.
constexpr Argb kLightInk = 0xFFE8E6E1;

// A tool pill: a rounded outline with an icon and its label; the selected one in the accent tint.
class ToolPill : public QAbstractButton {
public:
    ToolPill(PalettePtr palette, DeskIcon icon, const QString& label) : palette_(std::move(palette)), icon_(icon) {
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setLabel(label);
    }
    // What the pill reads; its accessible name stays the one it was made with.
    void setLabel(const QString& label) {
        if (label == text() && width() > 0) return;
        setText(label);
        // Left padding 14, icon 16 and gap 6 add up to 36, where paintEvent starts the text; the
        // last 14 is the right padding. The height of 34 is twice the corner radius of 17, which
        // makes the ends round. Change these together with paintEvent.
        const qreal w = 14 + 16 + 6 + deskTextWidth(label, DeskType::label()) + 14;
        setFixedSize(int(std::ceil(w)), 16 + 18);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        const bool on = isChecked();
        // Half a pixel inwards, so the one pixel outline falls on whole pixels and is not cut at
        // the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(on ? pal.accent : pal.hairline, 1));
        p.setBrush(on ? withAlpha(pal.accent, 0.18) : pal.faint);
        p.drawRoundedRect(r, 17, 17);
        paintDeskIcon(p, icon_, QRectF(14, (height() - 16) / 2.0, 16, 16), on ? pal.accentDeep : pal.muted);
        paintDeskText(p, QRectF(36, 0, width() - 36, height()), text(),
                      DeskType::label().withColor(on ? pal.accentDeep : pal.ink));
    }

private:
    PalettePtr palette_;
    DeskIcon icon_;
};

} // namespace

ScratchPad::ScratchPad(PalettePtr palette, AppState& state, QString contextLabel, bool ruled,
                       std::vector<StrokePtr> initialStrokes, std::function<void(std::vector<StrokePtr>)> onChanged,
                       QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), contextLabel_(std::move(contextLabel)),
      ruled_(ruled), onChanged_(std::move(onChanged)), smooth_(nativeStrokeSmoother()),
      strokes_(std::move(initialStrokes)) {
    // The picture goes to the tutor as one lesson-context packet of page capture.
    AppState* s = &state_;
    // The lambda holds a plain pointer to the state, and the pad keeps a reference to it too, so
    // the state must outlive the pad.
    send_ = [s](const QByteArray& png, int width, int height, const QString& label) {
        s->capture().sendLessonContext(png, width, height, label);
    };
    setCursor(Qt::CrossCursor);
    // This promises Qt that painting covers every pixel, as nothing is erased beforehand. paintPad
    // fills the background itself when the pad is unruled and leaves a ruled one to PagePainter.
    setAttribute(Qt::WA_OpaquePaintEvent);
    pills_ = new QWidget(this);
    auto* row = new QHBoxLayout(pills_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    write_ = new ToolPill(palette_, DeskIcon::pencil, QStringLiteral("Write"));
    erase_ = new ToolPill(palette_, DeskIcon::minus, QStringLiteral("Erase"));
    clear_ = new ToolPill(palette_, DeskIcon::bin, QStringLiteral("Clear working"));
    // Clearing is an action and not a mode, so this pill never stays selected.
    clear_->setCheckable(false);
    row->addWidget(write_);
    row->addWidget(erase_);
    row->addSpacing(2); // 8 px before "Clear working"
    row->addWidget(clear_);
    connect(write_, &QAbstractButton::clicked, this, [this] { setTool(BrushTool::pen); });
    connect(erase_, &QAbstractButton::clicked, this, [this] { setTool(BrushTool::eraser); });
    connect(clear_, &QAbstractButton::clicked, this, &ScratchPad::clearWorking);
    syncPills();
}

ScratchPad::~ScratchPad() = default;

// The colour is the stored one even on a dark pad; paintPad swaps in the light ink for display.
BrushConfig ScratchPad::brush() const {
    BrushConfig b;
    b.tool = tool_;
    b.size = BrushSize::medium;
    b.color = kInk;
    return b;
}

void ScratchPad::setTool(BrushTool tool) {
    // Any tool other than the eraser becomes the pen.
    tool_ = tool == BrushTool::eraser ? BrushTool::eraser : BrushTool::pen;
    syncPills();
}

void ScratchPad::syncPills() {
    // A click on a checkable button toggles it, so clicking the selected pill would switch it off;
    // setting both from tool_ puts that right.
    write_->setChecked(tool_ != BrushTool::eraser);
    erase_->setChecked(tool_ == BrushTool::eraser);
    clear_->setVisible(!strokes_.empty());
    // On a narrow pad "Clear working" says only "Clear", so that the row stays inside it.
    auto* clear = static_cast<ToolPill*>(clear_);
    // The long label is put back before measuring, so a pad that has grown wider gets it again.
    // The row may take the width less 16 pixels on each side: 268 on a pad of 300.
    clear->setLabel(QStringLiteral("Clear working"));
    pills_->adjustSize();
    if (pills_->width() > width() - 32) {
        clear->setLabel(QStringLiteral("Clear"));
        pills_->adjustSize();
    }
    pills_->move(16, height() - 16 - pills_->height());
    update();
}

// Also drops a stroke still being drawn; its remaining moves are ignored because samples_ is
// empty. Clearing does not mark the pad unsent or start a timer by itself.
void ScratchPad::clearWorking() {
    strokes_.clear();
    live_.clear();
    samples_.clear();
    tool_ = BrushTool::pen;
    syncPills();
    // A picture already scheduled still goes out, and shows the empty pad.
    if (onChanged_) onChanged_(strokes_);
}

// Ruled paper keeps the dark ink in either theme.
bool ScratchPad::inkDrawnLight() const {
    return !ruled_ && palette_->dark;
}

void ScratchPad::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPad(p);
}

void ScratchPad::paintPad(QPainter& p) const {
    if (!ruled_) p.fillRect(rect(), QColor::fromRgba(palette_->dark ? kDarkBackground : kLightBackground));
    PagePainter painter;
    std::vector<StrokePtr> shown;
    if (inkDrawnLight()) {
        shown.reserve(strokes_.size());
        // Only strokes in the standard ink are recoloured, and as copies: strokes_ and what
        // onChanged_ receives keep the stored colour, so the same working shows correctly in both
        // themes.
        for (const StrokePtr& s : strokes_)
            shown.push_back(s->color() == kInk ? CommittedStroke::make(s->points(), kLightInk, s->tool(), s->opacity())
                                               : s);
    } else {
        shown = strokes_;
    }
    painter.committed = makeStrokeList(std::move(shown));
    painter.livePoints = live_;
    // Page units to pixels: a pad 384 pixels wide draws at 0.5. addSample uses the inverse, and
    // the two must agree or ink would appear away from the pen.
    painter.scale = surfaceWidth_ / 768.0;
    painter.brush = brush();
    if (inkDrawnLight()) painter.brush.color = kLightInk;
    painter.paper = ruled_;
    painter.devicePixelRatio = 1;
    painter.paint(p, QSizeF(size()));
}

void ScratchPad::resizeEvent(QResizeEvent*) {
    // At least 1, because addSample divides by it. Strokes are stored in page units, so a new
    // width rescales the ink already there.
    surfaceWidth_ = std::max(1, width());
    syncPills();
}

void ScratchPad::mousePressEvent(QMouseEvent* e) {
    down(e->position());
    e->accept();
}
void ScratchPad::mouseMoveEvent(QMouseEvent* e) {
    move(e->position());
    e->accept();
}
void ScratchPad::mouseReleaseEvent(QMouseEvent* e) {
    up();
    e->accept();
}
void ScratchPad::tabletEvent(QTabletEvent* e) {
    switch (e->type()) {
    case QEvent::TabletPress:
        down(e->position());
        break;
    case QEvent::TabletMove:
        move(e->position());
        break;
    case QEvent::TabletRelease:
        up();
        break;
    default:
        break;
    }
    // Qt sends a mouse event in place of a tablet event that is not accepted, and the same contact
    // would then be drawn through the mouse handlers as well.
    e->accept();
}

void ScratchPad::down(QPointF pos) {
    // A second pointer going down starts a new stroke; the open one is dropped.
    samples_.clear();
    live_.clear();
    // Set before the first sample, whose time is counted from here.
    strokeStart_ = Clock::instance().wallMs();
    addSample(pos);
}

void ScratchPad::move(QPointF pos) {
    // No samples means no open stroke, as when a pen hovers or the pointer moves without a press.
    if (samples_.empty()) return;
    addSample(pos);
}

void ScratchPad::addSample(QPointF pos) {
    // One factor for both axes keeps the proportions: on a pad 384 pixels wide it is 2, so the
    // point (100, 50) becomes (200, 100).
    const double k = 768.0 / surfaceWidth_;
    samples_.push_back(RawSample{pos.x() * k, pos.y() * k, double(Clock::instance().wallMs() - strokeStart_)});
    const BrushConfig b = brush();
    // The whole stroke is smoothed again from its raw samples each time, so earlier points may
    // still shift. Without a smoother live_ stays empty and up() commits nothing.
    live_ = smooth_ ? smooth_(samples_, b.minR(), b.maxR()) : std::vector<SP>{};
    update();
}

void ScratchPad::up() {
    if (live_.empty()) {
        samples_.clear();
        return;
    }
    if (tool_ == BrushTool::eraser) {
        // The eraser's path is smoothed like ink and sits in live_, but it is never stored as a
        // stroke.
        const PageErasure erased = eraseFromPage(strokes_, live_);
        if (!erased.changedIndices.empty()) {
            std::vector<StrokePtr> next;
            std::size_t c = 0;
            // One pass with a single cursor, which relies on changedIndices being in ascending
            // order. With four strokes and {1, 3} changed, strokes 0 and 2 are kept and the pieces
            // follow them; an index out of order would be passed over and its stroke kept beside
            // its own pieces.
            for (std::size_t i = 0; i < strokes_.size(); ++i) {
                if (c < erased.changedIndices.size() && erased.changedIndices[c] == int(i)) {
                    ++c;
                    continue;
                }
                next.push_back(strokes_[i]);
            }
            next.insert(next.end(), erased.pieces.begin(), erased.pieces.end());
            strokes_ = std::move(next);
        }
    } else {
        strokes_.push_back(CommittedStroke::make(keptAsDot(live_, brush().preset().width), kInk, BrushTool::pen,
                                                 brush().preset().opacity));
    }
    live_.clear();
    samples_.clear();
    // The first stroke brings up the clear pill and erasing the last one hides it, so this runs
    // once strokes_ is final.
    syncPills();
    if (onChanged_) onChanged_(strokes_);
    unsent_ = true;
    scheduleContext();
}

void ScratchPad::scheduleContext() {
    const auto& connected = state_.settings().tutorConnected;
    // Without a tutor no timer starts, but unsent_ stays set, so sendContextNow can still send the
    // working once one is connected.
    if (!connected || !connected()) return;
    // The guarded pointer turns null when the pad is destroyed, so a timer that fires late does
    // nothing.
    contextTimer_ = Clock::instance().after(kContextDelayMs, [self = QPointer<ScratchPad>(this)] {
        if (self) self->sendContext();
    });
}

void ScratchPad::sendContextNow() {
    // Nothing to do when the last change has gone out and no timer is waiting.
    if (!unsent_ && !contextPending()) return;
    contextTimer_.reset();
    sendContext();
}

bool ScratchPad::contextPending() const {
    return contextTimer_ && contextTimer_->active();
}

QImage ScratchPad::picture() {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    // The image is as large as the pad in logical pixels, whatever the screen's pixel ratio.
    image.setDevicePixelRatio(1);
    image.fill(Qt::transparent);
    // The pills are not part of the picture.
    const bool pillsShown = pills_->isVisible();
    pills_->hide();
    render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    pills_->setVisible(pillsShown);
    return image;
}

// Bounds of the committed strokes in widget pixels, empty when there are none; a stroke still
// being drawn is not counted.
QRectF ScratchPad::inkBounds() const {
    QRectF bounds;
    const double scale = surfaceWidth_ / 768.0;
    for (const StrokePtr& s : strokes_) {
        for (const SP& point : s->points()) {
            // A radius of at least 1 gives even a point of no thickness an area of 2 by 2, so a
            // lone dot does not count as empty.
            const double r = std::max(point.r, 1.0);
            bounds |= QRectF(point.x - r, point.y - r, 2 * r, 2 * r);
        }
    }
    if (bounds.isEmpty()) return {};
    return QRectF(bounds.topLeft() * scale, bounds.size() * scale);
}

QImage ScratchPad::workingPicture() const {
    QRectF area = inkBounds();
    // With no ink the whole pad is taken.
    if (area.isEmpty()) area = QRectF(rect());
    // A margin round the working, and no thinner than a line of writing, so a dot or a dash is not
    // blown up to fill the picture.
    area.adjust(-kWorkingMargin, -kWorkingMargin, kWorkingMargin, kWorkingMargin);
    // setWidth and setHeight move only the right and bottom edges, so the centre is noted first
    // and restored afterwards to keep the ink in the middle.
    const QPointF centre = area.center();
    area.setWidth(std::max(area.width(), double(kWorkingMinExtent)));
    area.setHeight(std::max(area.height(), double(kWorkingMinExtent) / 2));
    area.moveCenter(centre);
    area = area.toAlignedRect();
    // Drawn large enough to read, the longer side no more than the cap.
    const double longer = std::max(area.width(), area.height());
    // The factor stays between 1 and kWorkingMaxFactor, so the working is never drawn smaller than
    // on the pad, and a tiny area is enlarged only so far.
    const double factor = std::clamp(double(kWorkingLongSide) / longer, 1.0, kWorkingMaxFactor);
    const QSize px(std::max(1, int(std::ceil(area.width() * factor))),
                   std::max(1, int(std::ceil(area.height() * factor))));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    // The pad's own background under all of it, even where the working area runs past the pad.
    image.fill(ruled_ || !palette_->dark ? QColor::fromRgba(kLightBackground) : QColor::fromRgba(kDarkBackground));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Points go through these in reverse order: first shifted so that the area's corner is at
        // the origin, then enlarged. With the area at (40, 30) and a factor of 2, the pad point
        // (50, 40) lands on (20, 20). Swapped, the shift would be too small by that factor.
        p.scale(factor, factor);
        p.translate(-area.topLeft());
        paintPad(p);
    }
    return image;
}

void ScratchPad::sendContext() {
    const auto& connected = state_.settings().tutorConnected;
    // The connection is checked again because it may have ended during the delay. Each early
    // return here leaves unsent_ as it was, so a later call can try again.
    if (!isVisible() || !connected || !connected() || !send_ || width() <= 0 || height() <= 0) return;
    QByteArray png;
    int w = 0, h = 0;
    {
        // This is the whole pad as shown, not the enlarged crop of workingPicture. The inner scope
        // releases the image and the buffer before the bytes are handed on.
        const QImage image = picture();
        w = image.width();
        h = image.height();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) return;
    }
    if (png.isEmpty() || !isVisible()) return;
    send_(png, w, h, contextLabel_);
    // Cleared only after the picture has been handed over.
    unsent_ = false;
}

} // namespace quirn
