/*
 * Draws the round caption buttons and connects them to the window manager. A hover change starts a
 * timed fade, whose ticker only asks for repaints; the colours are computed from the clock at the
 * moment of painting. Clicks send requests to the window manager, and the middle button changes
 * its look when the manager reports the new state, not when it is clicked. The row registers as a
 * listener after it is first shown and unregisters on destruction.
 */
#include "app/window_buttons.h"

#include "app/window_button.h"
#include "theme/quirn_theme.h"

#include <QtCore/QEvent>
#include <QtGui/QEnterEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <algorithm>

namespace quirn {
namespace {

constexpr QRgb kCloseHoverFill = 0xFFE81123;
constexpr QRgb kDarkBaseFill = 0xFF1F2229;
constexpr QRgb kLightBaseFill = 0xFFFCFCFD;

// Scales the alpha the colour already has: 0.5 at opacity 0.82 becomes 0.41.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Blends each channel, alpha included, in a straight line; t of 0 gives a and 1 gives b.
QColor mix(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

} // namespace

// ---- WindowButton ----

WindowButton::WindowButton(const QString& label, Style style, QWidget* parent)
    : QAbstractButton(parent), style_(std::move(style)) {
    setLabel(label);
    setCursor(Qt::PointingHandCursor);
    // Clicking a caption button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_Hover);
}

// The accessible name is the label's only storage, and label() reads it back.
void WindowButton::setLabel(const QString& label) {
    setAccessibleName(label);
    setToolTip(label);
}

void WindowButton::setGlyph(Glyph glyph) {
    style_.glyph = glyph;
    update();
}

void WindowButton::setHovered(bool hovered) {
    // Without this, a repeated enter or leave would restart the fade.
    if (hovered == hovered_) return;
    // Must be read before hovered_ and fadeStartMs_ change, as hoverProgress depends on both.
    // Leaving 30 ms after entering starts the way back at 0.25, so the colour does not jump.
    fadeFrom_ = hoverProgress();
    hovered_ = hovered;
    Clock& clock = Clock::instance();
    fadeStartMs_ = clock.monotonicMs();
    // Repainting comes before the time check, so the tick that ends the fade still asks for a
    // frame at full progress. At 16 ms a tick, that is the eighth, at about 128 ms.
    fadeTicker_ = clock.every(16, [this] {
        update();
        // Stopped rather than destroyed: this runs inside the ticker's own callback.
        if (Clock::instance().monotonicMs() - fadeStartMs_ >= kFadeMs) fadeTicker_->cancel();
    });
    update();
}

double WindowButton::hoverProgress() const {
    const double target = hovered_ ? 1.0 : 0.0;
    const double elapsed = double(Clock::instance().monotonicMs() - fadeStartMs_);
    const double t = std::clamp(elapsed / kFadeMs, 0.0, 1.0);
    return fadeFrom_ + (target - fadeFrom_) * t;
}

QColor WindowButton::currentFill() const {
    const PalettePtr palette = QuirnTheme::of(this);
    const QColor base = QColor::fromRgba(palette->dark ? kDarkBaseFill : kLightBaseFill);
    // With no hover fill of its own, a button fades only in opacity, from 0.82 to 1 of the same
    // base colour.
    const QColor hover = style_.hoverFill.value_or(base);
    return mix(withOpacity(base, 0.82), hover, hoverProgress());
}

QColor WindowButton::currentIcon() const {
    const PalettePtr palette = QuirnTheme::of(this);
    // The icon colour follows hovered_ directly and switches at once, while the fill fades.
    if (hovered_ && style_.hoverIcon) return *style_.hoverIcon;
    return withOpacity(palette->ink, 0.85);
}

void WindowButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void WindowButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void WindowButton::paintEvent(QPaintEvent*) {
    const PalettePtr palette = QuirnTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1 px outline stays inside the 30 px circle area; the centre
    // falls at (19, 15).
    const QRectF circle(kSpacing + 0.5, 0.5, kDiameter - 1.0, kDiameter - 1.0);
    p.setPen(QPen(withOpacity(palette->ink, 0.14), 1.0));
    p.setBrush(currentFill());
    p.drawEllipse(circle);

    // Glyphs are drawn in an icon box of iconSize, centred in the circle.
    const double s = style_.iconSize;
    const QPointF c = circle.center();
    // An icon of 16 gets a line about 1.45 wide; one of 14 would get 1.27 and is raised to 1.4.
    QPen pen(currentIcon(), std::max(1.4, s / 11.0), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (style_.glyph) {
    case Glyph::minus:
        p.drawLine(QPointF(c.x() - s * 0.3, c.y()), QPointF(c.x() + s * 0.3, c.y()));
        break;
    case Glyph::square: {
        const double half = s * 0.32;
        p.drawRect(QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half));
        break;
    }
    case Glyph::overlappingSquares: {
        const double side = s * 0.5;
        // The offsets centre the pair: with s at 14 the side is 7, and the two squares together
        // reach 4.9 from the centre in each direction.
        const QRectF front(c.x() - side * 0.7, c.y() - side * 0.3, side, side);
        p.drawRect(front);
        // An open path that starts on the front square's top edge and ends on its right edge,
        // leaving out the part of the back square that the front one covers.
        QPainterPath back;
        back.moveTo(front.left() + side * 0.4, front.top());
        back.lineTo(front.left() + side * 0.4, front.top() - side * 0.4);
        back.lineTo(front.right() + side * 0.4, front.top() - side * 0.4);
        back.lineTo(front.right() + side * 0.4, front.bottom() - side * 0.4);
        back.lineTo(front.right(), front.bottom() - side * 0.4);
        p.drawPath(back);
        break;
    }
    case Glyph::cross: {
        const double d = s * 0.28;
        pen.setCapStyle(Qt::RoundCap);
        // The painter keeps its own copy of the pen, so the new cap needs a second setPen.
        p.setPen(pen);
        p.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
        p.drawLine(QPointF(c.x() - d, c.y() + d), QPointF(c.x() + d, c.y() - d));
        break;
    }
    }
}

// ---- WindowButtons ----

WindowButtons::WindowButtons(WindowManagerService& windowManager, QWidget* parent)
    : QWidget(parent), windowManager_(windowManager) {
    // Keeps minimise, maximise and close in this order under a right-to-left locale too.
    setLayoutDirection(Qt::LeftToRight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setDirection(QBoxLayout::LeftToRight);

    buttons_[0] = new WindowButton(QStringLiteral("Minimise"), {WindowButton::Glyph::minus, 16, {}, {}}, this);
    buttons_[1] = new WindowButton(QStringLiteral("Maximise"), {WindowButton::Glyph::square, 14, {}, {}}, this);
    buttons_[2] =
        new WindowButton(QStringLiteral("Close"),
                         {WindowButton::Glyph::cross, 16, QColor::fromRgba(kCloseHoverFill), QColor(Qt::white)}, this);
    for (WindowButton* button : buttons_) row->addWidget(button);

    connect(buttons_[0], &QAbstractButton::clicked, this, [this] { windowManager_.minimize(); });
    // Picks the request from the last reported state; maximised_ itself waits for the manager's
    // event.
    connect(buttons_[1], &QAbstractButton::clicked, this, [this] {
        if (maximised_)
            windowManager_.unmaximize();
        else
            windowManager_.maximize();
    });
    connect(buttons_[2], &QAbstractButton::clicked, this, [this] { windowManager_.close(); });
    setFixedSize(sizeHint());
}

WindowButtons::~WindowButtons() {
    // A row destroyed before attach ran was never added, so there is nothing to remove.
    if (listening_) windowManager_.removeListener(this);
}

QSize WindowButtons::sizeHint() const {
    return {3 * (WindowButton::kSpacing + WindowButton::kDiameter), WindowButton::kDiameter};
}

void WindowButtons::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followTheme();
    // Later shows look up the theme again but do not queue a second attach.
    if (attachScheduled_) return;
    attachScheduled_ = true;
    // After the first frame, as the state of a new instance settles; the widget's own queue
    // entry dies with it, so a button row destroyed before then never registers.
    QMetaObject::invokeMethod(this, &WindowButtons::attach, Qt::QueuedConnection);
}

void WindowButtons::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new parent can bring a different nearest theme.
    if (event->type() == QEvent::ParentChange) followTheme();
}

void WindowButtons::attach() {
    if (!listening_) {
        windowManager_.addListener(this);
        listening_ = true;
    }
    // Reads the state once, since changes made before the listener was added sent no event here.
    setMaximised(windowManager_.isMaximized());
}

void WindowButtons::followTheme() {
    // Dropping the old connection first keeps repeated calls from stacking up repaints or
    // following a former theme.
    disconnect(themeConnection_);
    if (QuirnTheme* theme = QuirnTheme::nearest(this)) {
        themeConnection_ = connect(theme, &QuirnTheme::paletteChanged, this, [this] {
            for (WindowButton* button : buttons_) button->update();
        });
    }
    for (WindowButton* button : buttons_) button->update();
}

void WindowButtons::onWindowMaximize() {
    setMaximised(true);
}

void WindowButtons::onWindowUnmaximize() {
    setMaximised(false);
}

void WindowButtons::setMaximised(bool maximised) {
    maximised_ = maximised;
    buttons_[1]->setLabel(maximised ? QStringLiteral("Restore") : QStringLiteral("Maximise"));
    buttons_[1]->setGlyph(maximised ? WindowButton::Glyph::overlappingSquares : WindowButton::Glyph::square);
}

} // namespace quirn
