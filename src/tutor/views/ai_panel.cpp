/*
 * Builds the tutor's floating panel: a column of messages, status and typing, a cluster of call
 * buttons, and the avatar with its badges. A change of the app state runs refresh, which takes a
 * snapshot, compares it with the last one and rebuilds the column only if they differ; the mic
 * slot and the face are updated each time. Clicks go back to the app state, directly or through
 * coroutines that first make sure of a connection. Those coroutines can outlive the panel, so they
 * check a guarded pointer after waiting.
 */
#include "tutor/views/ai_panel.h"

#include "avatar/views/avatar_view.h"
#include "canvas/dock_layout.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/frame_ticker.h"
#include "state/app_state.h"
#include "state/app_state_avatar.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_capture.h"
#include "state/app_state_settings.h"
#include "state/pen_position.h"
#include "theme/quirn_theme.h"
#include "tutor/brio_audio.h"
#include "tutor/views/brio_prompt_card.h"
#include "tutor/views/caption_slot.h"
#include "tutor/views/markdown_text.h"
#include "tutor/views/subtitle_bar.h"
#include "tutor/views/turn_closing_overlay.h"
#include "tutor/views/tutor_font.h"
#include "tutor/views/tutor_icons.h"
#include "ui/desk_components.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEasingCurve>
#include <QtCore/QTimer>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <algorithm>
#include <cmath>

namespace quirn {

// The panel's entrance: it fades in from transparent while it slides up from 18 px below its place.
// Drawn as an effect, so the host's layout keeps the panel's place throughout.
class PanelEntrance : public QGraphicsEffect {
public:
    static constexpr double kSlide = 18;
    using QGraphicsEffect::QGraphicsEffect;
    void setProgress(double t) {
        t_ = std::clamp(t, 0.0, 1.0);
        update();
    }
    double progress() const { return t_; }

protected:
    // Room for the slide below the widget; without it the part of the picture that is drawn lower
    // would be cut off.
    QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(0, 0, 0, kSlide); }
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->save();
        painter->setOpacity(t_);
        // At a progress of 0.5 the picture is half opaque and 9 px below its place; at 1 it sits
        // exactly on it.
        painter->drawPixmap(QPointF(offset) + QPointF(0, (1 - t_) * kSlide), picture);
        painter->restore();
    }

private:
    double t_ = 0;
};

namespace {

constexpr QRgb kErrorRed = 0xFFD34B4B;
const QString kMicMark = QStringLiteral("🎤 ");

// Relative luminance as in WCAG: each sRGB channel is made linear, then weighted by how bright it
// looks. Black gives 0 and white 1.
double luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

// A block of plain text clamped to a few lines (the student's bubble, the collapsed last-said card).
class ClampedText : public QWidget {
public:
    ClampedText(QString text, QFont font, QColor color, int maxLines, qreal lineHeight, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), font_(std::move(font)), color_(std::move(color)), max_(maxLines),
          lineHeight_(lineHeight) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(text_);
    }
    void setMaxWidth(int w) { maxWidth_ = w; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        // Wraps with the same helper and limits as the painting, so the height asked for fits the
        // lines drawn.
        return int(std::ceil(clampedLines(text_, font_, w, max_).size() * step()));
    }
    QSize sizeHint() const override {
        // Two spare pixels keep a text that is given exactly its natural width from wrapping
        // through rounding.
        const int natural = int(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_))) + 2;
        const int w = std::min(natural, maxWidth_);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font_);
        p.setPen(color_);
        const QFontMetricsF fm(font_);
        // drawText takes a baseline, so the first one is placed to centre the font's height within
        // a line step; the later lines follow one step apart.
        double y = (step() - fm.height()) / 2 + fm.ascent();
        for (const QString& line : clampedLines(text_, font_, width(), max_)) {
            p.drawText(QPointF(0, y), line);
            y += step();
        }
    }

private:
    // The distance between lines comes from the pixel size of the font really in use: 20 px at a
    // line height of 1.35 gives 27.
    double step() const { return QFontInfo(font_).pixelSize() * lineHeight_; }
    QString text_;
    QFont font_;
    QColor color_;
    int max_;
    qreal lineHeight_;
    int maxWidth_ = 100000;
};

// A box that paints a rounded or bubble background around its one child.
class Frame : public QWidget {
public:
    enum class Shape { bubble, rounded };
    Frame(Shape shape, QColor fill, QColor border, double radius, QMargins padding, QWidget* parent)
        : QWidget(parent), shape_(shape), fill_(std::move(fill)), border_(std::move(border)), radius_(radius) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(padding);
        layout_->setSpacing(0);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    QVBoxLayout* box() const { return layout_; }
    void setColors(QColor fill, QColor border) {
        fill_ = std::move(fill);
        border_ = std::move(border);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px border on pixel centres and keeps it wholly inside
        // the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(border_, 1));
        p.setBrush(fill_);
        if (shape_ == Shape::bubble)
            p.drawPath(tutorBubblePath(r));
        else
            p.drawRoundedRect(r, radius_, radius_);
    }

private:
    Shape shape_;
    QColor fill_, border_;
    double radius_;
    QVBoxLayout* layout_;
};

// Wraps `content` so that it scrolls once it would stand taller than `maxHeight`.
QWidget* scrollingWhenTall(QWidget* content, int width, int maxHeight, const MockPalette& palette, QWidget* parent) {
    const int h = content->heightForWidth(width);
    // Short content is returned as it came, with the parent it had; the caller must put the result
    // into a layout, which then adopts it. Tall content is handed to the scroll area, which owns
    // it from then on.
    if (h <= maxHeight) return content;
    auto* area = new QScrollArea(parent);
    styleDeskScrollArea(area, palette);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(content);
    area->setFixedSize(width, maxHeight);
    return area;
}

// An icon in a circle: the cluster's buttons, the badges and the keyboard button.
class CircleButton : public QAbstractButton {
public:
    CircleButton(int side, int iconSide, QWidget* parent) : QAbstractButton(parent), side_(side), iconSide_(iconSide) {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }
    void set(TutorIcon icon, const QString& tip, QColor fill, QColor border, QColor iconColor) {
        icon_ = icon;
        setToolTip(tip);
        setAccessibleName(tip);
        fill_ = std::move(fill);
        border_ = std::move(border);
        iconColor_ = std::move(iconColor);
        update();
    }
    TutorIcon icon() const { return icon_; }
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border_, 1));
        p.setBrush(isDown() ? fill_.darker(112) : fill_);
        p.drawEllipse(QRectF(0.5, 0.5, side_ - 1, side_ - 1));
        // Centres the icon: an 18 px icon in a 38 px button starts 10 px in.
        const double o = (side_ - iconSide_) / 2.0;
        paintTutorIcon(p, icon_, QRectF(o, o, iconSide_, iconSide_), iconColor_);
    }

private:
    int side_, iconSide_;
    TutorIcon icon_ = TutorIcon::close;
    QColor fill_, border_, iconColor_;
};

// The spinner's arc turns with the clock while the chip is busy.
class Spinner : public QWidget {
public:
    Spinner(QColor color, QWidget* parent) : QWidget(parent), color_(std::move(color)), ticker_([this] { update(); }) {
        setFixedSize(13, 13);
    }
    void setRunning(bool on) { on ? ticker_.start() : ticker_.stop(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
        // One turn a second, read from the clock and not counted in frames, so a dropped frame
        // doesn't slow it: 250 ms into a second gives 90 degrees. drawArc counts in sixteenths of
        // a degree, anticlockwise, hence the factor 16 and the minus sign.
        const int turn = int((Clock::instance().monotonicMs() % 1000) * 360 / 1000);
        p.drawArc(QRectF(1, 1, 11, 11), -turn * 16, 270 * 16);
    }

private:
    QColor color_;
    FrameTicker ticker_;
};

} // namespace

// --- free helpers ----------------------------------------------------------------------------

QStringList clampedLines(const QString& text, const QFont& font, double width, int maxLines) {
    // Lays the whole text out at the given width and keeps each wrapped line as a piece of the
    // original string. Empty lines at the end of the clamp matter to callers, who multiply the
    // count by their line step to get a height.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (lines.size() > maxLines) {
        QString last;
        for (int i = maxLines - 1; i < lines.size(); ++i) last += lines[i];
        lines = lines.mid(0, maxLines - 1);
        lines << QFontMetricsF(font).elidedText(last.simplified(), Qt::ElideRight, width);
    }
    return lines;
}

// Searches from the newest message back and passes over the student's messages and those with a
// board time or an ink file, which are cards and not spoken replies.
std::optional<QString> tutorsLastLine(const std::vector<ChatMessage>& messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (!it->isUser && !it->boardToMs && !it->inkFile) return it->text;
    return std::nullopt;
}

// Stops at the student's newest message, whatever it holds, and takes the first microphone mark
// out of it, so a spoken line reads like a typed one.
std::optional<QString> studentsLastLine(const std::vector<ChatMessage>& messages) {
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (!it->isUser) continue;
        QString text = it->text;
        const qsizetype at = text.indexOf(kMicMark);
        if (at >= 0) text.remove(at, kMicMark.size());
        return text;
    }
    return std::nullopt;
}

QColor onAccentColor(const QColor& accent) {
    // A light accent gets near-black on top and any other gets white: a white accent has luminance
    // 1 and takes the dark colour, a mid grey of about 0.2 takes white.
    return luminance(accent) > 0.55 ? QColor(0xFF2A1E06) : QColor(Qt::white);
}

QColor myQuestionBubbleFill(const MockPalette& palette) {
    return blendOver(withAlpha(palette.accent, 0.18), tutorSurface(palette));
}

// --- the parts with names ----------------------------------------------------------------------

class StatusChip : public QWidget {
public:
    explicit StatusChip(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("status-chip"));
        setAttribute(Qt::WA_TranslucentBackground);
        spinner_ = new Spinner(QColor(), this);
        spinner_->hide();
    }
    void set(const PalettePtr& palette, const QString& text, bool busy, std::optional<QColor> dot) {
        palette_ = palette;
        text_ = text;
        busy_ = busy;
        dot_ = dot.value_or(palette->muted);
        setAccessibleName(text);
        // A spinner takes its colour only when it is made, so each call replaces it to follow the
        // palette. The chip owns the new one as its child.
        delete spinner_;
        spinner_ = new Spinner(palette->accent, this);
        spinner_->move(12, (sizeHint().height() - 13) / 2);
        spinner_->setVisible(busy);
        spinner_->setRunning(busy);
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    QColor dot() const { return dot_; }
    QSize sizeHint() const override {
        // The width adds up to a 12 px margin, the 13 px spinner, an 8 px gap, the text and 14 px
        // at the end. The first three make the 33 at which paintEvent starts the text, so the two
        // must change together.
        return {12 + 13 + 8 + int(std::ceil(QFontMetricsF(tutorFont(12.5)).horizontalAdvance(text_))) + 14, 32};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!palette_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette_->hairline, 1));
        p.setBrush(tutorSurface(*palette_));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        if (!busy_) {
            p.setPen(Qt::NoPen);
            p.setBrush(dot_);
            // The dot is centred at x = 18.5, the middle of the spinner that takes its place while
            // busy (12 + 13 / 2).
            p.drawEllipse(QRectF(14.5, height() / 2.0 - 4, 8, 8));
        }
        p.setFont(tutorFont(12.5));
        p.setPen(palette_->ink);
        p.drawText(QRectF(33, 0, width() - 33, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    PalettePtr palette_;
    QString text_;
    bool busy_ = false;
    QColor dot_;
    Spinner* spinner_ = nullptr;
};

class HudButton : public CircleButton {
public:
    using CircleButton::CircleButton;
};

// The 96 px circle the face sits in: an accent ring with a glow while the tutor speaks, else a
// hairline ring with a soft shadow; the change fades over 250 ms.
class AvatarBubble : public QWidget {
public:
    static constexpr qint64 kRingMs = 250;
    explicit AvatarBubble(QWidget* parent) : QWidget(parent), ticker_([this] { tick(); }) {
        setObjectName(QStringLiteral("avatar"));
        setFixedSize(AiPanel::kAvatar, AiPanel::kAvatar);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void set(const PalettePtr& palette, bool speaking) {
        palette_ = palette;
        if (speaking != speaking_) {
            // Read before speaking_ changes, because ring() depends on it. A change in mid-fade
            // therefore starts from the shade now on screen: if speech ends 125 ms after it began,
            // the ring fades from 0.5 down to 0 without a jump.
            from_ = ring();
            speaking_ = speaking;
            changedAt_ = Clock::instance().monotonicMs();
            ticker_.start();
        }
        update();
    }
    bool speaking() const { return speaking_; }
    // 0: hairline ring, 1: accent ring and glow.
    double ring() const {
        const double t = std::clamp(double(Clock::instance().monotonicMs() - changedAt_) / kRingMs, 0.0, 1.0);
        const double to = speaking_ ? 1 : 0;
        return from_ + (to - from_) * t;
    }
    void setFace(QWidget* face) {
        // The bubble owns its face, so the old one is deleted here and a pointer to it must not be
        // kept. A null face makes paintEvent draw the plain one.
        delete face_;
        face_ = face;
        if (face_) {
            face_->setParent(this);
            placeFace();
            face_->show();
        }
        update();
    }
    QWidget* face() const { return face_; }

protected:
    // The face sits inside the ring, clipped to a circle.
    void placeFace() {
        const QRect inner = rect().adjusted(3, 3, -3, -3);
        face_->setGeometry(inner);
        // A mask is given in the face's own coordinates, hence the ellipse from 0, 0 and not from
        // the inner rectangle's corner.
        face_->setMask(QRegion(0, 0, inner.width(), inner.height(), QRegion::Ellipse));
    }
    void resizeEvent(QResizeEvent*) override {
        if (face_) placeFace();
        // The face is clipped to the circle.
        setMask(QRegion(rect(), QRegion::Ellipse));
    }
    void paintEvent(QPaintEvent*) override {
        if (!palette_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = ring();
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, tutorRaised(*palette_));
        g.setColorAt(1, tutorSurface(*palette_));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QRectF(rect()));
        if (!face_) {
            // The plain face: a 72 px disc in the accent with a white face at 70 %.
            const QRectF disc(12, 12, 72, 72);
            p.setBrush(palette_->accent);
            p.drawEllipse(disc);
            QColor white(Qt::white);
            white.setAlphaF(0.7f);
            paintTutorIcon(p, TutorIcon::face, QRectF(30, 30, 36, 36), white);
        }
        // The ring grows with the fade from 1.5 px to 2.5 px, so halfway it is 2 px wide. Its
        // circle is inset by half that width below, which keeps the stroke inside the widget.
        const double width = 1.5 + (2.5 - 1.5) * r;
        QColor border = r > 0 ? blendOver(withAlpha(palette_->accent, r), palette_->hairline) : palette_->hairline;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(border, width));
        p.drawEllipse(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }

private:
    void tick() {
        // The repaint is asked for before the end test, so the last frame, at the full end value,
        // is still drawn when the ticker stops.
        update();
        if (Clock::instance().monotonicMs() - changedAt_ >= kRingMs) ticker_.stop();
    }
    PalettePtr palette_;
    bool speaking_ = false;
    double from_ = 0;
    // Far enough in the past that a new bubble counts as settled, even on a clock that starts at
    // 0.
    qint64 changedAt_ = -1'000'000;
    FrameTicker ticker_;
    QWidget* face_ = nullptr;
};

// What the panel shows, read from the app state; a rebuild runs only when this changed.
struct AiPanel::Shown {
    PalettePtr palette;
    bool connected = false, micOpen = false, speaking = false, subtitleVisible = false;
    QString subtitleText;
    qint64 subtitleMs = 0;
    std::optional<BrioPrompt> prompt;
    BrioReplyMode mode = BrioReplyMode::subtitle;
    std::optional<QString> tutorLine, lastTutorText, myLastLine;
    bool lastIsUser = false;
    CaptionSlot slot = CaptionSlot::none;
    bool connecting = false, typing = false, expanded = false;
    std::optional<QString> status;
    double maxWidth = 0;
    // Compares every field, and a rebuild depends on it: anything new that rebuild draws has to
    // become a field here, or its changes won't reach the screen.
    bool operator==(const Shown&) const = default;
};

// --- the panel -------------------------------------------------------------------------------

AiPanel::AiPanel(AppState& state, std::function<void()> onClose, bool dockLeft, QWidget* parent)
    : QWidget(parent), state_(state), onClose_(std::move(onClose)), dockLeft_(dockLeft) {
    setObjectName(QStringLiteral("ai-panel"));
    setAttribute(Qt::WA_TranslucentBackground);
    palette_ = QuirnTheme::of(this);
    // The app's camera page, when there is a camera, and the photo's changes to the tutor.
    if (state_.capture().takeCameraPhoto) {
        // The callbacks capture the app state and not the panel, so a photo still under way when
        // the panel closes does not reach through a deleted panel.
        AppState* app = &state_;
        takePhoto_ = [app] { return app->capture().takeCameraPhoto(); };
        sendPhoto_ = [app](QByteArray jpeg) { return app->capture().capturePhotoForBrio(std::move(jpeg)); };
    }

    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(10);

    column_ = new QWidget(this);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(8);
    row_->addWidget(column_, 0, Qt::AlignBottom);

    statusChip_ = new StatusChip(column_);
    caption_ = new SubtitleBar(column_);
    caption_->setObjectName(QStringLiteral("panel-caption"));

    // The typing bubble stays one widget for the panel's life, so a rebuild keeps what is typed.
    auto* bubble = new Frame(Frame::Shape::rounded, QColor(), QColor(), 22, QMargins(4, 2, 4, 2), column_);
    typingBubble_ = bubble;
    typingBubble_->setObjectName(QStringLiteral("typing-bubble"));
    {
        auto* line = new QWidget(typingBubble_);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        auto* hide = new HudButton(32, 16, line);
        hide->setObjectName(QStringLiteral("hide-typing"));
        input_ = new QLineEdit(line);
        input_->setPlaceholderText(QStringLiteral("Type to Brio…"));
        input_->setFrame(false);
        input_->setFont(tutorFont(14));
        input_->setMinimumWidth(150);
        auto* sendButton = new HudButton(32, 18, line);
        sendButton->setObjectName(QStringLiteral("send"));
        h->addWidget(hide);
        h->addWidget(input_, 1);
        h->addWidget(sendButton);
        bubble->box()->addWidget(line);
        connect(hide, &QAbstractButton::clicked, this, [this] { setTyping(false); });
        // The local variable only receives the task. The coroutine has already started and goes on
        // after the variable is gone, which is why send() guards itself against the panel's
        // deletion.
        connect(sendButton, &QAbstractButton::clicked, this, [this] { auto running = send(); });
        connect(input_, &QLineEdit::returnPressed, this, [this] { auto running = send(); });
    }
    auto* keyboard = new HudButton(40, 20, column_);
    keyboardButton_ = keyboard;
    keyboardButton_->setObjectName(QStringLiteral("keyboard-button"));
    connect(keyboard, &QAbstractButton::clicked, this, [this] { setTyping(true); });

    auto* cluster = new QWidget(this);
    auto* clusterLayout = new QVBoxLayout(cluster);
    clusterLayout->setContentsMargins(0, 0, 0, 0);
    clusterLayout->setSpacing(8);
    cameraButton_ = new HudButton(38, 18, cluster);
    cameraButton_->setObjectName(QStringLiteral("camera"));
    micButton_ = new HudButton(38, 18, cluster);
    micButton_->setObjectName(QStringLiteral("mic"));
    // Shares one place with the mic button: refreshMicSlot shows the countdown or the plain
    // button, never both.
    micClosing_ = new MicClosingHudButton(cluster);
    micClosing_->setObjectName(QStringLiteral("mic-closing"));
    callButton_ = new HudButton(38, 18, cluster);
    callButton_->setObjectName(QStringLiteral("call"));
    for (QWidget* w : {static_cast<QWidget*>(cameraButton_), static_cast<QWidget*>(micButton_),
                       static_cast<QWidget*>(micClosing_), static_cast<QWidget*>(callButton_)})
        clusterLayout->addWidget(w, 0, Qt::AlignHCenter);
    row_->addWidget(cluster, 0, Qt::AlignBottom);
    connect(cameraButton_, &QAbstractButton::clicked, this, [this] { auto running = camera(); });
    connect(micButton_, &QAbstractButton::clicked, this, [this] { state_.brio().brioToggleMic(); });
    connect(micClosing_, &QAbstractButton::clicked, this, [this] { state_.brio().micExtendTurn(); });
    connect(callButton_, &QAbstractButton::clicked, this, [this] { auto running = talk(); });

    // The avatar square with its badges 2 px outside its right corners.
    auto* avatarBox = new QWidget(this);
    // With the 96 px avatar the box is 111 by 100. Both badges stand at x = 72, so their right
    // edges reach 98, 2 px past the circle; the reply-mode badge starts at y = 74 and ends on the
    // box's bottom edge.
    avatarBox->setFixedSize(kAvatar + 2 + 13, kAvatar + 4);
    avatar_ = new AvatarBubble(avatarBox);
    avatar_->move(0, 2);
    auto* close = new HudButton(26, 15, avatarBox);
    close->setObjectName(QStringLiteral("close"));
    close->move(kAvatar + 2 - 26 + 13 - 13, 0);
    closeBadge_ = close;
    auto* mode = new HudButton(26, 15, avatarBox);
    mode->setObjectName(QStringLiteral("reply-mode"));
    mode->move(kAvatar + 2 - 26, kAvatar + 4 - 26);
    modeBadge_ = mode;
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    connect(mode, &QAbstractButton::clicked, this, [this] { state_.settings().cycleReplyMode(); });
    row_->addWidget(avatarBox, 0, Qt::AlignBottom);

    connect(&state_, &AppState::changed, this, &AiPanel::refresh);
    // The pen moves the face only.
    connect(&state_.penPosition(), &PenPosition::changed, this, [this] { updateFace(); });
    avatar_->setFace(new AvatarView(faceSettings(), palette_->accent, nullptr, avatar_));
    // Set before the ticker starts, since each entrance step measures its progress from this time.
    shownAt_ = Clock::instance().monotonicMs();
    entrance_ = new PanelEntrance(this);
    setGraphicsEffect(entrance_);
    entranceTicker_ = std::make_unique<FrameTicker>([this] { stepEntrance(); });
    entranceTicker_->start();
    refresh();
}

void AiPanel::stepEntrance() {
    if (!entrance_) return;
    const double t = entranceProgress();
    entrance_->setProgress(t);
    if (t < 1) return;
    // In place: the effect goes, so later repaints (a pen move on the face) cost nothing extra.
    entranceTicker_->stop();
    // Removing the effect also deletes it, so the pointer is cleared straight after; the test at
    // the top then stops any further step from touching it.
    setGraphicsEffect(nullptr);
    entrance_ = nullptr;
}

AiPanel::~AiPanel() {
    // The timer's callback uses this panel, so it is cancelled before anything else is torn down.
    statusTimer_.reset();
    // After the frame the panel is gone, its height with it.
    // At quitting the state may already be gone; then there is nothing to tell.
    if (QPointer<AppState> state(&state_); state && !QCoreApplication::closingDown())
        QTimer::singleShot(0, state, [state] {
            if (state) state->brioEvents().setBrioPanelHeight(0);
        });
}

void AiPanel::setCamera(TakePhoto take, SendPhoto send) {
    takePhoto_ = std::move(take);
    sendPhoto_ = std::move(send);
}

void AiPanel::setFaceFactory(FaceFactory factory) {
    // An empty factory, or one that returns null, leaves the bubble with its plain drawn face.
    avatar_->setFace(factory ? factory(state_, avatar_) : nullptr);
}

AvatarPlayback::Settings AiPanel::faceSettings() const {
    AppStateAvatar& avatar = state_.avatar();
    const AvatarState face = avatar.avatarState();
    return {avatar.avatar(), face, false, avatarWatchAnchor(face, state_.penPosition().value())};
}

void AiPanel::updateFace() {
    // The cast fails for no face and for a factory's face of another type; those are left alone.
    if (auto* view = dynamic_cast<AvatarView*>(avatar_->face())) view->setSettings(faceSettings());
}

QWidget* AiPanel::face() const {
    return avatar_->face();
}

double AiPanel::messageColumnMaxWidth() const {
    const QWidget* top = window();
    // A panel that is its own window has no host to measure, so it falls back on its parent's
    // width or on 1280 by 800. The column then still gets a usable width before the panel is
    // placed.
    const double w = top && top != this ? top->width() : (parentWidget() ? parentWidget()->width() : 1280);
    const double h = top && top != this ? top->height() : 800;
    const auto& ev = state_.brioEvents();
    // In a landscape window 1200 px wide, an open board with a share of 0.4 takes 480 px off the
    // available width. In portrait, or with the board collapsed, it takes none.
    const bool portrait = w <= h;
    // The board takes its share of the width only while it stands beside the page.
    const double inset = ev.whiteboardRevealed && !ev.whiteboardCollapsed && !portrait ? w * ev.whiteboardWidthFrac : 0;
    return tutorPanelWidth(inset, w) - 190;
}

QRect AiPanel::placeIn(const QRect& host) const {
    const QSize s = sizeHint();
    // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1 here
    // and for the bottom. In a host 1000 px wide starting at 0, a 300 px panel docked right begins
    // at 700 - kEdge.
    const int x = dockLeft_ ? host.left() + kEdge : host.right() + 1 - kEdge - s.width();
    return {x, host.bottom() + 1 - kEdge - s.height(), s.width(), s.height()};
}

double AiPanel::entranceProgress() const {
    // Without a start time the entrance counts as finished.
    if (shownAt_ < 0) return 1;
    const double t = double(Clock::instance().monotonicMs() - shownAt_) / kEntranceMs;
    // Fast at first and slow at the end: at half the time the progress is already 0.875. It
    // reaches 1 at the full time, which is the value stepEntrance waits for to remove the effect.
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(t, 0.0, 1.0));
}

void AiPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Put off to the next turn of the event loop, when the layout has settled. The timer belongs
    // to the panel, so it is dropped if the panel goes first.
    QTimer::singleShot(0, this, [this] { reportHeight(); });
}

AiPanel::Shown AiPanel::readState() const {
    const auto& ev = state_.brioEvents();
    const auto& brio = state_.brio();
    Shown s;
    s.palette = QuirnTheme::of(this);
    s.connected = brio.brioConnected;
    s.micOpen = brio.micOpen;
    s.speaking = ev.agentSpeaking;
    s.subtitleVisible = ev.subtitleVisible;
    s.subtitleText = ev.subtitleText;
    s.subtitleMs = ev.subtitleDurationMs;
    // A prompt that has arrived but is not yet revealed stays out of the snapshot, so it neither
    // shows nor hides the other items.
    if (ev.promptRevealed && ev.brioPrompt) s.prompt = ev.brioPrompt;
    s.mode = state_.settings().replyMode;
    // A board card's line ("Brio explained this") is no reply: the card is in the chat.
    s.lastTutorText = tutorsLastLine(ev.chatMessages);
    // A subtitle on screen wins over the chat, because it is what the tutor is saying now; without
    // one the last chat reply stands.
    s.tutorLine =
        ev.subtitleVisible && !ev.subtitleText.isEmpty() ? std::optional<QString>(ev.subtitleText) : s.lastTutorText;
    s.myLastLine = studentsLastLine(ev.chatMessages);
    s.lastIsUser = !ev.chatMessages.empty() && ev.chatMessages.back().isUser;
    s.slot = captionSlotFor(state_, true);
    s.connecting = connecting_;
    s.typing = typing_;
    s.expanded = lastSaidExpanded_;
    s.status = status_;
    s.maxWidth = messageColumnMaxWidth();
    return s;
}

void AiPanel::refresh() {
    Shown now = readState();
    // The connection flash: a change seen since the last build, never on the first.
    if (seenConnected_ && *seenConnected_ != now.connected) {
        const bool connected = now.connected;
        // flashStatus calls refresh itself. Run on the spot, it would enter refresh again before
        // seenConnected_ is updated, find the same change and never end, so it waits for the next
        // turn of the event loop.
        QTimer::singleShot(0, this, [this, connected] {
            flashStatus(connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected"), kFlashMs);
        });
    }
    seenConnected_ = now.connected;
    if (!shown_ || !(*shown_ == now)) {
        rebuild(now);
        shown_ = std::make_unique<Shown>(std::move(now));
    }
    // These two run whether or not the snapshot changed. The closing countdown and the pen's
    // position are not part of Shown, so they can change often without rebuilding the column.
    refreshMicSlot();
    updateFace();
}

void AiPanel::clearDynamic() {
    for (QWidget* w : dynamic_) {
        columnLayout_->removeWidget(w);
        w->hide();
        // Not deleted at once, because a rebuild can start from a click inside one of these very
        // widgets, whose event code is still running. Hiding it first takes it off the screen in
        // the meantime.
        w->deleteLater();
    }
    dynamic_.clear();
}

// Makes one column item by name, and the name also becomes its object name. The optional texts and
// the prompt are used without a test, so the caller must have checked them; rebuild does so in the
// flags it works out first. An unknown name gives null.
QWidget* AiPanel::makeMessageItem(const QString& name, const Shown& s) {
    const MockPalette& pal = *s.palette;
    const int maxW = int(s.maxWidth);
    QWidget* item = nullptr;
    if (name == QLatin1String("prompt-card")) {
        item = new BrioPromptCard(
            s.palette, *s.prompt, [this](int i) { state_.brio().answerPrompt(i); }, column_);
        item->setFixedWidth(maxW);
    } else if (name == QLatin1String("tutor-bubble")) {
        const QColor border = s.speaking ? withAlpha(pal.accent, 0.55) : pal.hairline;
        auto* frame = new Frame(Frame::Shape::bubble, tutorSurface(pal), border, 18, QMargins(14, 10, 14, 10), column_);
        auto* text = new MarkdownText(*s.tutorLine, {tutorFont(14.5), 1.42, pal.ink, pal.accentDeep}, nullptr);
        // The 28 is the frame's left and right padding, 14 each, so bubble and text together keep
        // to the column's width.
        text->setMaxWidth(maxW - 28);
        const int w = text->sizeHint().width();
        // The text may take 220 px before it scrolls; with the padding of 10 above and 10 below,
        // the bubble stays within 240.
        frame->box()->addWidget(scrollingWhenTall(text, w, 240 - 20, pal, frame));
        item = frame;
    } else if (name == QLatin1String("last-said")) {
        const QColor border = s.speaking ? withAlpha(pal.accent, 0.55) : pal.hairline;
        auto* frame = new Frame(Frame::Shape::rounded, tutorSurface(pal), border, 16, QMargins(12, 9, 12, 10), column_);
        const QString title = s.speaking ? QStringLiteral("BRIO IS SAYING") : QStringLiteral("BRIO SAID");
        // The header: icon, title, fold mark.
        struct Header : QWidget {
            using QWidget::QWidget;
            PalettePtr palette;
            QString title;
            bool speaking = false, expanded = false;
            void paintEvent(QPaintEvent*) override {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                paintTutorIcon(p, speaking ? TutorIcon::soundWave : TutorIcon::textLines, QRectF(0, 2, 12, 12),
                               palette->muted);
                p.setFont(tutorFont(10, QFont::Bold, 1.4));
                p.setPen(palette->muted);
                p.drawText(QRectF(18, 0, width() - 36, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
                paintTutorIcon(p, expanded ? TutorIcon::unfoldLess : TutorIcon::unfoldMore,
                               QRectF(width() - 14, 1, 14, 14), palette->muted);
            }
        };
        auto* h = new Header(frame);
        h->setFixedHeight(16);
        h->setMinimumWidth(150);
        h->palette = s.palette;
        h->title = title;
        h->speaking = s.speaking;
        h->expanded = s.expanded;
        h->setObjectName(title);
        frame->box()->addWidget(h);
        // With replies off the card is its header alone until the student opens it.
        if (s.mode != BrioReplyMode::off || s.expanded) frame->box()->addSpacing(6);
        if (s.expanded) {
            auto* text = new MarkdownText(*s.lastTutorText, {tutorFont(14), 1.4, pal.ink, pal.accentDeep}, nullptr);
            text->setMaxWidth(maxW - 24);
            // The 41 is everything else in the card's height: padding of 9 and 10, the 16 px
            // header and the 6 px gap. An expanded card thus stays within 260 px.
            frame->box()->addWidget(scrollingWhenTall(text, text->sizeHint().width(), 260 - 41, pal, frame));
        } else if (s.mode != BrioReplyMode::off) {
            auto* text = new ClampedText(*s.lastTutorText, tutorFont(13.5), pal.ink, 3, 1.35, frame);
            text->setMaxWidth(maxW - 24);
            frame->box()->addWidget(text);
        }
        // The whole card toggles between collapsed and expanded.
        struct Tap : QObject {
            std::function<void()> onTap;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::MouseButtonRelease) {
                    // This call rebuilds the column and so discards the card the filter sits on.
                    // The card is only marked for deletion, which keeps it and this filter alive
                    // until the event is done.
                    onTap();
                    return true;
                }
                return false;
            }
        };
        auto* tap = new Tap;
        // The card owns the filter, so the two go together at the next rebuild.
        tap->setParent(frame);
        tap->onTap = [this] {
            // Kept in the panel and not in the card, so the choice survives rebuilds and holds for
            // the tutor's next line too.
            lastSaidExpanded_ = !lastSaidExpanded_;
            refresh();
        };
        frame->installEventFilter(tap);
        frame->setCursor(Qt::PointingHandCursor);
        item = frame;
    } else if (name == QLatin1String("my-bubble")) {
        auto* frame = new Frame(Frame::Shape::rounded, myQuestionBubbleFill(pal), withAlpha(pal.accent, 0.45), 16,
                                QMargins(12, 8, 12, 8), column_);
        auto* text = new ClampedText(QStringLiteral("You: ") + *s.myLastLine, tutorFont(13.5), pal.ink, 3, 1.35, frame);
        text->setMaxWidth(maxW - 24);
        frame->box()->addWidget(text);
        item = frame;
    }
    if (item) {
        item->setObjectName(name);
        item->setMaximumWidth(maxW);
    }
    return item;
}

void AiPanel::rebuild(const Shown& s) {
    ++rebuilds_;
    palette_ = s.palette;
    const MockPalette& pal = *s.palette;
    // The items made for the last build go first. The loop after it deletes only the layout's
    // entries, not their widgets: the chip, the caption, the typing bubble and the keyboard button
    // live on as children of the column and are added again below in the new order.
    clearDynamic();
    while (columnLayout_->count() > 0) delete columnLayout_->takeAt(0);

    const bool tutorBubble = s.connected && !s.prompt && s.mode == BrioReplyMode::text && s.tutorLine;
    const bool caption = s.slot == CaptionSlot::panel;
    // The last-said card is the fallback: it gives way to a prompt, to the tutor bubble and to the
    // caption.
    const bool lastSaid = s.connected && !s.prompt && !tutorBubble && !caption && s.lastTutorText;
    // The student's own line stays up while an answer is awaited or being given, that is, while it
    // is the newest message, the tutor speaks or a subtitle shows.
    const bool myBubble = s.connected && s.myLastLine && (s.speaking || s.subtitleVisible || s.lastIsUser);

    auto add = [&](QWidget* w) {
        columnLayout_->addWidget(w, 0, Qt::AlignRight);
        // Needed in both cases: a lasting widget may have been hidden by an earlier build, and a
        // new child of a visible parent stays hidden until it is shown.
        w->show();
    };
    auto addDynamic = [&](const QString& name) {
        QWidget* w = makeMessageItem(name, s);
        // Remembered so that the next build can remove it; a widget added without this would stay
        // in the column.
        dynamic_.push_back(w);
        add(w);
    };
    // The order of the calls from here on is the order on screen, from top to bottom.
    if (s.prompt) addDynamic(QStringLiteral("prompt-card"));
    if (tutorBubble) addDynamic(QStringLiteral("tutor-bubble"));
    if (caption) {
        caption_->setPalette(s.palette);
        caption_->setInputs(s.subtitleText, true, s.subtitleMs, s.maxWidth);
        add(caption_);
    } else {
        // Out of the panel's slot the caption goes at once; the next show fades in afresh.
        caption_->setInputs(QString(), false, s.subtitleMs, s.maxWidth);
        caption_->hide();
    }
    if (lastSaid) addDynamic(QStringLiteral("last-said"));
    // A connection attempt comes before any status text, and without either the chip is hidden.
    if (s.connecting) {
        statusChip_->set(s.palette, QStringLiteral("Connecting…"), true, std::nullopt);
        add(statusChip_);
    } else if (s.status) {
        // The colour is chosen by comparing the text itself, so these strings must match the ones
        // given to flashStatus in refresh and ensureConnected. Any other text, such as
        // "Disconnected", gets the chip's muted dot.
        std::optional<QColor> dot;
        if (*s.status == QLatin1String("Couldn't reach Brio")) dot = QColor(kErrorRed);
        if (*s.status == QLatin1String("Connected")) dot = pal.secondary;
        statusChip_->set(s.palette, *s.status, false, dot);
        add(statusChip_);
    } else {
        statusChip_->hide();
    }
    if (myBubble) addDynamic(QStringLiteral("my-bubble"));

    // The constructor makes this widget a Frame, which is what allows the cast.
    auto* typing = static_cast<Frame*>(typingBubble_);
    typing->setMaximumWidth(int(s.maxWidth));
    // Held to the column's width, so that in a narrow window the minimum doesn't exceed the
    // maximum set just above.
    typing->setMinimumWidth(std::min(int(s.maxWidth), 240));
    typing->setColors(tutorSurface(pal), pal.hairline);
    if (s.typing) {
        add(typingBubble_);
        keyboardButton_->hide();
    } else {
        typingBubble_->hide();
        add(keyboardButton_);
    }
    const QColor raised = tutorRaised(pal);
    static_cast<HudButton*>(keyboardButton_)
        ->set(TutorIcon::keyboard, QStringLiteral("Type to Brio"), raised, pal.hairline, pal.muted);
    typingBubble_->findChild<HudButton*>(QStringLiteral("hide-typing"))
        ->set(TutorIcon::keyboardHide, QStringLiteral("Hide"), raised, pal.hairline, pal.muted);
    typingBubble_->findChild<HudButton*>(QStringLiteral("send"))
        ->set(TutorIcon::send, QStringLiteral("Send"), raised, pal.hairline, pal.accentDeep);

    // The icon cluster.
    cameraButton_->setVisible(s.connected);
    cameraButton_->set(TutorIcon::camera, QStringLiteral("Show Brio the page"), raised, pal.hairline, pal.ink);
    if (s.connected)
        callButton_->set(TutorIcon::hangUp, QStringLiteral("End call"), QColor(kErrorRed), pal.hairline, Qt::white);
    else
        callButton_->set(TutorIcon::phone, QStringLiteral("Talk to Brio"), pal.secondary, pal.hairline, Qt::white);

    // The avatar and its badges.
    avatar_->set(s.palette, s.speaking);
    static_cast<HudButton*>(closeBadge_)->set(TutorIcon::close, QStringLiteral("Close"), raised, pal.hairline, pal.ink);
    const QColor onAccent = onAccentColor(pal.accent);
    auto* mode = static_cast<HudButton*>(modeBadge_);
    switch (s.mode) {
    case BrioReplyMode::text:
        mode->set(TutorIcon::notes, QStringLiteral("Replies: text"), pal.accent, pal.hairline, onAccent);
        break;
    case BrioReplyMode::subtitle:
        mode->set(TutorIcon::closedCaption, QStringLiteral("Replies: subtitle"), pal.accent, pal.hairline, onAccent);
        break;
    case BrioReplyMode::off:
        mode->set(TutorIcon::notesOff, QStringLiteral("Replies: off"), raised, pal.hairline, pal.ink);
        break;
    }
    column_->setMaximumWidth(int(s.maxWidth));
    column_->updateGeometry();
    updateGeometry();
    // The panel grows and shrinks about its docked corner, so its bottom and side stay put until
    // its host places it again.
    const QRect before = geometry();
    adjustSize();
    if (parentWidget() && before.isValid()) {
        const QSize now = size();
        // adjustSize keeps the top left corner, so the panel is moved back to its docked one.
        // Docked right with its edge at 800, a panel that shrinks from 300 to 260 px moves from x
        // = 500 to 540; docked left, x stays.
        const int x = dockLeft_ ? before.left() : before.right() + 1 - now.width();
        move(x, before.bottom() + 1 - now.height());
    }
    // Reported a turn later, once the new layout has settled and the call that led here has
    // returned.
    QTimer::singleShot(0, this, [this] { reportHeight(); });
}

void AiPanel::refreshMicSlot() {
    const bool connected = state_.brio().brioConnected;
    const bool micOpen = state_.brio().micOpen;
    const TurnClosing& closing = state_.brioAudio().closing();
    const bool counting = connected && micOpen && closing.active;
    // palette_ is set by rebuild, so this must run after it. In refresh it does, and the very
    // first refresh always rebuilds because no snapshot is stored yet.
    const MockPalette& pal = *palette_;
    ++micRebuilds_;
    // Given before the button is shown, so it doesn't appear with the number of an earlier
    // countdown.
    if (counting) micClosing_->setRemaining(closing.remainingMs);
    micClosing_->setVisible(counting);
    micButton_->setVisible(connected && !counting);
    if (micOpen)
        micButton_->set(TutorIcon::mic, QStringLiteral("Mute"), pal.accent, pal.hairline, onAccentColor(pal.accent));
    else
        micButton_->set(TutorIcon::micOff, QStringLiteral("Unmute"), tutorRaised(pal), pal.hairline, pal.ink);
}

// Lists the column's items by object name, then the buttons as name and tooltip, for example
// "mic:Mute". It asks isHidden and not isVisible, so the answer is right even while the panel
// itself is not on screen.
QStringList AiPanel::shownParts() const {
    QStringList out;
    for (int i = 0; i < columnLayout_->count(); ++i)
        if (QWidget* w = columnLayout_->itemAt(i)->widget(); w && !w->isHidden()) out << w->objectName();
    for (QWidget* w : {static_cast<QWidget*>(cameraButton_), static_cast<QWidget*>(micButton_),
                       static_cast<QWidget*>(micClosing_), static_cast<QWidget*>(callButton_), closeBadge_, modeBadge_})
        if (!w->isHidden()) out << w->objectName() + QLatin1Char(':') + w->toolTip();
    return out;
}

void AiPanel::flashStatus(const QString& text, int ms) {
    // The old timer goes first; otherwise the end of an earlier flash would wipe out the new text
    // too soon.
    statusTimer_.reset();
    status_ = text;
    refresh();
    statusTimer_ = Clock::instance().after(ms, [this] {
        status_.reset();
        refresh();
    });
}

void AiPanel::reportHeight() {
    // A hidden panel takes no room, so its size is not passed on; showEvent reports it once the
    // panel appears.
    if (!isVisible()) return;
    state_.brioEvents().setBrioPanelHeight(sizeHint().height());
}

void AiPanel::setTyping(bool on) {
    typing_ = on;
    refresh();
    // Comes after refresh, which has put the typing bubble on screen by then.
    if (on) input_->setFocus();
}

QCoro::Task<bool> AiPanel::ensureConnected(bool greet) {
    // A session that is ending doesn't count as connected, so the call goes on to ask for a new
    // connection.
    if (state_.brio().brioConnected && !state_.brio().endingSession()) co_return true;
    // Drops a running flash together with its text, so that its end cannot disturb the status
    // shown during or after this attempt.
    statusTimer_.reset();
    connecting_ = true;
    status_.reset();
    refresh();
    QPointer<AiPanel> self(this);
    // Taken before the wait: afterwards the panel may be gone, and reading state_ through it would
    // be invalid. The same pattern stands in talk() and send().
    AppState* state = &state_;
    bool ok = false;
    try {
        auto waiting = state->brio().brioConnectAwait(greet);
        ok = co_await waiting;
    } catch (const std::exception& error) {
        // A connection that cannot even start is the same to the student as one that never came.
        debugPrint(QStringLiteral("[Brio] connect failed: ") + QString::fromUtf8(error.what()));
    }
    if (self) {
        self->connecting_ = false;
        self->refresh();
        // Comes after connecting_ is cleared, because rebuild shows "Connecting…" in preference to
        // any status text.
        if (!ok) self->flashStatus(QStringLiteral("Couldn't reach Brio"), kFailMs);
    }
    // The outcome is returned even when the panel has gone, so send() can still deliver its
    // message.
    co_return ok;
}

QCoro::Task<void> AiPanel::talk() {
    // While a hang-up is on its way the button already means "call again".
    if (state_.brio().brioConnected && !state_.brio().endingSession()) {
        state_.brio().brioDisconnect();
        co_return;
    }
    QPointer<AiPanel> self(this);
    AppState* state = &state_;
    auto connecting = ensureConnected(true);
    const bool ok = co_await connecting;
    // Unlike send(), this also gives up when the panel has closed meanwhile: the connection stays,
    // but no talking is started.
    if (!ok || !self) co_return;
    auto talking = state->brio().brioStartTalking();
    co_await talking;
}

QCoro::Task<void> AiPanel::send() {
    // Copied before the wait, so the message is what stood in the field at the click, whatever
    // happens to the field later.
    const QString text = input_->text().trimmed();
    if (text.isEmpty()) co_return;
    QPointer<AiPanel> self(this);
    AppState* state = &state_;
    auto connecting = ensureConnected(false);
    const bool ok = co_await connecting;
    if (!ok) co_return;
    // A message whose connection came is sent even when the panel closed meanwhile.
    state->brio().brioSendText(text);
    // Cleared only after the message went out. A failed connection returns earlier and leaves the
    // text in place for another try.
    if (self) self->input_->clear();
}

QCoro::Task<void> AiPanel::camera() {
    if (!takePhoto_) co_return;
    QPointer<AiPanel> self(this);
    // A copy of its own, because the member disappears with the panel and setCamera may replace it
    // while the photo is being taken.
    SendPhoto send = sendPhoto_;
    auto taking = takePhoto_();
    const std::optional<QByteArray> jpeg = co_await taking;
    // No picture means there is nothing to send, and a picture that arrives after the panel closed
    // is dropped.
    if (!jpeg || !self || !send) co_return;
    auto sending = send(*jpeg);
    co_await sending;
}

} // namespace quirn
