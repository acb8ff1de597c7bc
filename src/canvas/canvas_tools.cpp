/*
 * Connects the writing tools around the page column: the lasso and its selection bar, the side
 * rails, the keyboard, and the zoom window with its locator box. One LassoState is shared:
 * LassoInput changes it from pointer contacts, CanvasTools trims or clears it when the tool, page
 * or strokes change, and selectionChanged() carries the result to the bar and the column. Selected
 * strokes are plain indices into a page's list, so they are checked against the current list
 * before use. For the zoom window, the slice is the source, and placeLocator() and
 * revealZoomSlice() make the box and the scroll position follow it.
 */
#include "canvas/canvas_tools.h"

#include "canvas/canvas_page.h"
#include "canvas/canvas_rails.h"
#include "canvas/page_column.h"
#include "canvas/slide_away_dock.h"
#include "canvas/zoom_window.h"
#include "platform/clock.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quirn {

namespace {
constexpr QRgb kLassoColour = 0xFF2456C8;
constexpr QRgb kBarColour = 0xF01A1A20;
constexpr QRgb kDeleteColour = 0xFFD91919;
constexpr double kBoxPad = 4.0; // page units around a selected stroke's ink

// Asks for the focused widget of the whole application, so a text field outside the canvas counts
// as well. The casts give null for a null widget, so having no focus means false.
bool typingInTextField() {
    QWidget* w = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

// The selected indices that still name a stroke of the page.
std::vector<int> validSelection(const StrokeList& strokes, std::span<const int> selection) {
    // Keeps the order of the selection. For a page of five strokes, {1, 4, 7} becomes {1, 4}; a
    // null list counts as empty and leaves nothing.
    std::vector<int> out;
    const int n = strokes ? static_cast<int>(strokes->size()) : 0;
    for (int i : selection)
        if (i >= 0 && i < n) out.push_back(i);
    return out;
}
} // namespace

// --- the lasso ---------------------------------------------------------------------------------

LassoInput::LassoInput(PageColumn& column, CanvasInkModel& model, LassoState& lasso, std::function<void()> changed)
    : column_(column), model_(model), lasso_(lasso), changed_(std::move(changed)) {}

// Converts page units to the column's pixels. With the page's corner at (100, 50) and a scale of
// 2, the point (10, 20) lands on (120, 90).
QPointF LassoInput::toWidget(int page, QPointF p) const {
    return column_.pageRect(page).topLeft() + p * column_.unitScale();
}

namespace {
// The edges themselves still count as paper.
bool onPage(QPointF p) {
    return p.x() >= 0 && p.x() <= kPageWidth && p.y() >= 0 && p.y() <= kPageHeight;
}
} // namespace

// Starts a contact. contact_ remembers whether it began on the paper, and move() and release() do
// nothing without it, so a stroke that enters the page from outside cannot extend an older loop.
bool LassoInput::press(int page, QPointF point) {
    contact_ = onPage(point);
    if (!contact_) return true; // off the paper: this contact is ignored to its end
    lasso_.start(page, point, model_.strokes(page));
    column_.update();
    changed_();
    return true;
}

// Points beyond the paper are skipped without ending the contact, so a loop may leave the page and
// come back. Only a repaint follows here; the bar is brought up to date by press() and release().
void LassoInput::move(int page, QPointF point) {
    if (!contact_ || !onPage(point)) return;
    lasso_.update(page, point);
    column_.update();
}

// Ends the contact. An offset from end() means that a selection was dragged, and this is the point
// where the model changes; until then the drag lives in lasso_ alone.
void LassoInput::release(int page, QPointF point) {
    if (!contact_) return;
    contact_ = false;
    if (onPage(point)) lasso_.update(page, point);
    // The loop's own page is used from here on, rather than the page the pointer was released on.
    const int lassoPage = lasso_.page;
    const StrokeList before = model_.strokes(lassoPage);
    if (const auto offset = lasso_.end(before)) {
        // Only strokes that still exist move; they land at the end of the page's list.
        const std::vector<int> moving = validSelection(before, lasso_.selection);
        // Writes the trimmed list back before movedTo(), so the selection has as many entries as
        // strokes that really move.
        lasso_.selection = moving;
        if (!moving.empty()) {
            model_.moveStrokesAt(lassoPage, moving, offset->x(), offset->y());
            const StrokeList after = model_.strokes(lassoPage);
            // The length is read again after the move. With three strokes moved in a list of ten,
            // they are now numbers 7, 8 and 9, whatever their indices were before.
            lasso_.movedTo(after ? static_cast<int>(after->size()) : 0, *offset);
        }
    }
    column_.update();
    changed_();
}

// Takes back an unfinished contact. A drag only loses its offset, since the strokes were not yet
// moved in the model, and stays selected; a loop still open is thrown away; a closed loop remains.
void LassoInput::cancel() {
    contact_ = false;
    if (lasso_.dragging) {
        lasso_.dragging = false;
        lasso_.dragOffset = QPointF();
    } else if (!lasso_.closed) {
        lasso_.points.clear();
    }
    column_.update();
    changed_();
}

// Draws the loop and a box around each selected stroke, for the lasso's page alone. A single point
// without a selection draws nothing.
void LassoInput::paint(QPainter& p, int page, double scale) const {
    if (page != lasso_.page || (lasso_.points.size() < 2 && !lasso_.hasSelection())) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromRgba(kLassoColour);
    // The drag offset is in page units and so is added before scaling: (10, 10) with an offset of
    // (5, 0) at scale 2 is drawn at (30, 20). This is what makes the outline follow the pointer
    // during a drag.
    auto at = [&](QPointF q) { return (q + lasso_.dragOffset) * scale; };
    if (lasso_.points.size() >= 2) {
        QPainterPath loop;
        loop.moveTo(at(lasso_.points.front()));
        for (std::size_t i = 1; i < lasso_.points.size(); ++i) loop.lineTo(at(lasso_.points[i]));
        if (lasso_.closed) loop.closeSubpath();
        QColor fill = colour;
        fill.setAlphaF(0.06);
        p.fillPath(loop, fill);
        p.setPen(QPen(colour, 1.5, Qt::DashLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(loop);
    }
    const StrokeList strokes = model_.strokes(lasso_.page);
    QColor boxFill = colour;
    boxFill.setAlphaF(0.08);
    p.setPen(QPen(colour, 1.2, Qt::DashLine));
    p.setBrush(boxFill);
    // Checked again here because a repaint can come after strokes were removed and before
    // refresh() has trimmed the selection; a stale index would read past the list.
    for (int i : validSelection(strokes, lasso_.selection)) {
        const auto& b = (*strokes)[static_cast<std::size_t>(i)]->bounds();
        // A stroke without bounds has no area to frame.
        if (!b) continue;
        p.drawRoundedRect(QRectF(at(QPointF(b->left - kBoxPad, b->top - kBoxPad)),
                                 at(QPointF(b->right + kBoxPad, b->bottom + kBoxPad))),
                          4, 4);
    }
    p.restore();
}

// --- the selection bar ---------------------------------------------------------------------------

SelectionBar::SelectionBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("selectionBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 6, 10, 6);
    row->setSpacing(10);
    count_ = new QLabel(this);
    QFont f = count_->font();
    f.setPixelSize(13);
    count_->setFont(f);
    count_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179);"));
    auto button = [this, f](const QString& text, const QString& colour) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setFont(f);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        // The bar's buttons leave the keyboard with the canvas, so its keys go on working after a
        // copy.
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px 6px; }").arg(colour));
        return b;
    };
    copy_ = button(QStringLiteral("\u2398 Copy"), QStringLiteral("white"));
    copy_->setAccessibleName(QStringLiteral("Copy"));
    delete_ = button(QStringLiteral("\u2715 Delete"), QColor::fromRgba(kDeleteColour).name());
    delete_->setAccessibleName(QStringLiteral("Delete"));
    dismiss_ = button(QStringLiteral("\u2716"), QStringLiteral("rgba(255,255,255,138)"));
    dismiss_->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss_->setToolTip(QStringLiteral("Dismiss"));
    QFont big = f;
    big.setPixelSize(16);
    dismiss_->setFont(big);
    // This stretch and the one at the end keep the content in the middle of the wide strip;
    // paintEvent() then measures where it came to stand.
    row->addStretch(1);
    row->addWidget(count_);
    row->addWidget(copy_);
    row->addWidget(delete_);
    row->addWidget(dismiss_);
    row->addStretch(1);
    connect(copy_, &QToolButton::clicked, this, &SelectionBar::copyClicked);
    connect(delete_, &QToolButton::clicked, this, &SelectionBar::deleteClicked);
    connect(dismiss_, &QToolButton::clicked, this, &SelectionBar::dismissClicked);
}

void SelectionBar::setCount(int count) {
    count_->setText(QString::number(count) + QStringLiteral(" selected"));
    updateGeometry();
}

QString SelectionBar::countText() const {
    return count_->text();
}

QSize SelectionBar::sizeHint() const {
    // Raises the height to at least 48 and leaves the width as the layout wants it. The capsule's
    // own height is derived from this in paintEvent().
    return QWidget::sizeHint().expandedTo(QSize(0, 48));
}

void SelectionBar::paintEvent(QPaintEvent*) {
    // The capsule sits centred in the full-width strip the page gives the bar.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect content = layout() ? layout()->contentsRect() : rect();
    int left = width(), right = 0;
    // The first and last widget of the row mark the ends of the content, so a new widget placed
    // outside them would stand beyond the capsule.
    for (QWidget* w : {static_cast<QWidget*>(count_), static_cast<QWidget*>(dismiss_)}) {
        left = std::min(left, w->geometry().left());
        right = std::max(right, w->geometry().right());
    }
    if (left > right) left = content.left(), right = content.right();
    // Reaches 18 px to the left of the content and 12 to the right: content from 100 to 300 gives
    // a capsule from 82 to 312. At a height of 48 it covers 2 to 42, and its shadow, 4 px lower,
    // still fits.
    const QRectF capsule(left - 18, 2, right - left + 30, height() - 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x40 / 3));
    p.drawRoundedRect(capsule.translated(0, 4), 24, 24);
    p.setBrush(QColor::fromRgba(kBarColour));
    p.drawRoundedRect(capsule, 24, 24);
}

// --- the zoom locator box ------------------------------------------------------------------------

// Stands on the zoom strip's rectangle over the column; dragging it moves the strip (rule by rule
// down the page, between the margin and the right limit across).
namespace {
class StripLocator final : public QWidget {
public:
    StripLocator(PageColumn& column, ZoomWindow& zoom, std::function<void()> moved, std::function<void()> ended)
        : QWidget(&column), column_(column), zoom_(zoom), moved_(std::move(moved)), ended_(std::move(ended)) {
        setObjectName(QStringLiteral("zoomLocator"));
        setCursor(Qt::SizeAllCursor);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        hide();
    }
    // A set origin_ is the sign of a running drag; placeLocator() and revealZoomSlice() both ask
    // for it.
    bool dragging() const { return origin_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // An amber box over the strip's two rules, with a small move mark in its top right corner.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor::fromRgba(0x1AE8A33D));
        p.setPen(QPen(QColor::fromRgba(0xCCE8A33D), 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        const QPointF c(width() - 10, 10);
        p.setPen(QPen(QColor::fromRgba(0xCCE8A33D), 1.2, Qt::SolidLine, Qt::RoundCap));
        // Draws a cross of two arrows. For the horizontal arm the tip lies 5 px from the centre,
        // and its two barbs end 2 px further back and 2.5 px to either side.
        for (const QPointF d : {QPointF(5, 0), QPointF(0, 5)}) {
            p.drawLine(c - d, c + d);
            const QPointF side(d.y() * 0.5, d.x() * 0.5);
            for (double sign : {1.0, -1.0}) {
                const QPointF tip = c + d * sign;
                p.drawLine(tip, tip - d * sign * 0.4 + side);
                p.drawLine(tip, tip - d * sign * 0.4 - side);
            }
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        // The drag is measured from the slice at the press, not from the current one. The slice
        // moves in steps, so adding small movements to it would lose whatever does not reach the
        // next step; delta_ keeps them.
        origin_ = QPointF(zoom_.slice().x, zoom_.slice().y);
        delta_ = QPointF();
        // Global coordinates are needed because the box itself moves under the pointer, which
        // would shift local positions with every step.
        last_ = e->globalPosition();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const double s = column_.unitScale();
        // Without a press there is nothing to move, and the scale is a divisor in the next line.
        if (!origin_ || s <= 0) return;
        // Pointer pixels become page units: at a scale of 2, three moves of 6 px add up to 9
        // units.
        delta_ += (e->globalPosition() - last_) / s;
        last_ = e->globalPosition();
        zoom_.setSlice(ZoomSlice::movedTo(*origin_ + delta_, QSizeF(zoom_.size())));
        moved_();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (!origin_) return;
        // Cleared before ended_(), because that callback calls revealZoomSlice(), which returns at
        // once while dragging() is true.
        origin_.reset();
        ended_();
    }

private:
    PageColumn& column_;
    ZoomWindow& zoom_;
    std::function<void()> moved_;
    std::function<void()> ended_;
    std::optional<QPointF> origin_;
    QPointF delta_;
    QPointF last_;
};
} // namespace

// --- the tools -----------------------------------------------------------------------------------

CanvasTools::CanvasTools(CanvasPage& page, CanvasInkModel& model) : QObject(&page), page_(page), model_(model) {
    PageColumn& column = page_.column();
    column_ = &column;
    input_ = std::make_unique<LassoInput>(column, model_, lasso_, [this] { selectionChanged(); });
    column.setSelectInput(input_.get());
    column.setForegroundPainter([this](QPainter& painter, int p, double scale) { input_->paint(painter, p, scale); });
    // A tap that writes nothing puts the zoom window's strip there.
    column.setPanTapListener([this](int p, QPointF unit) { placeZoomStripAt(p, unit); });
    // The column's keys and focus changes anywhere in the page pass here (see eventFilter); one
    // application-wide filter, so that no event is seen twice.
    qApp->installEventFilter(this);

    bar_ = new SelectionBar();
    connect(bar_, &SelectionBar::copyClicked, this, &CanvasTools::copySelected);
    connect(bar_, &SelectionBar::deleteClicked, this, &CanvasTools::deleteSelected);
    connect(bar_, &SelectionBar::dismissClicked, this, &CanvasTools::clearSelection);
    page_.setSelectionBar(bar_);

    rails_ = new CanvasSideRails(model_);
    rails_->goToPage = [this](int p) { page_.column().scrollToPage(p); };
    rails_->openFlag = [this](const FlagOpen& open) {
        switch (open.kind) {
        case FlagOpen::Kind::openUrl:
            QDesktopServices::openUrl(open.url);
            break;
        case FlagOpen::Kind::goToPage:
            page_.column().scrollToPage(open.page);
            break;
        case FlagOpen::Kind::bookNotice:
            page_.column().flash(QString::fromUtf8(kBookFlagNotice), kBookFlagNoticeMs);
            break;
        case FlagOpen::Kind::openChat:
            if (openTutorPanel) openTutorPanel();
            break;
        case FlagOpen::Kind::nothing:
            break;
        }
    };
    page_.setSideRails(rails_);

    page_.setKeyHandler([this](QKeyEvent& e) { return handleKey(e); });
    page_.setCycleToolAction([this] { setToolByShortcut(nextTool(model_.brush().tool)); });

    zoom_ = new ZoomWindow(model_);
    zoom_->setSmoother(page_.column().smoother());
    zoom_->onClose = [this] { page_.setZoomOpen(false); };
    zoom_->onSnapHint = [this](const SnapHint& hint) { page_.column().showSnapHint(hint); };
    zoom_->onReveal = [this] { revealZoomSlice(); };
    zoom_->onSliceChanged = [this](const ZoomSlice&) {
        placeLocator();
        page_.column().update();
        revealZoomSlice();
    };
    zoom_->onTurnPage = [this] {
        // Page numbers start at 0. On page 2 of three, next is 3, which equals the count, so a
        // page has to be added first.
        const int next = zoom_->drawingPage() + 1;
        if (next < model_.pageCount()) {
            turnZoomPage(next);
        } else {
            // Set before addPage(), so a refresh() that runs during that call already knows whom
            // the new page is for.
            turnPending_ = true;
            model_.addPage();
        }
    };
    page_.setZoomWindow(zoom_);
    locator_ = new StripLocator(
        column, *zoom_,
        [this] {
            placeLocator();
            page_.column().update();
        },
        [this] { revealZoomSlice(); });
    // Scrolling and zooming move the page under the box, so its place is worked out anew each time
    // the view changes.
    connect(&column, &PageColumn::viewChanged, this, &CanvasTools::placeLocator);
    connect(&page_, &CanvasPage::zoomOpenChanged, this, [this](bool open) {
        if (open) openZoom();
        placeLocator();
        page_.column().update();
    });

    // Only a small touch screen slides the tools away; elsewhere the toolkit stays as it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && isSmallTouchScreen(screen->size()))
        page_.setToolDock(new SlideAwayDock(&page_.toolkit(), true));

    // Taking the current page first keeps the refresh() below from seeing a page change where
    // there was none.
    shownPage_ = model_.currentPage();
    refresh();
}

// The column holds a raw pointer to input_ and a painter that captures this object, so both are
// taken back while the column is still alive.
CanvasTools::~CanvasTools() {
    // The column goes first when the page is torn down.
    if (column_) {
        column_->setSelectInput(nullptr);
        column_->setForegroundPainter(nullptr);
    }
}

namespace {
// Widgets that take typing keep the keyboard; every other control of the page hands it back.
bool takesTyping(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || w->inherits("QAbstractSpinBox") ||
           (w->inherits("QComboBox") && w->property("editable").toBool());
}
} // namespace

bool CanvasTools::eventFilter(QObject* watched, QEvent* event) {
    // A click on a button, rail or panel of the page gives it the focus, and a list or scroll area
    // then eats the tool letters and page keys: the keyboard goes back to the pages once the
    // click is done, so the canvas keys work wherever the student clicked.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
        // The filter sees the whole application, so the target is narrowed to widgets inside this
        // page, other than the column itself, that take no typing. It is only remembered here, as
        // the mouse button is still down.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != &page_.column() && page_.isAncestorOf(w) && !takesTyping(w)) focusToReturn_ = w;
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease && focusToReturn_) {
        // After the release has done its work (a button's click, a list's drop).
        QMetaObject::invokeMethod(
            this,
            [this] {
                QWidget* w = focusToReturn_;
                // Emptied on the first run. The release can pass the filter more than once, for
                // the window and for the widget, and a second queued call then finds nothing to
                // do.
                focusToReturn_ = nullptr;
                // If the click has moved the focus elsewhere in the meantime, for instance into a
                // dialog, it stays there.
                if (w && w->hasFocus() && page_.column().isVisible()) page_.column().setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
        return false;
    }
    // Tab would move the focus away before the page's key handler saw it.
    if (watched == &page_.column() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab && handleKey(static_cast<QKeyEvent&>(*event)))
        return true;
    return QObject::eventFilter(watched, event);
}

// Brings the tools in line with the model: follows page changes, drops or trims the selection and
// refreshes the rails. It compares with shownPage_ and shownCount_ from the last run, so repeated
// calls without a change scroll nowhere.
void CanvasTools::refresh() {
    // Only a change to the loop or the selection repaints the column from here.
    const LassoState before = lasso_;
    // dragOffset is left out of the comparison: move() repaints during a drag on its own.
    const auto sameLasso = [&before](const LassoState& now) {
        return now.page == before.page && now.points == before.points && now.closed == before.closed &&
               now.selection == before.selection && now.dragging == before.dragging;
    };
    const BrushTool tool = model_.brush().tool;
    // A selection is dropped when another tool is taken or the student moved to another page.
    const int current = model_.currentPage();
    // A page added, duplicated or deleted from the rails makes another page current: the column
    // goes there.
    // (The count changes first; the new page becomes current when its load returns.)
    const int count = model_.pageCount();
    if (shownCount_ >= 0 && count > shownCount_ && turnPending_) {
        // The page the zoom window asked for exists now.
        turnPending_ = false;
        followCurrent_ = false;
        // Storing the count here keeps the next test from seeing a difference, which would turn
        // followCurrent_ on again and scroll a second time.
        shownCount_ = count;
        turnZoomPage(count - 1);
    }
    // The flag outlives this call. When the count has changed but the current page has not, it
    // stays set until a later refresh() sees the new current page.
    if (shownCount_ >= 0 && count != shownCount_) followCurrent_ = true;
    shownCount_ = count;
    if (followCurrent_ && current != shownPage_ && current >= 0 && current < count) {
        followCurrent_ = false;
        PageColumn& column = page_.column();
        const int visible = PageColumn::visiblePageAt(count, column.pageHeight() + column.pageGap(),
                                                      column.translationY(), column.height(), column.zoom());
        // No scroll when the page is already the visible one, so the student's position on it is
        // kept.
        if (visible != current) column.scrollToPage(current);
    }
    if (current != shownPage_) {
        shownPage_ = current;
        // The selection belongs to one page's list, and its indices would mean other strokes
        // elsewhere.
        if (lasso_.page >= 0) lasso_.clear();
    }
    if (tool != BrushTool::select && (lasso_.hasSelection() || !lasso_.points.empty())) lasso_.clear();
    // Indices an undo or erase elsewhere took away are not shown.
    if (lasso_.hasSelection()) {
        lasso_.selection = validSelection(model_.strokes(lasso_.page), lasso_.selection);
        // With no stroke left the loop goes too, except during a drag, which release() or cancel()
        // has to finish.
        if (!lasso_.hasSelection() && !lasso_.dragging) lasso_.clear();
    }
    rails_->refresh();
    if (!sameLasso(lasso_)) selectionChanged();
}

// Passes the state of lasso_ on to the bar, the page and the column. Code that changes the
// selection calls this afterwards; it does not alter lasso_ itself.
void CanvasTools::selectionChanged() {
    const bool active = lasso_.hasSelection();
    bar_->setCount(static_cast<int>(lasso_.selection.size()));
    page_.setSelectionActive(active);
    page_.column().update();
}

// Translates a key press into a command and carries it out. The result tells the caller whether
// the key was used; false lets it go on to others.
bool CanvasTools::handleKey(const QKeyEvent& event) {
    if (event.type() != QEvent::KeyPress) return false;
    CanvasKeyInput in;
    in.key = event.key();
    in.modifiers = event.modifiers();
    in.autoRepeat = event.isAutoRepeat();
    // Passed along so that letters typed into a text field can be told from tool shortcuts.
    in.typingInTextField = typingInTextField();
    const CanvasKeyCommand cmd = canvasKeyCommand(in, model_.brush().tool);
    const int page = model_.currentPage();
    switch (cmd.kind) {
    case CanvasKeyCommand::Kind::ignored:
        return false;
    case CanvasKeyCommand::Kind::undo:
        model_.undo();
        break;
    case CanvasKeyCommand::Kind::redo:
        model_.redo();
        break;
    case CanvasKeyCommand::Kind::setTool:
        setToolByShortcut(cmd.tool);
        break;
    case CanvasKeyCommand::Kind::nextPage:
        // On the last page nothing scrolls, yet the key still counts as handled; the first page
        // behaves alike for the previous one.
        if (page + 1 < model_.pageCount()) page_.column().scrollToPage(page + 1);
        break;
    case CanvasKeyCommand::Kind::previousPage:
        if (page > 0) page_.column().scrollToPage(page - 1);
        break;
    }
    return true;
}

void CanvasTools::setToolByShortcut(BrushTool tool) {
    const auto change = toolShortcutChange(model_.brush(), tool);
    // No change to make means no message and no refresh either.
    if (!change) return;
    model_.setBrush(change->brush);
    if (change->clearSelection) clearSelection();
    page_.column().flash(QString::fromUtf8(change->flash));
    page_.refresh();
    refresh();
}

bool CanvasTools::handleEscape() {
    CanvasOverlays overlays = otherOverlays ? otherOverlays() : CanvasOverlays{};
    // The selection is known here, so this field is set from lasso_ whatever the host's answer
    // says.
    overlays.hasSelection = lasso_.hasSelection();
    const CanvasEscapeAction action = canvasEscapeAction(overlays);
    switch (action) {
    case CanvasEscapeAction::none:
        // Nothing of the page's own is open: Escape folds the toolkit's ribbon back to its pill.
        if (page_.toolkit().expanded()) {
            page_.toolkit().setExpanded(false);
            return true;
        }
        return false;
    case CanvasEscapeAction::clearSelection:
        clearSelection();
        return true;
    default:
        if (escapeOther) escapeOther(action);
        return true;
    }
}

void CanvasTools::copySelected() {
    const int page = lasso_.page;
    const StrokeList strokes = model_.strokes(page);
    if (page < 0 || !strokes) return;
    std::vector<StrokePtr> copies = copiesOfSelection(strokes, lasso_.selection);
    // Checked before anything is changed, so a selection without copies leaves both the model and
    // the lasso as they were.
    if (copies.empty()) return;
    // The selection names the copies before they are appended.
    lasso_.copiedTo(static_cast<int>(strokes->size()), static_cast<int>(copies.size()));
    // The copies are moved away here, so their number had to be read earlier. Three copies on a
    // page of ten strokes become 10, 11 and 12, which is why the old length was given as the
    // start.
    model_.addStrokes(page, std::move(copies));
    selectionChanged();
}

// Page and indices are read first because clearSelection() empties them. Clearing comes before the
// removal, so no refresh in between finds a selection of strokes that are gone.
void CanvasTools::deleteSelected() {
    const int page = lasso_.page;
    const std::vector<int> indices = validSelection(model_.strokes(page), lasso_.selection);
    clearSelection();
    if (page >= 0 && !indices.empty()) model_.removeStrokesAt(page, indices);
}

void CanvasTools::clearSelection() {
    lasso_.clear();
    selectionChanged();
}

void CanvasTools::openZoom() {
    // The strip starts on the rule after the current page's last written line.
    const int page = model_.currentPage();
    zoom_->setDrawingPage(page);
    zoom_->setSlice(ZoomSlice::openingFor(model_.strokes(page)));
    placeLocator();
    // The panel is placed by the page after this; reveal once it stands.
    QMetaObject::invokeMethod(
        this, [this] { revealZoomSlice(); }, Qt::QueuedConnection);
}

// Moves the zoom window to another page, with the strip at the left margin and the very top, and
// scrolls the column after it. The page must exist, so a new one comes here by way of refresh().
void CanvasTools::turnZoomPage(int next) {
    zoom_->setDrawingPage(next);
    zoom_->setSlice(ZoomSlice{kMarginX, 0, 2});
    placeLocator();
    page_.column().scrollToPage(next);
    page_.column().flash(QStringLiteral("Next page"));
    // Queued, so the strip is measured after the work in progress has finished.
    QMetaObject::invokeMethod(
        this, [this] { revealZoomSlice(); }, Qt::QueuedConnection);
}

// Puts the locator box on the strip's rectangle, and calls itself by timer while the box glides to
// a new place. A tick finds the slice unchanged, so it starts no new glide and only moves the box
// further along the current one.
void CanvasTools::placeLocator() {
    if (!locator_) return;
    PageColumn& column = page_.column();
    if (!page_.zoomOpen() || column.pageHeight() <= 0) {
        locator_->hide();
        // Forgetting the last slice makes the box appear in place at the next opening, instead of
        // gliding in from where it once stood.
        locatorSlice_.reset();
        locatorFrom_.reset();
        locatorTick_.reset();
        return;
    }
    const QSizeF panel(zoom_->size());
    const ZoomSlice slice = zoom_->slice();
    const int page = zoom_->drawingPage();
    const InkRect target = slice.rectFor(panel);
    const qint64 now = Clock::instance().monotonicMs();
    auto shownNow = [&]() -> InkRect {
        if (!locatorFrom_) return target;
        const double t = std::clamp(double(now - locatorStart_) / ZoomWindow::kGlideMs, 0.0, 1.0);
        // Eases out: quick at first, slow at the end. Half way through the time k is 1 - 0.125 =
        // 0.875, so a left edge going from 100 to 200 already stands at 187.5.
        const double k = 1 - std::pow(1 - t, 3);
        const InkRect& a = *locatorFrom_;
        return InkRect{a.left + (target.left - a.left) * k, a.top + (target.top - a.top) * k,
                       a.right + (target.right - a.right) * k, a.bottom + (target.bottom - a.bottom) * k};
    };
    // Without a remembered slice nothing has moved, so the first placement is immediate.
    const bool moved = locatorSlice_ && (locatorSlice_->x != slice.x || locatorSlice_->y != slice.y);
    if (static_cast<StripLocator*>(locator_)->dragging() || page != locatorPage_) {
        // A drag moves the box with the pointer; another page shows it there at once.
        locatorFrom_.reset();
        locatorTick_.reset();
    } else if (moved) {
        // Glide from where the box is now (a glide under way goes on from its place).
        const InkRect from = locatorFrom_ ? shownNow() : locatorSlice_->rectFor(panel);
        // Set only after the starting rectangle is worked out, since shownNow() reads locatorFrom_
        // and locatorStart_ as they were for the glide before.
        locatorFrom_ = from;
        locatorStart_ = now;
        locatorTick_ = Clock::instance().every(16, [this] { placeLocator(); });
    }
    locatorSlice_ = slice;
    locatorPage_ = page;
    const InkRect r = shownNow();
    // By now r is the target itself, so ending the glide here causes no jump; it only stops the
    // timer.
    if (locatorFrom_ && now - locatorStart_ >= ZoomWindow::kGlideMs) {
        locatorFrom_.reset();
        locatorTick_.reset();
    }
    const QPointF tl = input_->toWidget(page, QPointF(r.left, r.top));
    const QPointF br = input_->toWidget(page, QPointF(r.right, r.bottom));
    // Rounds outwards to whole pixels, so the box covers the strip completely.
    const QRect box = QRectF(tl, br).toAlignedRect();
    // Scrolled out of view, the box is merely hidden. The glide and the remembered slice are kept,
    // unlike when the zoom window closes.
    if (box.isEmpty() || box.bottom() < 0 || box.top() > column.height()) {
        locator_->hide();
        return;
    }
    locator_->setGeometry(box);
    locator_->show();
    locator_->raise();
}

// Handles a tap on the paper; with the zoom window closed it has no effect. The page is switched
// before the slice is set, so the locator finds both together.
void CanvasTools::placeZoomStripAt(int page, QPointF unit) {
    if (!page_.zoomOpen() || !zoom_) return;
    if (page != zoom_->drawingPage()) zoom_->setDrawingPage(page);
    zoom_->setSlice(ZoomSlice::focusedOn(unit, QSizeF(zoom_->size())));
    placeLocator();
    revealZoomSlice();
}

void CanvasTools::revealZoomSlice() {
    PageColumn& column = page_.column();
    // Scrolling during a drag would pull the page away under the pointer; the box's release calls
    // this again.
    if (locator_ && static_cast<StripLocator*>(locator_)->dragging()) return;
    // The panel's top edge is needed below, so an unplaced or hidden panel gives nothing to
    // measure against.
    if (!page_.zoomOpen() || column.pageHeight() <= 0 || column.unitScale() <= 0 || !zoom_->isVisible()) return;
    // Everything in the column's own coordinates, the panel's top edge included.
    const double top = column.pageRect(zoom_->drawingPage()).top();
    // With the page's top at 100, a slice at y = 50 and a scale of 2, the strip starts at 200.
    const double stripTop = top + zoom_->slice().y * column.unitScale();
    const double stripBottom = stripTop + ZoomSlice::kHeight * column.unitScale();
    // The panel's geometry is in the page widget's coordinates, so it has to be mapped before it
    // can be compared with the strip.
    const double panelTop = column.mapFrom(&page_, zoom_->geometry().topLeft()).y();
    const double shift = zoomRevealShift(stripTop, stripBottom, panelTop);
    // A shift of 0 leaves the view alone. The sign is turned because the two functions count in
    // opposite directions.
    if (shift != 0) column.scrollContentBy(-shift);
}

// The result belongs to the page, which is its QObject parent; the caller must not delete it while
// the page still uses it.
CanvasTools* attachCanvasTools(CanvasPage& page, CanvasInkModel& model) {
    return new CanvasTools(page, model);
}

} // namespace quirn
