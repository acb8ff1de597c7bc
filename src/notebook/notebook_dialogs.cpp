/*
 * Builds the modal overlays, swatch grid, choice rows, buttons and bottom notice that notebook
 * dialogs are put together from. A caller constructs an overlay over a window, fills its content
 * layout, then calls present(), which shows the new widgets and sizes the panel around them.
 * Closing runs through finish(), or through the destructor when the window goes first; both emit
 * finished() and then resume the coroutines waiting on closed(). The overlay and the notice watch
 * their parent through event filters, because a child widget is not told when its parent is
 * resized. Swatches and choices report clicks through callbacks and leave their selected state to
 * the owner.
 */
#include "notebook/notebook_dialogs.h"

#include "theme/desk_type.h"
#include "theme/quirn_theme.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <vector>

namespace quirn {

namespace {

// Black at alpha 0x66, which is 102 of 255, so the window below stays visible at 60 percent.
constexpr QRgb kBarrier = 0x66000000;
constexpr int kSheetRadius = 20;
constexpr int kDialogRadius = 18;
constexpr int kEdgeMargin = 24;

// The panel's face: the paper colour with a hairline border; a sheet rounds only its top corners.
class OverlayPanel : public QWidget {
public:
    OverlayPanel(PalettePtr palette, bool sheet, QWidget* parent)
        : QWidget(parent), palette_(std::move(palette)), sheet_(sheet) {
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px border on whole pixels. A sheet's rectangle runs 20
        // px past the widget's bottom, so its lower corners and bottom edge are clipped away.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, sheet_ ? kSheetRadius : -0.5);
        QPainterPath path;
        path.addRoundedRect(r, sheet_ ? kSheetRadius : kDialogRadius, sheet_ ? kSheetRadius : kDialogRadius);
        p.fillPath(path, palette_->paper);
        p.setPen(QPen(palette_->hairline, 1));
        p.drawPath(path);
    }

private:
    PalettePtr palette_;
    bool sheet_;
};

// Builds the normal and disabled rules in one string. Colours are written as #AARRGGBB, so their
// alpha survives into the style sheet.
QString buttonStyle(const QColor& fill, const QColor& text, bool filled) {
    const QString base = QStringLiteral("QPushButton { border: none; border-radius: 18px; padding: 0 16px; "
                                        "min-height: 36px; font-weight: 600; font-size: 14px; color: %1; %2 }"
                                        "QPushButton:disabled { color: %3; %4 }");
    const QString fillCss = filled ? QStringLiteral("background: %1;").arg(fill.name(QColor::HexArgb))
                                   : QStringLiteral("background: transparent;");
    QColor dimText = text;
    dimText.setAlphaF(0.38);
    // setAlphaF replaces the alpha instead of scaling it: a fully transparent fill would turn into
    // a 12 percent tint. Text buttons therefore take the fixed transparent rule below and ignore
    // this colour.
    QColor dimFill = fill;
    dimFill.setAlphaF(0.12);
    const QString dimCss = filled ? QStringLiteral("background: %1;").arg(dimFill.name(QColor::HexArgb))
                                  : QStringLiteral("background: transparent;");
    return base.arg(text.name(QColor::HexArgb), fillCss, dimText.name(QColor::HexArgb), dimCss);
}

void paintGesture(QPainter& p, const QRectF& box, const QColor& colour) {
    // A hand-written squiggle ending in a flourish.
    QPainterPath path;
    // Points are fractions of the box, so the stroke scales with it. For the 22 px box used by
    // ExportChoice the pen is 22 / 12, about 1.83 px; below 19.2 px the 1.6 minimum applies.
    const qreal x = box.left(), y = box.top(), w = box.width(), h = box.height();
    path.moveTo(x + 0.08 * w, y + 0.62 * h);
    path.cubicTo(x + 0.2 * w, y + 0.2 * h, x + 0.36 * w, y + 0.2 * h, x + 0.36 * w, y + 0.5 * h);
    path.cubicTo(x + 0.36 * w, y + 0.8 * h, x + 0.56 * w, y + 0.8 * h, x + 0.6 * w, y + 0.46 * h);
    path.cubicTo(x + 0.64 * w, y + 0.18 * h, x + 0.86 * w, y + 0.22 * h, x + 0.8 * w, y + 0.56 * h);
    path.lineTo(x + 0.92 * w, y + 0.84 * h);
    p.save();
    p.setPen(QPen(colour, std::max<qreal>(1.6, w / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

} // namespace

// --- NotebookOverlay -------------------------------------------------------------------------------

NotebookOverlay::NotebookOverlay(QWidget* context, Placement placement, int maxPanelWidth, bool dismissible)
    : QWidget(context->window()), palette_(QuirnTheme::of(context)), placement_(placement),
      maxPanelWidth_(maxPanelWidth), dismissible_(dismissible) {
    setObjectName(QStringLiteral("notebookOverlay"));
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    panel_ = new OverlayPanel(palette_, placement == Placement::bottomSheet, this);
    panel_->setObjectName(QStringLiteral("notebookOverlayPanel"));
    // The filter sees the panel's presses and releases, which make up a sheet's swipe, and its
    // LayoutRequest events, which ask for a new placement when the content changes.
    panel_->installEventFilter(this);
    content_ = new QVBoxLayout(panel_);
    content_->setContentsMargins(24, placement == Placement::bottomSheet ? 12 : 22, 24, 18);
    content_->setSpacing(12);
    parentWidget()->installEventFilter(this);
    // The parent is the context's top-level window, so the barrier covers all of it and not just
    // the context widget.
    setGeometry(parentWidget()->rect());
    raise();
    QWidget::show();
    // Focus moves off the window's own widgets, so that key presses arrive in keyPressEvent().
    setFocus(Qt::OtherFocusReason);
}

// Without this, a coroutine awaiting closed() would stay suspended when the window is deleted
// under an open overlay. Waiters resumed from here run while the overlay is being destroyed, so
// they must not use it after the await.
NotebookOverlay::~NotebookOverlay() {
    if (!finished_) {
        finished_ = true;
        emit finished();
        resumeWaiters();
    }
}

void NotebookOverlay::resumeWaiters() {
    // The list is moved to a local first: a resumed coroutine may cause the overlay to be deleted,
    // and the loop must not depend on the member by then.
    const std::vector<std::coroutine_handle<>> waiters = std::move(waiters_);
    waiters_.clear();
    for (auto waiter : waiters) waiter.resume();
}

// Widgets whose visibility was already set by an explicit show() or hide() are skipped, so one
// that the caller hid on purpose stays hidden.
void NotebookOverlay::present() {
    // Widgets added to a shown panel would appear only on the next event-loop pass.
    for (QWidget* child : panel_->findChildren<QWidget*>())
        if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
    // The layout must take in the new widgets before place() asks the panel for its height.
    content_->activate();
    place();
    panel_->show();
}

// Later calls return at once, which keeps finished() to a single emission. Deletion is deferred
// because the call often comes from the overlay's own event handler or from a button inside it.
// Waiters run before this function returns, so an answer has to be stored before calling it.
void NotebookOverlay::finish() {
    if (finished_) return;
    finished_ = true;
    hide();
    deleteLater();
    emit finished();
    resumeWaiters();
}

void NotebookOverlay::place() {
    // A centred panel keeps 24 px free on both sides: with a maximum of 460, a 400 px window gives
    // min(460, 352) = 352. The inner max keeps the width from going negative in a tiny window.
    const int width = std::min(maxPanelWidth_, std::max(0, this->width() - 2 * kEdgeMargin));
    if (placement_ == Placement::bottomSheet) {
        // The sheet may take the window's full height.
        const int sheetWidth = std::min(maxPanelWidth_, this->width());
        const int h =
            std::min(this->height(), panel_->heightForWidth(sheetWidth) > 0 ? panel_->heightForWidth(sheetWidth)
                                                                            : panel_->sizeHint().height());
        panel_->setGeometry((this->width() - sheetWidth) / 2, this->height() - h, sheetWidth, h);
    } else {
        // heightForWidth() is -1 when nothing in the layout wraps, and then the size hint decides.
        // Wrapping labels need the first form, since their height depends on the width chosen
        // above.
        const int hint =
            panel_->heightForWidth(width) > 0 ? panel_->heightForWidth(width) : panel_->sizeHint().height();
        const int h = std::min(hint, std::max(0, this->height() - 2 * kEdgeMargin));
        panel_->setGeometry((this->width() - width) / 2, (this->height() - h) / 2, width, h);
    }
}

bool NotebookOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The new geometry leads to resizeEvent(), which places the panel again.
        setGeometry(parentWidget()->rect());
    } else if (watched == panel_ && placement_ == Placement::bottomSheet && dismissible_) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Global coordinates keep the distance independent of where the panel stands. A start
            // of -1 means that no press is being tracked.
            swipeStartY_ = int(static_cast<QMouseEvent*>(event)->globalPosition().y());
        } else if (event->type() == QEvent::MouseButtonRelease && swipeStartY_ >= 0) {
            // A press at y = 500 released at 580 travels 80 and closes the sheet; a release at 579
            // does not.
            const int dy = int(static_cast<QMouseEvent*>(event)->globalPosition().y()) - swipeStartY_;
            swipeStartY_ = -1;
            if (dy >= kSwipeCloseDistance) {
                finish();
                return true;
            }
        } else if (event->type() == QEvent::LayoutRequest) {
            // The enclosing branch takes all panel events of a dismissible sheet, so the
            // LayoutRequest test further down is not reached for it and has to be repeated here.
            place();
        }
    } else if (watched == panel_ && event->type() == QEvent::LayoutRequest) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void NotebookOverlay::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor::fromRgba(kBarrier));
}

void NotebookOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Presses that the panel and its labels leave unhandled travel up to this widget, so the
    // position test is what stops a click on the panel from dismissing it.
    if (dismissible_ && !panel_->geometry().contains(event->position().toPoint())) finish();
}

void NotebookOverlay::keyPressEvent(QKeyEvent* event) {
    // Keys stop here: nothing below a modal overlay reacts to them.
    event->accept();
    if (event->key() == Qt::Key_Escape && dismissible_) finish();
}

void NotebookOverlay::resizeEvent(QResizeEvent*) {
    place();
}

void NotebookOverlay::closeEvent(QCloseEvent* event) {
    // A close after finish() is accepted without a second round; a refused one leaves the overlay
    // open and its waiters suspended.
    if (finished_) return event->accept();
    if (!dismissible_) return event->ignore();
    event->accept();
    finish();
}

// --- ColorRow --------------------------------------------------------------------------------------

ColorRow::ColorRow(std::span<const quint32> colours, quint32 selected, QWidget* parent)
    : QWidget(parent), colours_(colours.begin(), colours.end()), selected_(selected) {
    setObjectName(QStringLiteral("coverSwatches"));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts to ask heightForWidth(), since the number of rows depends on the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Repaints without calling onPick_. A colour that is not in the list leaves all swatches without a
// ring.
void ColorRow::setSelected(quint32 colour) {
    selected_ = colour;
    update();
}

int ColorRow::columnsFor(int width) const {
    // One gap is added because the last swatch in a row needs none after it: 210 px gives 220 / 44
    // = 5 columns, 209 px gives 4. The minimum of 1 also protects the divisions by the column
    // count.
    return std::max(1, (width + kGap) / (kSwatch + kGap));
}

QRect ColorRow::swatchRect(int index) const {
    const int columns = columnsFor(width());
    // With 5 columns, index 6 is column 1 of row 1, at (44, 44). Painting and hit testing both use
    // this, so they stay in step.
    return {(index % columns) * (kSwatch + kGap), (index / columns) * (kSwatch + kGap), kSwatch, kSwatch};
}

QSize ColorRow::sizeHint() const {
    // The preferred size is a single row: 8 swatches ask for 8 * 34 + 7 * 10 = 342 px.
    const int n = int(colours_.size());
    return {n * kSwatch + std::max(0, n - 1) * kGap, kSwatch};
}

QSize ColorRow::minimumSizeHint() const {
    return {kSwatch, kSwatch};
}

int ColorRow::heightForWidth(int width) const {
    // Rounds up: 8 swatches in 5 columns give (8 + 4) / 5 = 2 rows, 78 px high. An empty list
    // gives no rows and height 0.
    const int rows = (int(colours_.size()) + columnsFor(width) - 1) / columnsFor(width);
    return rows * kSwatch + std::max(0, rows - 1) * kGap;
}

void ColorRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < int(colours_.size()); ++i) {
        const QRectF r = swatchRect(i);
        // Reset on each pass, because the ring drawn for a selected swatch leaves its pen set.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(colours_[size_t(i)]));
        p.drawEllipse(r);
        if (colours_[size_t(i)] == selected_) {
            // The ring lies inside the circle's edge.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor::fromRgba(kRing), kRingWidth));
            // Half the pen width, 1.5 px, brings the stroke's outer edge onto the circle's edge.
            const qreal inset = kRingWidth / 2.0;
            p.drawEllipse(r.adjusted(inset, inset, -inset, -inset));
        }
    }
}

void ColorRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    for (int i = 0; i < int(colours_.size()); ++i) {
        const QRectF r = swatchRect(i);
        const QPointF d = at - r.center();
        // Compares squared distances with 17 * 17 = 289: an offset of (12, 12) gives 288 and hits,
        // (13, 12) gives 313 and misses. Clicks in a swatch's corners or in the gaps pick nothing.
        if (d.x() * d.x() + d.y() * d.y() <= (kSwatch / 2.0) * (kSwatch / 2.0)) {
            const quint32 colour = colours_[size_t(i)];
            if (onPick_) onPick_(colour);
            return;
        }
    }
}

// --- ExportChoice ----------------------------------------------------------------------------------

ExportChoice::ExportChoice(PalettePtr palette, QString label, Icon icon, QString description, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), label_(std::move(label)), icon_(icon),
      description_(std::move(description)) {
    setCursor(Qt::PointingHandCursor);
    // The label is painted rather than held by a child widget, so assistive tools get it from
    // here.
    setAccessibleName(label_);
    setAccessibleDescription(description_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Affects this choice alone; whoever owns the group has to deselect the others.
void ExportChoice::setSelected(bool selected) {
    selected_ = selected;
    update();
}

QSize ExportChoice::sizeHint() const {
    return {280, 56};
}

void ExportChoice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal border = selected_ ? 2 : 1;
    // Insetting by half the border keeps both the 1 px and the 2 px outline inside the widget.
    const QRectF r = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(palette_->accent, 0.07));
        p.drawRoundedRect(r, 12, 12);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(selected_ ? palette_->accent : palette_->hairline, border));
    p.drawRoundedRect(r, 12, 12);

    const QColor iconColour = selected_ ? palette_->accent : palette_->muted;
    const QRectF iconBox(16, (height() - 22) / 2.0, 22, 22);
    if (icon_ == Icon::book)
        paintDeskIcon(p, DeskIcon::book, iconBox, iconColour);
    else
        paintGesture(p, iconBox, iconColour);

    DeskTextStyle style = DeskType::body().withColor(palette_->ink);
    if (selected_) style = style.withWeight(700);
    const qreal textLeft = iconBox.right() + 14;
    // The check mark starts 38 px from the right edge, so a selected label ends 8 px before it.
    const qreal textRight = width() - (selected_ ? 46 : 16);
    paintDeskText(p, QRectF(textLeft, 0, std::max<qreal>(0, textRight - textLeft), height()), label_, style);
    if (selected_)
        paintDeskIcon(p, DeskIcon::check, QRectF(width() - 38, (height() - 20) / 2.0, 20, 20), palette_->accent);
}

void ExportChoice::mouseReleaseEvent(QMouseEvent* event) {
    // The widget that took the press also gets the release, wherever the pointer is by then;
    // sliding off before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void ExportChoice::enterEvent(QEnterEvent*) {
    tooltipShown_ = false;
    // The guarded pointer turns null if the choice is deleted before the delay is over.
    QPointer<ExportChoice> self(this);
    tooltipTimer_ = Clock::instance().after(kTooltipDelayMs, [self] {
        if (!self || !self->isVisible()) return;
        self->tooltipShown_ = true;
        QToolTip::showText(self->mapToGlobal(QPoint(self->width() / 2, self->height())), self->description_, self);
    });
}

void ExportChoice::leaveEvent(QEvent*) {
    tooltipTimer_.reset();
    // Hides the tooltip just when this choice showed one, so that another widget's tooltip is left
    // alone. The flag keeps its value until the next enter.
    if (tooltipShown_) QToolTip::hideText();
}

// --- DialogButton ----------------------------------------------------------------------------------

DialogButton::DialogButton(const QString& label, const MockPalette& palette, QWidget* parent)
    : QPushButton(label, parent) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(buttonStyle(Qt::transparent, palette.accentDeep, false));
}

// The filled form records its colour for fillColour(); in the text form fill_ stays an invalid
// QColor.
DialogButton::DialogButton(const QString& label, QColor fill, QColor text, QWidget* parent)
    : QPushButton(label, parent), filled_(true), fill_(fill) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(buttonStyle(fill, text, true));
}

// --- NoticeBar -------------------------------------------------------------------------------------

NoticeBar::NoticeBar(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("notebookNotice"));
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setObjectName(QStringLiteral("notebookNoticeText"));
    window->installEventFilter(this);
}

NoticeBar* NoticeBar::of(QWidget* window) {
    if (!window) return nullptr;
    // A bar whose time has run out is hidden but remains a child until its deferred deletion, so
    // the visibility test keeps callers from reusing it.
    for (auto* bar : window->findChildren<NoticeBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (bar->isVisible()) return bar;
    return nullptr;
}

QString NoticeBar::text() const {
    return label_->text();
}

void NoticeBar::show(const QString& text, qint64 ms) {
    // Inverse colours, so the bar stands out over any screen.
    const PalettePtr palette = QuirnTheme::of(parentWidget());
    QPalette colours = label_->palette();
    colours.setColor(QPalette::WindowText, palette->paper);
    label_->setPalette(colours);
    QFont font = DeskType::body().font;
    label_->setFont(font);
    label_->setText(text);
    // Placement follows the font and the text because the bar's height is measured from both.
    place();
    QWidget::show();
    raise();
    QPointer<NoticeBar> self(this);
    timer_ = Clock::instance().after(ms, [self] {
        if (!self) return;
        self->hide();
        self->deleteLater();
    });
}

void NoticeBar::place() {
    const QWidget* window = parentWidget();
    // The label gets 24 px at either side and 14 px above and below, hence 48 and 28. These must
    // match the label geometry set at the end of place(). A single short line gives at least 20 +
    // 28 = 48 px.
    const auto heightFor = [this](int width) {
        return std::max(20, label_->heightForWidth(std::max(0, width - 48))) + 28;
    };
    // Along the bottom, full width, unless it would cover controls that stand there (the canvas's
    // toolkit): then it keeps to the side beside them, or, with too little room there, rises above.
    QRect bar(0, 0, window->width(), 0);
    bar.setTop(window->height() - heightFor(bar.width()));
    bar.setBottom(window->height() - 1);
    constexpr int kGap = 12;
    constexpr int kNarrowest = 240;
    std::vector<QRect> keepClear;
    // The search covers all depths, so positions are mapped into window coordinates before they
    // are compared with the bar.
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (w != this && w->isVisible() && w->property(kNoticeKeepsClear).toBool())
            keepClear.emplace_back(w->mapTo(window, QPoint(0, 0)), w->size());
    // Lowest first: moving the bar off one may move it onto the next one up.
    std::sort(keepClear.begin(), keepClear.end(), [](const QRect& a, const QRect& b) { return a.top() > b.top(); });
    for (const QRect& clear : keepClear) {
        // Tested against the bar as already moved by the widgets handled before this one.
        if (!clear.intersects(bar)) continue;
        // In a 1000 px window with a control from x = 300 to 699, both rooms are 288. That reaches
        // 240 and the tie goes left, so the bar spans 0 to 287.
        const int leftRoom = clear.left() - kGap - bar.left();
        const int rightRoom = bar.right() - (clear.right() + kGap);
        if (std::max(leftRoom, rightRoom) >= kNarrowest) {
            if (leftRoom >= rightRoom)
                bar.setRight(clear.left() - kGap - 1);
            else
                bar.setLeft(clear.right() + kGap + 1);
            // A narrower bar can wrap its text onto more lines, so the height is measured again
            // while the bottom edge stays put.
            bar.setTop(bar.bottom() + 1 - heightFor(bar.width()));
        } else {
            const int h = heightFor(bar.width());
            // Leaves 6 free pixel rows: for a control whose top is 540, the bar's bottom row is
            // 533.
            bar.setBottom(clear.top() - kGap / 2 - 1);
            bar.setTop(bar.bottom() + 1 - h);
        }
    }
    setGeometry(bar);
    label_->setGeometry(24, 14, std::max(0, bar.width() - 48), std::max(0, bar.height() - 28));
}

bool NoticeBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void NoticeBar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QuirnTheme::of(parentWidget())->ink);
}

QLabel* textLabel(const QString& text, const DeskTextStyle& style, QWidget* parent) {
    return deskTextLabel(text, style, {}, true, parent);
}

QLabel* titleLabel(const QString& text, const MockPalette& palette, QWidget* parent) {
    auto* title = textLabel(text, DeskType::title().withSize(20).withColor(palette.ink), parent);
    title->setObjectName(QStringLiteral("dialogTitle"));
    return title;
}

// The actions row, right-aligned.
QHBoxLayout* actionsRow(QVBoxLayout* content) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The stretch comes first and takes the spare width, which pushes the buttons added by the
    // caller to the right.
    row->addStretch(1);
    content->addSpacing(4);
    content->addLayout(row);
    return row;
}

} // namespace quirn
