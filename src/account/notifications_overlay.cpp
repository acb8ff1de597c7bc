/*
 * Shows the notification panel at the window's right edge and, when one is revealed, the tutor's
 * question as a card at the bottom left. Both are drawn from AppState and are replaced rather than
 * patched: a change signal queues a rebuild, which makes a new list and prompt and then places
 * them. Taps leave through closures, to the host's actions or back into the state, whose next
 * change signal brings the result to the screen. Each notice card computes its height with the
 * same steps it paints with, so the two must be changed together.
 */
#include "account/notifications_overlay.h"

#include "platform/clock.h"
#include "platform/day_text.h"
#include "state/app_state.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_cadra.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"
#include "ui/shared_views.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

constexpr int kCardGap = 10, kTile = 34, kCardPad = 14, kCardRadius = 14;

enum class NoticeIcon { insights, replay, assignment, bulb };

// The tint washes the tile and the featured card; the icon colour draws the glyph and the "Start
// now" line.
struct NoticeStyle {
    QColor tint, icon;
    NoticeIcon glyph;
};

// A kind not listed here falls through to the bulb, in the same colours as a reminder, so a new
// kind still gets a complete style.
NoticeStyle styleOf(const QString& kind, const MockPalette& p) {
    if (kind == QLatin1String("result")) return {p.secondary, p.secondary, NoticeIcon::insights};
    if (kind == QLatin1String("nudge")) return {QColor(0xC7, 0x7B, 0x8B), QColor(0xB0, 0x5F, 0x72), NoticeIcon::replay};
    if (kind == QLatin1String("reminder")) return {p.accent, p.accentDeep, NoticeIcon::assignment};
    return {p.accent, p.accentDeep, NoticeIcon::bulb};
}

// The four notice glyphs, as line drawings in the square `b`.
void paintNoticeIcon(QPainter& p, NoticeIcon icon, const QRectF& b, const QColor& colour) {
    p.save();
    // The stroke grows with the glyph but never gets thinner than 1.4. In a card's 18-pixel square
    // it is 18 / 11, about 1.6.
    p.setPen(QPen(colour, std::max(1.4, b.width() / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double w = b.width();
    // Maps fractions of the square to points. Both axes scale by the width, so a rectangle that is
    // not square would not be filled in height.
    auto at = [&](double x, double y) { return QPointF(b.left() + x * w, b.top() + y * w); };
    switch (icon) {
    case NoticeIcon::insights: {
        QPainterPath path(at(0.1, 0.78));
        path.lineTo(at(0.38, 0.48));
        path.lineTo(at(0.6, 0.66));
        path.lineTo(at(0.9, 0.3));
        p.drawPath(path);
        // The brush is set only after the line is drawn; with it set earlier, the open path would
        // be filled as a shape.
        p.setBrush(colour);
        for (const QPointF& c : {at(0.38, 0.48), at(0.6, 0.66), at(0.9, 0.3)}) p.drawEllipse(c, w * 0.05, w * 0.05);
        break;
    }
    case NoticeIcon::replay: {
        const QRectF ring(at(0.18, 0.2), at(0.82, 0.84));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. The ring
        // starts at 100 degrees and sweeps 300, which leaves a gap from 40 to 100 degrees; the
        // arrow tip below sits close to the arc's start, just left of the top.
        p.drawArc(ring, 100 * 16, 300 * 16);
        const QPointF tip = at(0.42, 0.2);
        p.drawLine(tip, tip + QPointF(w * 0.14, -w * 0.12));
        p.drawLine(tip, tip + QPointF(w * 0.14, w * 0.12));
        break;
    }
    case NoticeIcon::assignment: {
        p.drawRoundedRect(QRectF(at(0.2, 0.16), at(0.8, 0.9)), w * 0.06, w * 0.06);
        p.drawLine(at(0.38, 0.16), at(0.62, 0.16));
        QPainterPath tick(at(0.34, 0.54));
        tick.lineTo(at(0.46, 0.66));
        tick.lineTo(at(0.68, 0.42));
        p.drawPath(tick);
        break;
    }
    case NoticeIcon::bulb: {
        p.drawEllipse(QRectF(at(0.24, 0.1), at(0.76, 0.62)));
        p.drawLine(at(0.38, 0.74), at(0.62, 0.74));
        p.drawLine(at(0.42, 0.88), at(0.58, 0.88));
        break;
    }
    }
    p.restore();
}

QLabel* textLabel(const QString& text, const DeskTextStyle& style, bool wrap = false) {
    return deskTextLabel(text, style, {}, wrap);
}

// One notification: icon tile, title (one line, cut), time, the dismiss cross, the body; the
// featured card adds "Start now" and is washed in its kind's tint.
class NoticeCard : public QWidget {
public:
    NoticeCard(PalettePtr palette, const CadraNotification& n, bool featured, std::function<void()> onTap,
               std::function<void()> onDismiss)
        : palette_(std::move(palette)), notice_(n), featured_(featured), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("notice"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(n.title);
        // Read from the member, since the palette parameter has already been moved from.
        style_ = styleOf(n.kind, *palette_);
        dismiss_ = new DismissButton(palette_, std::move(onDismiss), this);
    }
    const CadraNotification& notice() const { return notice_; }
    bool featured() const { return featured_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

    // Adds up the same parts as paintEvent, in the same order: title, 4 and the body if there is
    // one, then 8 and the "Start now" line if featured. A gap changed in only one of the two would
    // cut off text or leave a blank strip.
    int heightForWidth(int w) const override {
        const QRectF text = textColumn(w);
        double h = kCardPad + titleStyle().lineHeightPx();
        if (!notice_.body.isEmpty()) h += 4 + bodyHeight(text.width());
        if (featured_) h += 8 + DeskType::small().lineHeightPx();
        // A card is never lower than its icon tile with padding, 34 + 2 * 14 = 62. Rounding up
        // keeps the last text line from losing part of a pixel.
        return int(std::ceil(std::max<double>(h + kCardPad, kTile + 2 * kCardPad)));
    }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override { return {kPanelInner, heightForWidth(kPanelInner)}; }

    static constexpr int kPanelInner = 374 - 2 * 20;

protected:
    // The cross is drawn 4 pixels inside its 20-pixel button. Moving the button 4 to the right
    // therefore ends the drawn cross exactly at the card's padding, while the area to click stays
    // larger than the drawing.
    void resizeEvent(QResizeEvent*) override { dismiss_->move(width() - kCardPad - 20 + 4, kCardPad - 2); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        // The inset is half of the thicker 1.5 pen, so the outline is not clipped at the widget's
        // edge.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        if (featured_) {
            p.setPen(QPen(withAlpha(style_.tint, 0.55), 1.5));
            p.setBrush(withAlpha(style_.tint, pal.dark ? 0.18 : 0.12));
        } else {
            p.setPen(QPen(pal.hairline, 1));
            p.setBrush(pal.faint);
        }
        p.drawRoundedRect(box, kCardRadius, kCardRadius);
        const QRectF tile(kCardPad, kCardPad, kTile, kTile);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(style_.tint, 0.18));
        p.drawRoundedRect(tile, 10, 10);
        paintNoticeIcon(p, style_.glyph, tile.adjusted(8, 8, -8, -8), style_.icon);

        const QRectF column = textColumn(width());
        // Width kept free for the time, including a gap of 8 before it. It stays zero when there
        // is no time text, and the title then gets the whole column.
        double timeW = 0;
        const DeskTextStyle timeStyle = DeskType::small().withColor(pal.muted);
        // When it happened, in the student's words and local time, not as the service wrote it.
        const QString when = momentText(notice_.time, QDateTime::fromMSecsSinceEpoch(Clock::instance().wallMs()));
        if (!when.isEmpty()) {
            timeW = deskTextWidth(when, timeStyle) + 8;
            paintDeskText(p, QRectF(column.right() - timeW + 8, column.top(), timeW - 8, titleStyle().lineHeightPx()),
                          when, timeStyle, Qt::AlignRight | Qt::AlignVCenter);
        }
        paintDeskText(p, QRectF(column.left(), column.top(), column.width() - timeW, titleStyle().lineHeightPx()),
                      notice_.title, titleStyle().withColor(pal.ink));
        double y = column.top() + titleStyle().lineHeightPx();
        if (!notice_.body.isEmpty()) {
            y += 4;
            const DeskTextStyle body = bodyStyle().withColor(pal.muted);
            p.setFont(body.font);
            p.setPen(body.color);
            // Measured with the same font, width and wrapping as the drawing, so "Start now" lands
            // right below the last line of the body.
            const double h = bodyHeight(column.width());
            p.drawText(QRectF(column.left(), y, column.width(), h), Qt::TextWordWrap | Qt::AlignLeft, notice_.body);
            y += h;
        }
        if (featured_) {
            y += 8;
            const DeskTextStyle start = DeskType::small().withWeight(700).withColor(style_.icon);
            const QString label = QStringLiteral("Start now");
            const double lw = deskTextWidth(label, start);
            paintDeskText(p, QRectF(column.left(), y, lw + 2, start.lineHeightPx()), label, start);
            paintDeskIcon(p, DeskIcon::arrowRight, QRectF(column.left() + lw + 6, y + 1, 14, 14), style_.icon);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release must still be over the card, so dragging off it before letting go cancels
        // the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
    }

private:
    class DismissButton : public QAbstractButton {
    public:
        DismissButton(PalettePtr palette, std::function<void()> onDismiss, QWidget* parent)
            : QAbstractButton(parent), palette_(std::move(palette)) {
            setObjectName(QStringLiteral("dismiss"));
            setAccessibleName(QStringLiteral("Dismiss"));
            setFixedSize(20, 20);
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::NoFocus);
            // The button itself is the connection's context, so the callback goes away together
            // with the button.
            connect(this, &QAbstractButton::clicked, this, std::move(onDismiss));
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            paintDeskIcon(p, DeskIcon::close, QRectF(4, 4, 12, 12), palette_->muted);
        }

    private:
        PalettePtr palette_;
    };

    static DeskTextStyle titleStyle() { return DeskType::body().withWeight(600); }
    static DeskTextStyle bodyStyle() { return DeskType::small().withWeight(400); }
    // The column right of the tile; its height is zero because callers use only the left, top and
    // width. On a card 334 wide it starts at 14 + 34 + 12 = 60 and is 334 - 60 - 14 - 24 = 236
    // wide. The 24 keeps the time and title clear of the cross, and the minimum of 40 keeps
    // wrapping possible on very narrow cards.
    QRectF textColumn(int w) const {
        const double left = kCardPad + kTile + 12;
        return QRectF(left, kCardPad, std::max(40.0, w - left - kCardPad - 24), 0);
    }
    double bodyHeight(double w) const {
        // The box is made far taller than a body is expected to be, so that only the width decides
        // where lines break.
        const QFontMetricsF fm(bodyStyle().font);
        return fm.boundingRect(QRectF(0, 0, w, 10000), Qt::TextWordWrap, notice_.body).height();
    }

    PalettePtr palette_;
    CadraNotification notice_;
    bool featured_;
    std::function<void()> onTap_;
    NoticeStyle style_;
    QAbstractButton* dismiss_ = nullptr;
};

// "N new" in a small accent pill.
class CountPill : public QWidget {
public:
    CountPill(PalettePtr palette, int count) : palette_(std::move(palette)) {
        text_ = QString::number(count) + QStringLiteral(" new");
        setObjectName(QStringLiteral("countPill"));
        // Measured in the same bold style that paintEvent uses; the extra 16 leaves 8 on each side
        // of the text.
        setFixedSize(int(deskTextWidth(text_, style())) + 16, 22);
    }
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(palette_->accent, 0.22));
        p.drawRoundedRect(QRectF(rect()), 11, 11);
        paintDeskText(p, QRectF(rect()), text_, style().withColor(palette_->accentDeep), Qt::AlignCenter);
    }

private:
    static DeskTextStyle style() { return DeskType::small().withWeight(700); }
    PalettePtr palette_;
    QString text_;
};

// The bell in the header, and the tutor's small badge.
class Glyph : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const QRectF&)>;
    // The paint function runs again on each repaint, long after the code that made it has
    // returned. It should therefore capture what it needs by value, as the callers below do with
    // the palette pointer.
    Glyph(int size, Paint paint) : paint_(std::move(paint)) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint_(p, QRectF(rect()));
    }

private:
    Paint paint_;
};

// A small accent-filled pill button (the prompt's first choice).
class MiniPrimary : public QAbstractButton {
public:
    MiniPrimary(PalettePtr palette, const QString& label) : palette_(std::move(palette)) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // The extra 28 leaves 14 on each side of the label, and the height of 36 is twice the
        // corner radius, which gives fully round ends.
        setFixedSize(int(deskTextWidth(label, DeskType::label())) + 28, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette_->accent);
        p.drawRoundedRect(QRectF(rect()), 18, 18);
        paintDeskText(p, QRectF(rect()), text(), DeskType::label().withColor(QColor(0xFF3A2708)), Qt::AlignCenter);
    }

private:
    PalettePtr palette_;
};

} // namespace

NotificationsOverlay::NotificationsOverlay(PalettePtr palette, AppState& state, NotificationsActions actions,
                                           QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("notificationsWindow"));
    panel_ = new GlassPane(palette_, 20, QMargins(20, 18, 20, 18), this);
    panel_->setPaneWidth(kPanelWidth);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(scroll_, *palette_);
    panel_->setChild(scroll_);
    // Changes go through the queue, but the first build below is direct, so the overlay has
    // content before it is first shown.
    connect(&state_, &AppState::changed, this, &NotificationsOverlay::scheduleRebuild);
    rebuild();
}

void NotificationsOverlay::showEvent(QShowEvent*) {
    // Hiding and showing the same overlay again does not load again; only its first showing does.
    if (opened_) return;
    opened_ = true;
    // After the first frame, and only while still shown: one forced load.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<NotificationsOverlay>(this)] {
            // By the time the queued call runs, the overlay may have been closed or hidden, and
            // then no load is started.
            if (self && self->isVisible()) self->state_.cadra().loadNotifications(true);
        },
        Qt::QueuedConnection);
}

// Merges a burst of changes into one rebuild: three signals before the event loop runs again queue
// a single call. The delay also lets a click handler that changed the state return before the
// widgets it came from are replaced.
void NotificationsOverlay::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so a change signalled while it runs queues another one
            // instead of being lost.
            rebuildPending_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

// Turns a notification's action word into a host callback. An unknown word does nothing, a lesson
// without an item id does nothing, and callbacks the host left empty are skipped.
void NotificationsOverlay::runAction(const QString& action, std::optional<qint64> itemId) {
    if (action == QLatin1String("exam")) {
        if (actions_.onExam) actions_.onExam();
    } else if (action == QLatin1String("lesson")) {
        if (itemId && actions_.onLesson) actions_.onLesson(*itemId);
    } else if (action == QLatin1String("diagnostic")) {
        if (actions_.onDiagnostic) actions_.onDiagnostic();
    } else if (action == QLatin1String("todos")) {
        if (actions_.onTodos) actions_.onTodos();
    }
}

// Builds the whole panel content for the current state and returns it without a parent; rebuild
// hands it to the scroll area, which then owns it.
QWidget* NotificationsOverlay::buildBody() {
    const MockPalette& pal = *palette_;
    const AppStateCadra& cadra = state_.cadra();
    const auto& list = cadra.notifications;
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new Glyph(
        22, [p = palette_](QPainter& painter, const QRectF& r) { paintDeskIcon(painter, DeskIcon::bell, r, p->ink); }));
    QLabel* title = textLabel(QStringLiteral("Notifications"), DeskType::title().withColor(pal.ink));
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
    header->addStretch(1);
    // Counts the whole list as it stands, so dismissing a notice lowers the number at the next
    // rebuild.
    if (!list.empty()) header->addWidget(new CountPill(palette_, int(list.size())));
    col->addLayout(header);
    col->addSpacing(14);
    auto* eyebrow = new Eyebrow(QStringLiteral("Your reminders"), palette_);
    eyebrow->setObjectName(QStringLiteral("eyebrow"));
    col->addWidget(eyebrow);
    col->addSpacing(12);

    // The order of these cases matters. Spinner, "caught up" and error appear only while the list
    // is empty, so a reload or a failed load leaves existing cards on screen. Loading is tested
    // before the error, so a retry shows the spinner even if the old error is still set.
    if (list.empty() && cadra.notificationsLoading) {
        auto* ring = new ProgressRing(palette_, 28);
        ring->setObjectName(QStringLiteral("spinner"));
        col->addWidget(ring, 0, Qt::AlignHCenter);
    } else if (list.empty() && !cadra.notificationsError) {
        QLabel* done = textLabel(QStringLiteral("You're all caught up."), DeskType::body().withColor(pal.muted));
        done->setObjectName(QStringLiteral("caughtUp"));
        col->addWidget(done);
    } else if (list.empty()) {
        SurfaceStatus::Options options;
        options.onSignIn = actions_.onSignIn;
        // The callback is kept by the status widget, so it holds a guarded pointer to the state
        // instead of relying on this function's locals.
        options.onRetry = [s = QPointer<AppState>(&state_)] {
            if (s) s->cadra().reloadNotifications();
        };
        auto* status = new SurfaceStatus(palette_, classifySurfaceError(cadra.notificationsError), options);
        status->setObjectName(QStringLiteral("status"));
        status->setMinimumHeight(232);
        col->addWidget(status);
    } else {
        for (size_t i = 0; i < list.size(); ++i) {
            // A copy, because the closures below outlive this loop and the list may have changed
            // by the time a card is tapped.
            const CadraNotification n = list[i];
            QPointer<NotificationsOverlay> self(this);
            // The first notification in the list's order is the featured one; nothing is sorted
            // here.
            auto* card = new NoticeCard(
                palette_, n, i == 0,
                [self, n] {
                    if (self) self->runAction(n.action, n.itemId);
                },
                [self, id = n.id] {
                    if (self) self->state_.cadra().dismissNotification(id);
                });
            if (i > 0) col->addSpacing(kCardGap);
            col->addWidget(card);
        }
    }
    // Takes up spare height, so the cards stay together at the top when the panel is taller than
    // they are.
    col->addStretch(1);
    return content;
}

void NotificationsOverlay::buildPrompt() {
    // Deleted at once, unlike the old list body. That works because a rebuild caused by a choice
    // arrives through the queue, after the button's click has been handled.
    delete prompt_;
    // Reset before the early return below, so that place and promptTexts see no card when there is
    // no question to show.
    prompt_ = nullptr;
    const AppStateBrioEvents& events = state_.brioEvents();
    // Both are needed: a question may already be there without having been revealed yet.
    if (!events.promptRevealed || !events.brioPrompt) return;
    const BrioPrompt& question = *events.brioPrompt;
    auto* card = new GlassPane(palette_, 20, QMargins(18, 16, 18, 18), this);
    card->setObjectName(QStringLiteral("brioPrompt"));
    card->setPaneWidth(kPromptWidth);
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    // The tutor's badge: a disc in the accent gradient with a sparkle.
    head->addWidget(new Glyph(26, [p = palette_](QPainter& painter, const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, p->accent);
        g.setColorAt(1, p->accentDeep);
        painter.setPen(Qt::NoPen);
        painter.setBrush(g);
        painter.drawEllipse(r.adjusted(1, 1, -1, -1));
        // A four-pointed star from four curves. The tips lie 0.26 of the width from the centre and
        // the control points only 0.07 along each axis, which pulls the sides inwards. In the
        // 26-pixel badge that is about 6.8 and 1.8 pixels.
        QPainterPath star;
        const QPointF c = r.center();
        const double a = r.width() * 0.26, b = r.width() * 0.07;
        star.moveTo(c + QPointF(0, -a));
        star.quadTo(c + QPointF(b, -b), c + QPointF(a, 0));
        star.quadTo(c + QPointF(b, b), c + QPointF(0, a));
        star.quadTo(c + QPointF(-b, b), c + QPointF(-a, 0));
        star.quadTo(c + QPointF(-b, -b), c + QPointF(0, -a));
        painter.setBrush(QColor(0xFF3A2708));
        painter.drawPath(star);
    }));
    QLabel* name = textLabel(QStringLiteral("Brio"), DeskType::body().withWeight(700).withColor(palette_->ink));
    name->setObjectName(QStringLiteral("promptText"));
    head->addWidget(name);
    // The live dot: a small glowing dot in the secondary colour.
    head->addWidget(new Glyph(12, [p = palette_](QPainter& painter, const QRectF& r) {
        painter.setPen(Qt::NoPen);
        // The faint halo fills all 12 pixels and the solid core is inset by 3, so the core is 6
        // across.
        painter.setBrush(withAlpha(p->secondary, 0.3));
        painter.drawEllipse(r);
        painter.setBrush(p->secondary);
        painter.drawEllipse(r.adjusted(3, 3, -3, -3));
    }));
    head->addStretch(1);
    auto* live = new Eyebrow(QStringLiteral("In session"), palette_);
    live->setObjectName(QStringLiteral("promptEyebrow"));
    head->addWidget(live);
    col->addLayout(head);
    QLabel* text = textLabel(question.question, DeskType::body().withColor(palette_->ink), true);
    text->setObjectName(QStringLiteral("promptText"));
    col->addWidget(text);
    auto* choices = new QHBoxLayout;
    choices->setSpacing(8);
    QPointer<AppState> s(&state_);
    for (int i = 0; i < question.choices.size(); ++i) {
        QAbstractButton* b = nullptr;
        // Only the first choice is filled; the others are ghost buttons, and all of them share one
        // object name, by which promptTexts finds them.
        if (i == 0) {
            b = new MiniPrimary(palette_, question.choices[i]);
        } else {
            auto* ghost = new GhostButton(question.choices[i], palette_);
            b = ghost;
        }
        b->setObjectName(QStringLiteral("choice"));
        // The answer is sent as the button's position, so the buttons must be made in the order of
        // the question's choices.
        connect(b, &QAbstractButton::clicked, this, [s, i] {
            if (s) s->brio().answerPrompt(i);
        });
        choices->addWidget(b);
    }
    choices->addStretch(1);
    col->addLayout(choices);
    card->setChild(inner);
    prompt_ = card;
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    prompt_->show();
}

void NotificationsOverlay::rebuild() {
    QWidget* body = buildBody();
    // Taken out before the new body is set, because setWidget would delete the old one
    // immediately. Deleting it later lets events still under way in its cards finish.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(body);
    content_ = body;
    buildPrompt();
    // Comes last because it measures both the new content and the new prompt.
    place();
}

void NotificationsOverlay::place() {
    // The panel stands at the window's right edge, where the desktop window's caption buttons lie
    // over the top corner: like the shell's corner buttons there, it starts below them.
    const int top = kCaptionButtonsOverCorner ? kBelowCaptionButtons : kPanelMargin;
    // Space between the top offset and the bottom margin, held at zero for windows too small for
    // either.
    const int h = std::max(0, height() - top - kPanelMargin);
    // The panel is as tall as its content needs, scrolling past the space there is.
    const int wanted = content_ ? content_->sizeHint().height() + 36 + 4 : h;
    // Placed from the right edge. Content 300 high asks for 300 + 36 + 4 = 340, where 36 is the
    // pane's upper and lower margin of 18 each; if only 250 is free, the panel gets 250 and
    // scrolls.
    panel_->setGeometry(width() - kPanelMargin - kPanelWidth, top, kPanelWidth, std::min(h, wanted));
    if (prompt_) {
        const int ph = prompt_->sizeHint().height();
        prompt_->setGeometry(kPromptMargin, height() - kPromptMargin - ph, kPromptWidth, ph);
        // In a narrow window the prompt and the panel can overlap, and the question then stays on
        // top.
        prompt_->raise();
    }
}

void NotificationsOverlay::resizeEvent(QResizeEvent*) {
    place();
}

// Searches only the current body, so cards of a replaced one that still await deletion are not
// returned.
QList<QWidget*> NotificationsOverlay::cards() const {
    QList<QWidget*> out;
    if (!content_) return out;
    for (QWidget* w : content_->findChildren<QWidget*>(QStringLiteral("notice"))) out << w;
    return out;
}

// Collects texts by widget type. Cards and the count pill paint their text themselves and have no
// label to read, so they are asked directly. They also declare no Q_OBJECT, which is why
// dynamic_cast is used for them.
QStringList NotificationsOverlay::shownTexts() const {
    QStringList out;
    if (!content_) return out;
    for (QObject* o : content_->findChildren<QObject*>()) {
        if (auto* l = qobject_cast<QLabel*>(o)) {
            out << l->text();
        } else if (auto* e = dynamic_cast<Eyebrow*>(o)) {
            out << e->shownText();
        } else if (auto* c = dynamic_cast<CountPill*>(o)) {
            out << c->text();
        } else if (auto* n = dynamic_cast<NoticeCard*>(o)) {
            out << n->notice().title;
            if (!n->notice().body.isEmpty()) out << n->notice().body;
        } else if (auto* s = dynamic_cast<SurfaceStatus*>(o)) {
            out << s->shownTitle();
        }
    }
    return out;
}

// Buttons count only if they carry the choice name, so another button inside the card would not be
// listed as an answer.
QStringList NotificationsOverlay::promptTexts() const {
    QStringList out;
    if (!prompt_) return out;
    for (QObject* o : prompt_->findChildren<QObject*>()) {
        if (auto* l = qobject_cast<QLabel*>(o))
            out << l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(o); b && b->objectName() == QLatin1String("choice"))
            out << b->text();
        else if (auto* e = dynamic_cast<Eyebrow*>(o))
            out << e->shownText();
    }
    return out;
}

} // namespace quirn
