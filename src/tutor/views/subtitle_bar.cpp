/*
 * Draws the caption pill with all motion derived from clock times, not advanced frame by frame.
 * setInputs records where a fade or scroll starts, fadeValue and scrollProgress work out the
 * present value at each read, and the ticker merely requests repaints until animating() turns
 * false. A delayed frame therefore shows the right position for its moment.
 */
#include "tutor/views/subtitle_bar.h"

#include "platform/frame_ticker.h"
#include "theme/quirn_theme.h"
#include "tutor/views/tutor_font.h"
#include "ui/desk_components.h"

#include <QtCore/QEasingCurve>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

QFont subtitleFont() {
    return tutorFont(14.5, QFont::Medium, 0.1);
}

} // namespace

QColor subtitlePillFill(const MockPalette& palette) {
    return withAlpha(blendOver(palette.glass, palette.paper), 0.85);
}

double subtitleOverflow(double textWidth, double pillWidth) {
    // The 36 is the inner space of both sides. A 400 px line in a 300 px pill slides 400 - 264 =
    // 136; a 200 px line gives 0.
    return std::max(0.0, textWidth - (pillWidth - 36));
}

double subtitlePillWidth(double maxWidth, double screenWidth) {
    // std::clamp needs its bounds in order, so the upper one is never below 140: a 100 px screen
    // would otherwise give 85. At 1280 it is 1088.
    const double upper = std::max(140.0, 0.85 * screenWidth);
    return std::clamp(maxWidth, 140.0, upper);
}

SubtitleBar::SubtitleBar(QWidget* parent)
    : QWidget(parent), ticker_(std::make_unique<FrameTicker>([this] { tick(); })) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

SubtitleBar::~SubtitleBar() = default;

void SubtitleBar::setPalette(PalettePtr palette) {
    palette_ = std::move(palette);
    update();
}

void SubtitleBar::setInputs(const QString& text, bool visible, qint64 durationMs, double maxWidth) {
    const bool wasVisible = visible_;
    const bool newText = text != text_;
    // A negative width marks the measurement as stale; textWidth() takes it again on the next
    // read.
    if (newText) textWidth_ = -1;
    if (newText || maxWidth != maxWidth_) updateGeometry();
    text_ = text;
    visible_ = visible;
    durationMs_ = durationMs;
    maxWidth_ = maxWidth;
    if (visible && (!wasVisible || newText)) {
        startShow();
    } else if (!visible && wasVisible) {
        // Read before the fade fields change, since fadeValue depends on them. A line hidden at
        // 0.4 fades on from 0.4 and is gone after 120 ms.
        const double c = fadeValue();
        fadeFrom_ = c;
        fadeTo_ = 0;
        fadeAt_ = Clock::instance().monotonicMs();
        // Taken while the scroll still counts as running, otherwise the old held value would come
        // back. The text then stays where it was during the fade-out.
        scrollHeld_ = scrollProgress();
        scrollRunning_ = false;
        ensureTicking();
    }
    update();
}

// Fades on from the present value, so a new line on a fully shown bar stays at 1 and only its
// scroll starts over.
void SubtitleBar::startShow() {
    const qint64 now = Clock::instance().monotonicMs();
    fadeFrom_ = fadeValue();
    fadeTo_ = 1;
    fadeAt_ = now;
    // At least 1, because scrollProgress divides by it.
    scrollMs_ = std::max<qint64>(1, durationMs_);
    scrollAt_ = now;
    scrollRunning_ = true;
    scrollHeld_ = 0;
    ensureTicking();
}

double SubtitleBar::fadeValue() const {
    const double step = double(Clock::instance().monotonicMs() - fadeAt_) / double(kFadeMs);
    // Linear and stopped at the target: 90 ms into a rise from 0.5 the value is 0.5 + 0.3 = 0.8.
    if (fadeTo_ >= fadeFrom_) return std::min(fadeTo_, fadeFrom_ + step);
    return std::max(fadeTo_, fadeFrom_ - step);
}

double SubtitleBar::opacity() const {
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    // Easing applies only to the drawn opacity, not to the stored fade: a linear 0.25 is painted
    // at 0.0625.
    return curve.valueForProgress(std::clamp(fadeValue(), 0.0, 1.0));
}

double SubtitleBar::scrollProgress() const {
    if (!scrollRunning_) return scrollHeld_;
    const double t = double(Clock::instance().monotonicMs() - scrollAt_) / double(scrollMs_);
    return std::clamp(t, 0.0, 1.0);
}

double SubtitleBar::pillWidth() const {
    const QScreen* s = screen();
    const double screenWidth = s ? s->geometry().width() : 1280;
    return subtitlePillWidth(maxWidth_, screenWidth);
}

double SubtitleBar::textWidth() const {
    if (textWidth_ < 0) textWidth_ = QFontMetricsF(subtitleFont()).horizontalAdvance(text_);
    return textWidth_;
}

double SubtitleBar::overflow() const {
    return subtitleOverflow(textWidth(), pillWidth());
}

bool SubtitleBar::animating() const {
    const double c = fadeValue();
    // Exact comparison works here because fadeValue returns fadeTo_ itself once the target is
    // reached.
    const bool fading = c != fadeTo_;
    // A line that fits has nothing to slide, so the ticker can stop as soon as its fade ends.
    const bool scrolling = scrollRunning_ && scrollProgress() < 1 && overflow() > 0;
    return fading || scrolling;
}

void SubtitleBar::ensureTicking() {
    if (animating()) ticker_->start();
}

void SubtitleBar::tick() {
    // Requested before the check so that the frame with the final values is still painted.
    update();
    if (!animating()) ticker_->stop();
}

QSize SubtitleBar::sizeHint() const {
    if (text_.isEmpty()) return {0, 0};
    // The 4 px extra hold the shadow: 39 + 4 = 43, and the widest outline ends at 42.625.
    return {int(std::ceil(pillWidth())), int(std::ceil(kPillHeight)) + 4};
}

void SubtitleBar::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    const double alpha = opacity();
    if (alpha <= 0) return;
    const MockPalette& pal = palette_ ? *palette_ : *QuirnTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(alpha);
    const QRectF pill(0.5, 0.5, pillWidth() - 1, kPillHeight - 1);
    // A soft shadow: a few widening translucent outlines below the pill.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(pill.adjusted(-i, -i + 2, i, i + 2), 20 + i, 20 + i);
    }
    p.setBrush(subtitlePillFill(pal));
    p.setPen(QPen(pal.hairline, 1));
    p.drawRoundedRect(pill, 20, 20);
    const QRectF inner(18, 0, pillWidth() - 36, kPillHeight);
    // Cuts the sliding text at the 18 px inner edges. At full shift the end of the line meets the
    // right one: 18 - 136 + 400 = 282 in a 300 px pill.
    p.setClipRect(inner);
    p.setFont(subtitleFont());
    p.setPen(pal.ink);
    const QFontMetricsF fm(subtitleFont());
    const double base = (kPillHeight - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(inner.left() - textShift(), base), text_);
}

} // namespace quirn
