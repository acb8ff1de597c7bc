/*
 * Paints a rounded pill with a microphone glyph of swinging opacity, and shows it while the
 * wake-word listener says it is listening. Both of the listener's signals lead to follow(), which
 * refreshes the tooltip, switches visibility and anchors the pill again. Showing and hiding start
 * and stop the frame ticker; a tick only asks for a repaint, and the opacity is worked out from
 * the clock when painting. sizeHint() and paintEvent() lay out from the same constants and must
 * change together.
 */
#include "tutor/views/wake_indicator.h"

#include "platform/clock.h"
#include "platform/frame_ticker.h"
#include "state/app_state.h"
#include "state/app_state_wake.h"
#include "tutor/views/tutor_font.h"
#include "tutor/views/tutor_icons.h"
#include "tutor/wake_word.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace quirn {
namespace {

constexpr int kPadX = 10, kPadY = 6, kIcon = 14, kGap = 6;
constexpr double kTextPx = 11;

QString label() {
    return QString::fromUtf8("Listening for \u201cHey Brio\u201d");
}

} // namespace

WakeIndicator::WakeIndicator(AppState& state, PalettePtr palette, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), state_(state), palette_(std::move(palette)), onTap_(std::move(onTap)),
      pulse_(std::make_unique<FrameTicker>([this] { update(); })) {
    setObjectName(QStringLiteral("wake-indicator"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label());
    WakeWord& listener = state_.wake().wakeWord();
    connect(&listener, &WakeWord::listeningChanged, this, [this] { follow(); });
    connect(&listener, &WakeWord::statsChanged, this, [this] { follow(); });
    // The listener may already be listening by now, and no signal would then come, so the first
    // state is read here.
    follow();
}

WakeIndicator::~WakeIndicator() = default;

void WakeIndicator::setPalette(PalettePtr palette) {
    palette_ = std::move(palette);
    update();
}

void WakeIndicator::follow() {
    const WakeWord& listener = state_.wake().wakeWord();
    setToolTip(wakeTooltip(listener.stats(), listener.recordingTo()));
    // Equal values mean the two disagree: listening while hidden, or idle while not hidden.
    // isVisible() would not do, as it is also false while the host is not shown.
    if (listener.listening() == isHidden()) setVisible(listener.listening());
    place();
}

void WakeIndicator::place() {
    resize(sizeHint());
    // Relies on the resize above: in a host 600 high, a pill 26 high lands at y = 600 - 12 - 26 =
    // 562.
    if (QWidget* host = parentWidget()) move(kMargin, host->height() - kMargin - height());
    raise();
}

QSize WakeIndicator::sizeHint() const {
    const QFontMetricsF metrics(tutorFont(kTextPx));
    const double text = std::ceil(metrics.horizontalAdvance(label()));
    // ceil(11 * 1.1) is 13, so the 14 px icon decides and the pill is 6 + 14 + 6 = 26 high.
    const double line = std::max<double>(kIcon, std::ceil(kTextPx * 1.1));
    return {int(kPadX + kIcon + kGap + text + kPadX), int(kPadY + line + kPadY)};
}

double WakeIndicator::micOpacity() const {
    // At 1000 ms into a pulse, t is 1000 / 800 = 1.25, pulse is 0.75 and the opacity 0.35 + 0.65 *
    // 0.75 = 0.8375.
    const qint64 at = (Clock::instance().monotonicMs() - pulseStart_) % kPulseMs;
    const double t = double(at) / double(kPulseMs / 2);
    const double pulse = t <= 1 ? t : 2 - t; // 0 -> 1 -> 0
    return 0.35 + 0.65 * pulse;
}

void WakeIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pulseStart_ = Clock::instance().monotonicMs();
    // Only the pulse repaints; the text and counts change with the listener.
    pulse_->start();
}

void WakeIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    pulse_->stop();
}

void WakeIndicator::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the pill cancels the tap, and an empty onTap_ is not called, since that
    // would throw.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void WakeIndicator::paintEvent(QPaintEvent*) {
    if (!palette_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1 px outline is not cut at the widget's edges.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(palette_->hairline, 1));
    p.setBrush(palette_->glass);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const double midY = height() / 2.0;
    p.setOpacity(micOpacity());
    paintTutorIcon(p, TutorIcon::mic, QRectF(kPadX, midY - kIcon / 2.0, kIcon, kIcon), palette_->secondary);
    p.setOpacity(1);
    p.setFont(tutorFont(kTextPx));
    p.setPen(palette_->muted);
    p.drawText(QRectF(kPadX + kIcon + kGap, 0, width() - (kPadX + kIcon + kGap), height()),
               Qt::AlignLeft | Qt::AlignVCenter, label());
}

} // namespace quirn
