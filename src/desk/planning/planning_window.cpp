/*
 * Keeps a planning window's body in step with the app state and the window's width. The
 * constructor nests a scroll area, a holder, a pane and a content widget, into which the
 * subclass's body goes. State changes queue a refresh, while a resize that alters the content
 * width refreshes at once; both end in refreshNow(), which skips, patches or replaces the body.
 * Widgets passed to keep() are carried from the old body to the new one. The free functions at the
 * end supply shared labels, chips, bars and a load helper.
 */
#include "desk/planning/planning_window.h"

#include "desk/reading/inline_text_view.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/goals_settled.h"
#include "theme/desk_type.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace quirn {

// No body is built here, because bodyKey() and buildBody() are pure virtual and the subclass does
// not exist yet. The first resize or show event builds it.
PlanningWindow::PlanningWindow(PalettePtr palette, AppState& state, int maxWidth, QWidget* parent, Frame frame)
    : QWidget(parent), palette_(std::move(palette)), state_(state), maxWidth_(maxWidth) {
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(scroll_, *palette_);
    holder_ = new QWidget;
    auto* outer = new QVBoxLayout(holder_);
    outer->setContentsMargins(0, 24, 0, 24);
    content_ = new QWidget;
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    if (frame == Frame::glass) {
        auto* glass = new GlassPane(palette_, 16, QMargins(28, 24, 28, 24));
        glass->setChild(content_);
        pane_ = glass;
    } else {
        pane_ = new QWidget;
        auto* l = new QVBoxLayout(pane_);
        l->setContentsMargins(28, 24, 28, 24);
        l->addWidget(content_);
    }
    // Centred between two stretches rather than by alignment: an aligned item is asked its height
    // for the whole row's width, not its own narrower one, so wrapped text inside came out a line
    // short and was cut.
    auto* centred = new QHBoxLayout;
    centred->setContentsMargins(0, 0, 0, 0);
    centred->setSpacing(0);
    centred->addStretch();
    centred->addWidget(pane_);
    centred->addStretch();
    outer->addLayout(centred);
    outer->addStretch();
    scroll_->setWidget(holder_);
    connect(&state_, &AppState::changed, this, [this] { scheduleRefresh(); });
}

// The flag drops before the members and child widgets are destroyed, so a stillShown() check made
// during that teardown already fails.
PlanningWindow::~PlanningWindow() {
    *alive_ = false;
}

// For a maxWidth_ of 640, a window 1000 wide gives 640, and one 600 wide is narrow and gives 600 -
// 24 = 576. The floor of 260 wins in very small windows, even if the pane is then wider than the
// window.
int PlanningWindow::paneWidth() const {
    const int margin = narrow() ? 12 : 32;
    return std::max(260, std::min(maxWidth_, width() - 2 * margin));
}

// The inner margins here must match those resizeEvent() sets on the pane, or bodies would be built
// for the wrong width. A pane of 640 leaves 584, a narrow one of 576 leaves 544.
int PlanningWindow::contentWidth() const {
    const int inner = narrow() ? 16 : 28;
    return paneWidth() - 2 * inner;
}

// The check holds only weak references, so keeping it does not prolong the window's life. The
// liveness tests come first, so isVisible() is not reached on a destroyed window.
std::function<bool()> PlanningWindow::stillShown() const {
    QPointer<const QWidget> self(this);
    std::weak_ptr<bool> alive = alive_;
    return [self, alive] {
        const auto a = alive.lock();
        return a && *a && self && self->isVisible();
    };
}

void PlanningWindow::resizeEvent(QResizeEvent*) {
    scroll_->setGeometry(rect());
    pane_->setFixedWidth(paneWidth());
    const int inner = narrow() ? 16 : 28;
    pane_->layout()->setContentsMargins(inner, narrow() ? 16 : 24, inner, narrow() ? 16 : 24);
    // Widening a window whose pane is already at maxWidth_ leaves the content width alone and
    // costs no rebuild. builtWidth_ starts at -1, which no content width equals, so the first
    // resize builds the body.
    if (builtWidth_ != contentWidth()) {
        forceRebuild_ = true;
        refreshNow();
    }
}

void PlanningWindow::showEvent(QShowEvent*) {
    if (!body_) refreshNow();
    if (firstShownDone_) return;
    firstShownDone_ = true;
    // After the first frame, and only while still shown.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) firstShown();
    });
}

void PlanningWindow::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh runs, so that a change reported during it can queue another
        // one.
        refreshQueued_ = false;
        refreshNow();
    });
}

// If a refresh is already queued, the flag still takes effect, since refreshNow() reads it when it
// runs.
void PlanningWindow::rebuildSoon() {
    forceRebuild_ = true;
    scheduleRefresh();
}

void PlanningWindow::refreshNow() {
    const QString key = bodyKey();
    if (!forceRebuild_ && body_ && key == shownKey_) return;
    // A body built at another width, or a forced rebuild, must not be patched, so updateInPlace()
    // is not even asked. The new key is stored only if it returns true.
    if (!forceRebuild_ && body_ && builtWidth_ == contentWidth() && updateInPlace()) {
        shownKey_ = key;
        return;
    }
    // The flag is reset before buildBody(), so a rebuildSoon() called while building survives for
    // the next turn.
    forceRebuild_ = false;
    shownKey_ = key;
    builtWidth_ = contentWidth();
    ++bodyBuilds_;
    // Kept widgets are moved to the window first, otherwise they would be deleted along with the
    // old body.
    if (body_)
        for (const QPointer<QWidget>& w : kept_)
            if (w && body_->isAncestorOf(w)) {
                w->hide();
                w->setParent(this);
            }
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildBody(column);
    // The hide() above outlasts the change of parent, so kept widgets need an explicit show. One
    // that buildBody() did not put back stays hidden under the window.
    for (const QPointer<QWidget>& w : kept_)
        if (w && body->isAncestorOf(w)) w->show();
    if (body_) {
        contentLayout_->removeWidget(body_);
        body_->hide();
        // Deletion is deferred because the refresh may have been started by a widget inside this
        // body that is still handling its event.
        body_->deleteLater();
    }
    body_ = body;
    // Index 0 keeps the body above the footer, which setFooter() appends to the same layout.
    contentLayout_->insertWidget(0, body);
}

void PlanningWindow::keep(QWidget* widget) {
    std::erase_if(kept_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    kept_.emplace_back(widget);
}

void PlanningWindow::setFooter(QWidget* footer) {
    contentLayout_->addWidget(footer);
}

QStringList PlanningWindow::shownTexts() const {
    QStringList out;
    if (!body_) return out;
    for (QWidget* w : content_->findChildren<QWidget*>()) {
        // Visibility is judged relative to content_, so texts are found even when the window
        // itself is not on screen. The footer lies in content_ too and is included.
        if (!w->isVisibleTo(content_)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->text().isEmpty()) out << l->text();
        } else if (auto* t = qobject_cast<reading::InlineTextView*>(w)) {
            out << t->paragraph().readableText();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (!b->text().isEmpty()) out << b->text();
        } else if (!w->accessibleName().isEmpty() && dynamic_cast<PaintedPiece*>(w)) {
            out << w->accessibleName();
        }
    }
    return out;
}

// --- pieces -----------------------------------------------------------------------------------

QLabel* deskLabel(const QString& text, const DeskTextStyle& style, bool wrap, const QString& name) {
    auto* l = new QLabel(text);
    QFont f = style.font;
    if (style.letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, style.color);
    l->setPalette(pal);
    // Plain text stops QLabel from guessing at markup, so a title containing "<b>" is shown
    // literally.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    if (!wrap) l->setMinimumWidth(0);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

PaintedPiece* pillChip(PalettePtr palette, const QString& name, const QString& label, bool selected,
                       std::function<void()> onTap, int height) {
    // The label is measured in the weight it is painted in, so the bolder selected text fits, with
    // 15 px on each side. The selection is fixed in the painter, so changing it takes a new chip.
    const DeskTextStyle style = selected ? DeskType::label().withWeight(600) : DeskType::label().withWeight(500);
    const int width = int(deskTextWidth(label, style)) + 30;
    auto* chip = new PaintedPiece(
        name, QSize(width, height),
        [palette, label, selected, style](QPainter& p, const QRectF& r) {
            const MockPalette& pal = *palette;
            const QRectF box = r.adjusted(0.75, 0.75, -0.75, -0.75);
            if (selected) {
                p.setPen(QPen(pal.accentDeep, 1.2));
                p.setBrush(withAlpha(pal.accent, 0.18));
            } else {
                p.setPen(QPen(pal.hairline, 1));
                p.setBrush(pal.glass);
            }
            p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
            paintDeskText(p, r, label, style.withColor(selected ? pal.accentDeep : pal.ink), Qt::AlignCenter);
        },
        std::move(onTap));
    chip->setAccessibleName(label);
    return chip;
}

void paintBar(QPainter& p, const QRectF& r, qreal fraction, const QColor& track, const QBrush& fill) {
    const qreal radius = std::min<qreal>(6, r.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(r, radius, radius);
    // Fractions outside the range are clamped: 1.3 fills the bar, and -0.2 leaves only the track.
    const qreal f = std::clamp<qreal>(fraction, 0, 1);
    if (f <= 0) return;
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * f, r.height()), radius, radius);
}

QCoro::Task<void> loadAfterGoals(AppState* state, QCoro::Task<void> (AppStateCadra::*load)(bool)) {
    auto settled = goalsSettled(QPointer<AppState>(state));
    // When the wait ends in false, the coroutine returns before using the raw state pointer again.
    if (!co_await settled) co_return;
    auto loading = (state->cadra().*load)(false);
    co_await loading;
}

QColor warningRed() {
    return QColor::fromRgba(0xFFC2543B);
}

} // namespace quirn
