/*
 * Builds the chat transcript's rows as hand-painted widgets: text bubbles, pictures, a listening
 * row, a thinking row and the round face they share. A text bubble puts its geometry through one
 * layout function, which gives the height for a width and the rects that painting and taps then
 * use, so these agree. Whatever changes the shown text or the picture has to announce a new height
 * as well as repaint. Pictures load in a coroutine that may finish after the widget is gone, so a
 * shared flag guards its return. Timers and animations are children of their widgets and end with
 * them.
 */
#include "chat/chat_bubbles.h"

#include "avatar/views/avatar_view.h"
#include "chat/chat_threads.h"
#include "chat/chat_widgets.h"
#include "state/app_state.h"
#include "state/app_state_avatar.h"
#include "state/app_state_brio_events.h"
#include "ui/desk_components.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>

namespace quirn::chat {

namespace {

constexpr int kFace = 34;
constexpr int kFaceGap = 8;
constexpr int kPadX = 14, kPadY = 10;
constexpr int kTextPx = 15;

QFont textFont(const QWidget* w) {
    QFont f = w->font();
    f.setPixelSize(kTextPx);
    return f;
}

QFont smallFont(const QWidget* w) {
    QFont f = w->font();
    f.setPixelSize(12);
    return f;
}

} // namespace

// A spoken line of nothing but spaces counts as absent, yet a real one is returned untrimmed. The
// first caption line wins even if it is empty, since just the list is checked.
QString captionLine(const QStringList& captionLines, const QString& spokenLine, const QString& text) {
    if (!spokenLine.trimmed().isEmpty()) return spokenLine;
    if (!captionLines.isEmpty()) return captionLines.first();
    return text;
}

// --- the face -------------------------------------------------------------------------------------

BrioFace::BrioFace(PalettePtr palette, AppState& state, bool live, bool busy, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), live_(live), busy_(busy) {
    AppStateAvatar& a = state.avatar();
    // A face that isn't live gets the idle state, whatever the avatar is doing at the moment.
    AvatarPlayback::Settings settings{a.avatar(), live ? a.avatarState() : AvatarState::idle, false, std::nullopt};
    avatar_ = new AvatarView(settings, palette_->accent, nullptr, this);
    avatar_->setAccessibleName(QStringLiteral("Brio"));
    // The busy size leaves (48 - 34) / 2 = 7 px around the face, the room in which paintEvent
    // draws the turning ring.
    setFixedSize(busy ? 48 : kFace, busy ? 48 : kFace);
    if (busy) {
        auto* spin = new QTimer(this);
        connect(spin, &QTimer::timeout, this, [this] {
            // 12 degrees every 40 ms is 30 steps, so a full turn takes 1.2 s; the modulo keeps the
            // angle within 0..359.
            spin_ = (spin_ + 12) % 360;
            update();
        });
        spin->start(40);
    }
}

void BrioFace::resizeEvent(QResizeEvent*) {
    const QRect face((width() - kFace) / 2, (height() - kFace) / 2, kFace, kFace);
    // The 2 px inset leaves the face's outline, painted by this widget underneath its child, in
    // view.
    avatar_->setGeometry(face.adjusted(2, 2, -2, -2));
    // The avatar is clipped to the round face.
    QPainterPath round;
    // A mask is in the avatar's own coordinates, so the circle starts at 0,0 and has the inset
    // size, 34 - 4 = 30 px.
    round.addEllipse(QRectF(0, 0, face.width() - 4, face.height() - 4));
    avatar_->setMask(QRegion(round.toFillPolygon().toPolygon()));
}

void BrioFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face((width() - kFace) / 2.0, (height() - kFace) / 2.0, kFace, kFace);
    if (busy_) {
        const QRectF ring = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        p.setPen(QPen(palette_->rule, 3));
        p.drawEllipse(ring);
        p.setPen(QPen(palette_->accent, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the negated start
        // makes the 100 degree arc run clockwise as spin_ grows.
        p.drawArc(ring, -spin_ * 16, 100 * 16);
    }
    p.setBrush(palette_->faint);
    p.setPen(live_ ? QPen(withAlpha(palette_->accent, 0.9), 2) : QPen(withAlpha(palette_->hairline, 0.5), 1));
    p.drawEllipse(face.adjusted(1, 1, -1, -1));
}

// --- the text bubble ------------------------------------------------------------------------------

Bubble::Bubble(PalettePtr palette, const ChatMessage& message, AppState& state, bool live, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), message_(message), spoken_(state.brioEvents().spokenLine),
      live_(live) {
    // The message and the spoken line are copied when the bubble is built, so later changes in the
    // state don't reach it.
    setAccessibleName(message.isUser ? QStringLiteral("You said") : QStringLiteral("Brio said"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (!message.isUser) face_ = new BrioFace(palette_, state, live, false, this);
}

bool Bubble::spoken() const {
    return message_.isUser && message_.text.startsWith(kMicMark);
}

// Expansion is tested first, so an expanded live bubble shows all its caption lines and not just
// the spoken one.
QString Bubble::shownText() const {
    if (expanded_) return message_.captionLines.join(QStringLiteral("\n\n"));
    if (live_) return captionLine(message_.captionLines, spoken_, message_.text);
    // A spoken line's microphone mark is drawn, not written (fonts without emoji show a box).
    if (spoken()) return message_.text.mid(kMicMark.size());
    return message_.text;
}

// An empty label is also the sign that there is nothing to unfold: toggleExpanded then does
// nothing and layoutFor reserves no room for it.
QString Bubble::expandLabel() const {
    if (message_.captionLines.size() <= 1) return {};
    return expanded_ ? QStringLiteral("\u2303  show less")
                     : QStringLiteral("\u2304  full text  \u00b7  %1 lines").arg(message_.captionLines.size());
}

void Bubble::toggleExpanded() {
    if (expandLabel().isEmpty()) return;
    expanded_ = !expanded_;
    updateGeometry();
    // Works out the rects at once for the new text, since the next paint reads the stored ones and
    // a resize may not have come yet. The handler ignores its event, so null is fine here.
    resizeEvent(nullptr);
    update();
}

// Measures the text at the widest box allowed, then shrinks the box to fit. For a tutor line at w
// = 400 the face takes 34 + 8 = 42, the box may be 358 wide and the text wraps at 358 - 28 = 330.
// A student line has no lead and is pushed to the right edge. Either out pointer may be null.
QRect Bubble::layoutFor(int w, QRect* text, QRect* expand) const {
    const int lead = message_.isUser ? 0 : kFace + kFaceGap;
    const int maxBox = std::max(40, std::min(kMaxWidth, w - lead));
    const QFontMetrics fm(textFont(this));
    const int mic = spoken() ? kMicWidth : 0;
    // The height of 100000 is in effect no limit, so the wrap width alone decides how tall the
    // text gets.
    const QRect measured =
        fm.boundingRect(QRect(0, 0, maxBox - 2 * kPadX - mic, 100000), Qt::TextWordWrap, shownText());
    int boxW = measured.width() + 2 * kPadX + mic;
    int boxH = measured.height() + 2 * kPadY;
    const QString label = expandLabel();
    QRect exp;
    if (!label.isEmpty()) {
        const QFontMetrics sm(smallFont(this));
        boxW = std::max(boxW, sm.horizontalAdvance(label) + 2 * kPadX);
        // boxH - kPadY is the text's bottom edge, so the label starts 6 px below it. Its x is
        // relative to the box until the box's own x is known, hence the shift at the end.
        exp = QRect(kPadX, boxH - kPadY + 6, sm.horizontalAdvance(label), sm.height());
        boxH += sm.height() + 6;
    }
    boxW = std::min(boxW, maxBox);
    const int x = message_.isUser ? w - boxW : lead;
    // The row is as tall as this box, so a tutor's box is at least kFace high or a short line
    // would cut off the face.
    QRect box(x, 0, boxW, std::max(boxH, message_.isUser ? 0 : kFace));
    if (text) *text = QRect(box.x() + kPadX + mic, kPadY, boxW - 2 * kPadX - mic, measured.height());
    if (expand) *expand = exp.isNull() ? QRect() : exp.translated(box.x(), 0);
    return box;
}

int Bubble::heightForWidth(int w) const {
    return layoutFor(w, nullptr, nullptr).height();
}

void Bubble::resizeEvent(QResizeEvent*) {
    box_ = layoutFor(width(), &text_, &expandArea_);
    if (face_) face_->move(0, 0);
}

void Bubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (message_.isUser) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(palette_->accent, 0.22));
    } else {
        p.setPen(QPen(palette_->hairline, 1));
        p.setBrush(palette_->glass);
    }
    p.drawRoundedRect(QRectF(box_).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    if (spoken()) {
        const double side = 15;
        const QFontMetricsF fm(textFont(this));
        // The glyph stands in the kMicWidth strip that layoutFor kept free left of the text,
        // centred on the first line: 15 px of glyph and 5 px of gap.
        paintChatGlyph(p, ChatGlyph::mic,
                       QRectF(text_.x() - kMicWidth, text_.y() + (fm.height() - side) / 2, side, side),
                       palette_->muted);
    }
    p.setFont(textFont(this));
    p.setPen(palette_->ink);
    p.drawText(text_, Qt::TextWordWrap, shownText());
    if (!expandArea_.isNull()) {
        p.setFont(smallFont(this));
        p.setPen(palette_->muted);
        p.drawText(expandArea_, Qt::AlignLeft | Qt::AlignVCenter, expandLabel());
    }
}

void Bubble::mouseReleaseEvent(QMouseEvent* e) {
    // The label takes taps up to 6 px outside it. The null test comes first because growing an
    // empty rect would give a real one in the corner.
    if (!expandArea_.isNull() && expandArea_.adjusted(-6, -6, 6, 6).contains(e->position().toPoint())) toggleExpanded();
}

// --- the picture bubble ---------------------------------------------------------------------------

PictureBubble::PictureBubble(PalettePtr palette, ChatThreads& threads, QString fileName, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), file_(std::move(fileName)) {
    setAccessibleName(QStringLiteral("Picture of your working"));
    // A QCoro task starts at once and runs on after its handle is dropped, so the result needn't
    // be kept.
    read(QPointer<ChatThreads>(&threads));
}

PictureBubble::~PictureBubble() {
    *alive_ = false;
}

QCoro::Task<void> PictureBubble::read(QPointer<ChatThreads> threads) {
    // The coroutine keeps its own share of the flag, because after the wait the widget, and alive_
    // with it, may be gone. No member may be touched between the co_await and the check.
    auto alive = alive_;
    auto reading = threads->pictureBytes(file_);
    const std::optional<QByteArray> bytes = co_await reading;
    if (!*alive) co_return;
    // Missing bytes and bytes that don't decode both leave the image null; with pending_ cleared,
    // that is what shows as not found.
    if (bytes) image_.loadFromData(*bytes);
    pending_ = false;
    updateGeometry();
    update();
}

// The height is 90 while loading, 40 when nothing was found, else it follows the picture's
// proportions: 640 x 480 in a 320 wide box gives 240. A very wide strip, say 3200 x 100, would
// give 10 and is held at 24.
QRect PictureBubble::boxFor(int w) const {
    const int boxW = std::min(320, w);
    int boxH = 90;
    if (!pending_ && !image_.isNull())
        boxH = std::max(24, int(double(image_.height()) * boxW / std::max(1, image_.width())));
    else if (!pending_)
        boxH = 40;
    return QRect(w - boxW, 0, boxW, boxH);
}

int PictureBubble::heightForWidth(int w) const {
    return boxFor(w).height();
}

void PictureBubble::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect box = boxFor(width());
    QPainterPath clip;
    clip.addRoundedRect(QRectF(box), 16, 16);
    p.setClipPath(clip);
    p.fillRect(box, withAlpha(palette_->accent, 0.22));
    // While loading, the tinted box alone stands as the placeholder.
    if (pending_) return;
    if (image_.isNull()) {
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(palette_->muted);
        p.drawText(box, Qt::AlignCenter, QStringLiteral("working not found"));
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, image_);
}

// --- the listening and thinking rows --------------------------------------------------------------

ListeningRow::ListeningRow(PalettePtr palette, std::function<void()> onStop, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)) {
    text_ = chatLabel(QStringLiteral("Listening\u2026 speak, then pause"), 14, palette_->muted, false, this);
    auto* stop = new GhostButton(QStringLiteral("Stop"), palette_, true, this);
    stop->setAccessibleName(QStringLiteral("Stop"));
    stop->setOnTap(std::move(onStop));
    stop_ = stop;
    pulse_ = new QVariantAnimation(this);
    pulse_->setStartValue(0.0);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(900);
    pulse_->setEasingCurve(QEasingCurve::InOutSine);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(pulse_, &QVariantAnimation::finished, this, [this] {
        // The animation runs once per start, so turning it round and restarting it here makes the
        // pulse swing 0 to 1 and back, 900 ms each way.
        pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                : QAbstractAnimation::Forward);
        pulse_->start();
    });
    pulse_->start();
}

void ListeningRow::resizeEvent(QResizeEvent*) {
    stop_->adjustSize();
    stop_->move(width() - stop_->width() - 4, (height() - stop_->height()) / 2);
    // The text starts 10 px right of the circle, which ends at 42, and stops 8 px short of the
    // button; a narrow row gives it zero width, not a negative one.
    text_->setGeometry(52, 0, std::max(0, stop_->x() - 60), height());
}

void ListeningRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double v = pulse_->currentValue().toDouble();
    const QRectF circle(6, (height() - 36) / 2.0, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(palette_->accent, 0.14 + 0.22 * v));
    p.drawEllipse(circle);
    paintChatGlyph(p, ChatGlyph::mic, circle.adjusted(8, 8, -8, -8), palette_->accentDeep);
}

ThinkingRow::ThinkingRow(PalettePtr palette, AppState& state, QWidget* parent) : QWidget(parent) {
    auto* face = new BrioFace(palette, state, false, true, this);
    face->move(0, 2);
    auto* text = chatLabel(QStringLiteral("Thinking\u2026"), 14, palette->muted, false, this);
    text->adjustSize();
    // Centres the text on the 48 px face, which sits 2 px down. Both are placed once, here, and
    // don't move when the row is resized.
    text->move(60, 2 + (48 - text->height()) / 2);
    setAccessibleName(QStringLiteral("Brio is thinking"));
    setAccessibleDescription(QStringLiteral("Brio is thinking"));
}

} // namespace quirn::chat
