/*
 * Shows the time left in a turn as a shrinking ring and passes a tap on as a request for more. On
 * AppState::changed the overlay re-reads the closing state, hands it to its pill and places the
 * pill on the surface. The pill and the panel button each own a TurnCountdown, which works out the
 * remaining share from the clock, and a ticker that repaints while it runs. A tap leaves the
 * countdown alone; new time arrives through the state.
 */
#include "tutor/views/turn_closing_overlay.h"

#include "platform/frame_ticker.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "tutor/views/tutor_font.h"
#include "tutor/views/tutor_icons.h"
#include "ui/desk_components.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

QFont pillFont() {
    return tutorFont(14, QFont::Bold);
}

} // namespace

qint64 TurnCountdown::countdownMs(int remainingMs) {
    // The lower bound keeps progress() from dividing by zero: 0 or a negative time becomes 1, and
    // 90000 becomes 60000.
    return std::clamp<qint64>(remainingMs, 1, 60'000);
}

void TurnCountdown::setRemaining(int remainingMs) {
    // The overlay passes the same number again on unrelated state changes, and restarting then
    // would make the ring jump back to full. The raw value is compared, not the clamped one, so
    // 70000 followed by 80000 does restart.
    if (started_ && remainingMs == remainingMs_) return;
    started_ = true;
    remainingMs_ = remainingMs;
    durationMs_ = countdownMs(remainingMs);
    startedAt_ = Clock::instance().monotonicMs();
}

double TurnCountdown::progress() const {
    // Before the first announcement the ring therefore reads as full, although running() is false.
    // Later, 2000 ms into an announced 5000, progress is 0.4 and 0.6 is left.
    if (!started_) return 0;
    return std::clamp(double(Clock::instance().monotonicMs() - startedAt_) / double(durationMs_), 0.0, 1.0);
}

double TurnCountdown::fractionLeft() const {
    return std::clamp(1 - progress(), 0.0, 1.0);
}

void paintCountdownRing(QPainter& p, const QRectF& box, double fractionLeft, const QColor& color, double stroke) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so half a stroke is taken off each side to keep the ring
    // inside the box: 38 px with a stroke of 3 gives a 35 px circle.
    const QRectF r = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(color, 0.22), stroke));
    p.drawEllipse(r);
    if (fractionLeft > 0) {
        p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::FlatCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 and spanning negatively runs clockwise from the top: 0.25 left spans -1440, from
        // twelve to three. The flat cap keeps the ends from overstating the share.
        p.drawArc(r, 90 * 16, int(std::round(-360 * 16 * fractionLeft)));
    }
    p.restore();
}

// --- the pill ---------------------------------------------------------------------------------

TurnClosingPill::TurnClosingPill(QWidget* parent)
    : QAbstractButton(parent), ticker_(std::make_unique<FrameTicker>([this] {
          update();
          // The ticker ends itself after asking for the last frame, so setClosing has to start it
          // again for a new time.
          if (!countdown_.running()) ticker_->stop();
      })) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
}

TurnClosingPill::~TurnClosingPill() = default;

QString TurnClosingPill::label() const {
    return extended_ ? QStringLiteral("Still listening — keep going") : QStringLiteral("Keep talking?");
}

void TurnClosingPill::setClosing(int remainingMs, bool extended) {
    countdown_.setRemaining(remainingMs);
    if (extended != extended_) {
        extended_ = extended;
        // The two labels differ in width, so the size hint is announced as changed only when the
        // label switches.
        updateGeometry();
    }
    setAccessibleName(label());
    if (countdown_.running()) ticker_->start();
    update();
}

QSize TurnClosingPill::sizeHint() const {
    const int text = QFontMetrics(pillFont()).horizontalAdvance(label());
    // Mirrors paintEvent: 16 + ring 26 + 10 + text + 16, plus the 4 px inset on each side; in
    // height 10 + 26 + 10, plus 1 above and 5 below. A 100 px label gives 176 x 52. Change both
    // places together.
    return {16 + 26 + 10 + text + 16 + 8, 10 + 26 + 10 + 6};
}

void TurnClosingPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The larger inset at the bottom leaves room for the shadow, which is the same shape moved
    // down 3 px.
    const QRectF pill = QRectF(rect()).adjusted(4, 1, -4, -5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawRoundedRect(pill.translated(0, 3), 24, 24);
    p.setBrush(isDown() ? QColor(kAmber).darker(110) : QColor(kAmber));
    p.drawRoundedRect(pill, 24, 24);
    const QRectF ring(pill.left() + 16, pill.top() + 10, 26, 26);
    paintCountdownRing(p, ring, countdown_.fractionLeft(), QColor(kBrown));
    paintTutorIcon(p, TutorIcon::mic, QRectF(ring.center() - QPointF(6.5, 6.5), QSizeF(13, 13)), QColor(kBrown));
    p.setFont(pillFont());
    p.setPen(QColor(kBrown));
    p.drawText(QRectF(ring.right() + 10, pill.top(), pill.right() - ring.right() - 10, pill.height()),
               Qt::AlignLeft | Qt::AlignVCenter, label());
}

// --- the panel's countdown button ------------------------------------------------------------

MicClosingHudButton::MicClosingHudButton(QWidget* parent)
    : QAbstractButton(parent), ticker_(std::make_unique<FrameTicker>([this] {
          update();
          if (!countdown_.running()) ticker_->stop();
      })) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Tap to keep talking"));
    setAccessibleName(QStringLiteral("Tap to keep talking"));
    setFixedSize(38, 38);
}

MicClosingHudButton::~MicClosingHudButton() = default;

void MicClosingHudButton::setRemaining(int remainingMs) {
    countdown_.setRemaining(remainingMs);
    if (countdown_.running()) ticker_->start();
    update();
}

void MicClosingHudButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor amber(TurnClosingPill::kAmber);
    paintCountdownRing(p, QRectF(0, 0, 38, 38), countdown_.fractionLeft(), amber);
    p.setPen(Qt::NoPen);
    p.setBrush(amber);
    // The ring takes the outer 3 px and the disc starts at 4, which leaves a 1 px gap between
    // them.
    p.drawEllipse(QRectF(4, 4, 30, 30));
    paintTutorIcon(p, TutorIcon::mic, QRectF(11, 11, 16, 16), Qt::white);
}

// --- the overlay ------------------------------------------------------------------------------

TurnClosingOverlay::TurnClosingOverlay(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setAttribute(Qt::WA_TranslucentBackground);
    pill_ = new TurnClosingPill(this);
    QObject::connect(pill_, &QAbstractButton::clicked, this, [this] { state_.brio().micExtendTurn(); });
    QObject::connect(&state_, &AppState::changed, this, [this] { refresh(); });
    refresh();
}

void TurnClosingOverlay::refresh() {
    const TurnClosing& closing = state_.brioAudio().closing();
    // Read before shown_ is overwritten, to tell a countdown that has just ended from one that was
    // already inactive.
    const bool was = shown_.active;
    shown_ = closing;
    if (!closing.active) {
        // Hidden explicitly, not merely not yet shown: a child that was never hidden appears with
        // its host, and the pill would stand over an idle page.
        if (was || !isHidden()) hide();
        return;
    }
    // Goes before place(), because the label decides the size hint from which the pill is placed.
    pill_->setClosing(closing.remainingMs, closing.extended);
    place();
    if (isHidden()) {
        show();
        // Brought above its siblings only on appearing, not on each refresh.
        raise();
    }
}

void TurnClosingOverlay::resizeEvent(QResizeEvent*) {
    place();
}

void TurnClosingOverlay::place() {
    const QSize s = pill_->sizeHint();
    // Centred, with 96 px free below: a 176 x 52 pill on a 1000 x 800 surface goes to x 412, y
    // 652.
    pill_->setGeometry((width() - s.width()) / 2, height() - 96 - s.height(), s.width(), s.height());
    // Only the pill takes input; the page underneath keeps the rest.
    setMask(QRegion(pill_->geometry()));
}

} // namespace quirn
