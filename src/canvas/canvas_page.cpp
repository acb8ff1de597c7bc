#include "canvas/canvas_page.h"

#include "canvas/canvas_toolkit.h"
#include "canvas/recognition_debug_painter.h"
#include "theme/quirn_theme.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <limits>

namespace quirn {

namespace {

// The save indicator's colours on light and dark palettes.
constexpr int kCaptionRoom = 150;
constexpr QRgb kSavingColour = 0xFFC67F14;
constexpr QRgb kSavedColour = 0xFF2E7D77;
constexpr QRgb kFailedColour = 0xFFC62828;
constexpr QRgb kSavingColourDark = 0xFFF0B35A;
constexpr QRgb kSavedColourDark = 0xFF7FCFC6;
constexpr QRgb kFailedColourDark = 0xFFFF8A80;

void adopt(QWidget* page, QWidget*& slot, QWidget* widget) {
    if (slot == widget) return;
    if (slot != nullptr) slot->deleteLater();
    slot = widget;
    if (widget != nullptr) {
        widget->setParent(page);
        widget->show();
    }
}

} // namespace

CanvasPage::CanvasPage(CanvasInkModel& model, StrokeSmoother smooth, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("canvasPage"));
    column_ = new PageColumn(model_, std::move(smooth), this);
    // A click on a part of the page that takes no keyboard (a toolkit button, the title strip)
    // leaves the keyboard with the pages, where the tool letters and page keys are read, rather
    // than handing it on to a window above the page.
    setFocusPolicy(Qt::ClickFocus);
    setFocusProxy(column_);
    // The tutor's marks stand on the words they mark at every zoom: they are strokes in page units,
    // painted at the page's scale. While the eraser is dragged over the page they step aside.
    column_->setForegroundLayer(PageColumn::ForegroundLayer::marks, [this](QPainter& p, int page, double scale) {
        if (column_->liveErasing(page)) return;
        const StrokeList marks = model_.tutorMarkStrokes(page);
        if (marks && !marks->empty()) PagePainter::paintStrokes(p, *marks, scale);
    });
    column_->setForegroundLayer(PageColumn::ForegroundLayer::recognition, [this](QPainter& p, int page, double scale) {
        const auto overlay = model_.recognitionOverlay(page);
        if (!overlay) return;
        RecognitionDebugPainter(overlay->rows, scale, overlay->modelLabel)
            .paint(p, QSizeF(kPageWidth * scale, kPageHeight * scale));
    });

    // Title strip.
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("canvasTitleStrip"));
    auto* stripRow = new QHBoxLayout(strip_);
    // Room at the right for the window's caption buttons.
    stripRow->setContentsMargins(16, 8, kCaptionRoom, 8);
    stripRow->setSpacing(0);
    // The title button: book glyph, the name (cut with an ellipsis) and a chevron; all of it takes the tap.
    titleButton_ = new QWidget(strip_);
    titleButton_->setObjectName(QStringLiteral("canvasTitle"));
    titleButton_->setCursor(Qt::PointingHandCursor);
    titleButton_->installEventFilter(this);
    auto* titleRow = new QHBoxLayout(titleButton_);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    book_ = new QLabel(QStringLiteral("\u2261"), titleButton_);
    title_ = new QLabel(titleButton_);
    QFont tf = title_->font();
    tf.setPixelSize(15);
    tf.setWeight(QFont::DemiBold);
    title_->setFont(tf);
    book_->setFont(tf);
    title_->setMinimumWidth(40);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    chevron_ = new QLabel(QStringLiteral("\u25BE"), titleButton_);
    titleRow->addWidget(book_);
    titleRow->addWidget(title_);
    titleRow->addWidget(chevron_);
    save_ = new QLabel(strip_);
    saveGlyph_ = new QLabel(strip_);
    QFont sf = save_->font();
    sf.setPixelSize(12);
    sf.setWeight(QFont::DemiBold);
    save_->setFont(sf);
    QFont gf = sf;
    gf.setPixelSize(15);
    saveGlyph_->setFont(gf);
    stripRow->addWidget(titleButton_);
    stripRow->addStretch(1);
    stripRow->addSpacing(12);
    stripRow->addWidget(saveGlyph_);
    stripRow->addSpacing(5);
    stripRow->addWidget(save_);

    // Toolkit, floating in its corner until a dock takes it.
    toolkit_ = new CanvasToolkit(this);
    CanvasToolkit::Actions actions;
    actions.onBrush = [this](const BrushConfig& brush) {
        model_.setBrush(brush);
        refresh();
    };
    actions.onUndo = [this] { model_.undo(); };
    actions.onRedo = [this] { model_.redo(); };
    actions.onToggleTouchDraw = [this] {
        model_.setDrawWithTouch(!model_.drawWithTouch());
        refresh();
    };
    actions.onToggleZoom = [this] { setZoomOpen(!zoomOpen_); };
    actions.onCycleTool = [this] {
        model_.setBrush(model_.brush().copyWith(CanvasToolkit::nextTool(model_.brush().tool)));
        refresh();
    };
    extraActions_ = std::move(actions);
    installActions();
    connect(toolkit_, &CanvasToolkit::expandedChanged, this, [this] { place(); });

    refresh();
}

QToolButton* CanvasPage::toolButton(BrushTool tool) const {
    return toolkit_->toolButton(tool);
}

QToolButton* CanvasPage::touchToggle() const {
    return toolkit_->touchButton();
}

QString CanvasPage::saveText() const {
    switch (model_.saveState()) {
    case SaveState::saving:
        return QStringLiteral("Saving…");
    case SaveState::failed:
        return QStringLiteral("Couldn't save");
    case SaveState::idle:
    case SaveState::saved:
        break;
    }
    return QStringLiteral("Saved");
}

// --- hooks ---------------------------------------------------------------------------------------

void CanvasPage::setSideRails(QWidget* rails) {
    adopt(this, rails_, rails);
    place();
}

void CanvasPage::setTutorPanel(QWidget* panel) {
    adopt(this, tutorPanel_, panel);
    place();
}

void CanvasPage::setTutorColumn(QWidget* column) {
    adopt(this, tutorColumn_, column);
    place();
}

void CanvasPage::setTutorOverlay(QWidget* overlay) {
    adopt(this, tutorOverlay_, overlay);
    place();
}

void CanvasPage::setToolDock(QWidget* dock) {
    adopt(this, dock_, dock);
    place();
}

void CanvasPage::setSelectionBar(QWidget* bar) {
    adopt(this, selectionBar_, bar);
    // The bar is as wide as its text: a new count re-places it.
    if (bar != nullptr) bar->installEventFilter(this);
    place();
}

void CanvasPage::setSelectionActive(bool active) {
    if (active == selectionActive_) return;
    selectionActive_ = active;
    place();
}

void CanvasPage::setZoomWindow(QWidget* window) {
    adopt(this, zoomWindow_, window);
    place();
}

void CanvasPage::setZoomOpen(bool open) {
    if (open == zoomOpen_) return;
    zoomOpen_ = open;
    refresh();
    place();
    emit zoomOpenChanged(open);
}

void CanvasPage::setStatusBar(QWidget* bar) {
    adopt(this, statusBar_, bar);
    place();
}

void CanvasPage::setStatusBarShown(bool shown) {
    if (shown == statusBarShown_) {
        // Its content may have changed its height.
        if (shown) placeStatusBar();
        return;
    }
    statusBarShown_ = shown;
    place();
}

void CanvasPage::placeStatusBar() {
    if (statusBar_ == nullptr) return;
    const int w = width();
    const int bw = std::max(0, std::min({640, w - 48, std::max(360, statusBar_->sizeHint().width())}));
    const int hfw = statusBar_->heightForWidth(bw);
    statusBar_->setGeometry((w - bw) / 2, kTitleStripHeight + 8, bw, hfw > 0 ? hfw : statusBar_->sizeHint().height());
}

void CanvasPage::setCovered(bool covered) {
    if (covered == covered_) return;
    covered_ = covered;
    syncVisibility();
}

void CanvasPage::setDeskAction(std::function<void()> action) {
    extraActions_.onDesk = std::move(action);
    installActions();
}
void CanvasPage::setPreferencesAction(std::function<void()> action) {
    extraActions_.onPreferences = std::move(action);
    installActions();
}
void CanvasPage::setTutorAction(std::function<void()> action) {
    extraActions_.onTutor = std::move(action);
    installActions();
}
void CanvasPage::setCycleToolAction(std::function<void()> action) {
    extraActions_.onCycleTool = std::move(action);
    installActions();
}

void CanvasPage::setScanAction(std::function<void()> action) {
    extraActions_.onScan = std::move(action);
    installActions();
}

void CanvasPage::installActions() {
    toolkit_->setActions(extraActions_);
}

QRect CanvasPage::toolDockRect() const {
    QWidget* w = dock_ != nullptr ? dock_ : toolkit_;
    const QSize s = w->sizeHint().expandedTo(w->minimumSizeHint()).boundedTo(size());
    const double panelHeight = tutorPanel_ != nullptr ? tutorPanel_->sizeHint().height() : 0;
    const int offset = static_cast<int>(toolDockOffset(docks_, panelHeight));
    const int x = docks_.toolsOnLeft ? kDockEdge : width() - boardInset_ - kDockEdge - s.width();
    const int bottom = height() - offset - (zoomOpen_ && zoomWindow_ != nullptr && !covered_ ? kZoomWindowHeight : 0);
    return QRect(QPoint(std::max(0, x), std::max(kTitleStripHeight, bottom - s.height())), s);
}

void CanvasPage::place() {
    const int full = width(), h = height();
    // With the board beside the page, the page and the dock make room for it. The title strip keeps
    // the full width above the board, so its name, save indicator and the shell's switch keep their
    // places.
    const int w = std::max(0, full - boardInset_);
    const bool panelOpen = tutorPanel_ != nullptr;
    const QSize panelSize = panelOpen ? tutorPanel_->sizeHint() : QSize();
    QWidget* dockWidget = dock_ != nullptr ? dock_ : toolkit_;
    docks_ = DockLayout::resolve(panelOpen, boardInset_ > 0, boardInset_ > 0, std::max(0, w),
                                 panelOpen ? panelSize.width() : 0,
                                 dockWidget->sizeHint().expandedTo(dockWidget->minimumSizeHint()).width());
    column_->setGeometry(0, kTitleStripHeight, w, std::max(0, h - kTitleStripHeight));
    strip_->setGeometry(0, 0, full, kTitleStripHeight);
    if (whiteboard_ != nullptr)
        whiteboard_->setGeometry(0, kTitleStripHeight, full, std::max(0, h - kTitleStripHeight));
    elideTitle();
    toolkit_->setWindowWidth(w);
    if (zoomWindow_ != nullptr) zoomWindow_->setGeometry(0, h - kZoomWindowHeight, w, kZoomWindowHeight);
    if (selectionBar_ != nullptr) {
        // Below the title strip, centred at its own width: over the strip it hid the notebook's
        // name and ran into the mode switch and the caption buttons the shell lays over the strip,
        // and at full width it kept the pen from the page under its empty ends.
        const QSize hint = selectionBar_->sizeHint();
        const int bh = std::max(40, hint.height());
        const int bw = hint.width() > 0 ? std::min(w, hint.width()) : w;
        selectionBar_->setGeometry((w - bw) / 2, kTitleStripHeight + 8, bw, bh);
    }
    placeStatusBar();
    const QRect dock = toolDockRect();
    // A notice at the bottom of the window stands beside (or above) the tools and the zoom window
    // rather than over them: the notebook's notice bar reads this property.
    for (QWidget* w : {static_cast<QWidget*>(toolkit_), dock_, zoomWindow_})
        if (w != nullptr) w->setProperty("quirnNoticeKeepsClear", true);
    if (dock_ != nullptr)
        dock_->setGeometry(dock);
    else
        toolkit_->setGeometry(dock);
    if (rails_ != nullptr) {
        const QSize s = rails_->sizeHint();
        const int top = kTitleStripHeight + 8;
        const int maxH = std::max(0, (docks_.toolsOnLeft ? dock.top() - 8 : h - 8) - top);
        rails_->setGeometry(8, top, std::max(0, s.width()), std::min(std::max(0, s.height()), maxH));
    }
    int tutorTop = h;
    if (tutorPanel_ != nullptr) {
        const int x = docks_.tutorOnLeft ? 22 : w - 22 - panelSize.width();
        tutorPanel_->setGeometry(x, h - 22 - panelSize.height(), panelSize.width(), panelSize.height());
        tutorTop = tutorPanel_->y();
    }
    if (tutorColumn_ != nullptr) {
        const int cw = static_cast<int>(tutorColumnWidth(0, w));
        const int ch = std::min(tutorColumn_->sizeHint().height(), std::max(0, tutorTop - 12 - kTitleStripHeight));
        const int x = docks_.tutorOnLeft ? 24 : w - 24 - cw;
        const int bottom = tutorPanel_ != nullptr ? tutorTop - 12 : dock.top() - 12;
        tutorColumn_->setGeometry(x, std::max(kTitleStripHeight, bottom - ch), cw, ch);
    }
    if (tutorOverlay_ != nullptr) tutorOverlay_->setGeometry(rect());
    syncVisibility();
}

void CanvasPage::setWhiteboard(QWidget* board) {
    if (whiteboard_ == board) return;
    delete whiteboard_;
    whiteboard_ = board;
    if (whiteboard_ != nullptr) whiteboard_->setParent(this);
    place();
}

void CanvasPage::setWhiteboardShown(bool shown) {
    if (whiteboardShown_ == shown) return;
    whiteboardShown_ = shown;
    syncVisibility();
}

void CanvasPage::setBoardInset(int inset) {
    inset = std::max(0, inset);
    if (boardInset_ == inset) return;
    boardInset_ = inset;
    place();
}

void CanvasPage::syncVisibility() {
    if (whiteboard_ != nullptr) {
        whiteboard_->setVisible(whiteboardShown_ && !covered_);
        whiteboard_->raise(); // over the page; the chrome is raised above it below
    }
    strip_->setVisible(!covered_);
    strip_->raise();
    if (rails_ != nullptr) rails_->setVisible(!covered_ && !selectionActive_);
    if (selectionBar_ != nullptr) selectionBar_->setVisible(selectionActive_);
    if (zoomWindow_ != nullptr) zoomWindow_->setVisible(zoomOpen_ && !covered_);
    if (statusBar_ != nullptr) statusBar_->setVisible(statusBarShown_ && !covered_);
    if (dock_ != nullptr) {
        dock_->setVisible(!covered_);
        dock_->raise();
    } else {
        toolkit_->setVisible(!covered_);
        toolkit_->raise();
    }
    if (rails_ != nullptr) rails_->raise();
    if (zoomWindow_ != nullptr) zoomWindow_->raise();
    if (selectionBar_ != nullptr) selectionBar_->raise();
    if (statusBar_ != nullptr) statusBar_->raise();
    for (QWidget* w : {tutorColumn_, tutorPanel_}) {
        if (w == nullptr) continue;
        w->setVisible(!covered_);
        w->raise();
    }
    // The overlay shows itself while the countdown runs; the page only keeps it on top.
    if (tutorOverlay_ != nullptr) {
        if (covered_) tutorOverlay_->hide();
        tutorOverlay_->raise();
    }
}

void CanvasPage::resizeEvent(QResizeEvent*) {
    place();
}

void CanvasPage::keyPressEvent(QKeyEvent* event) {
    if (keyHandler_ && keyHandler_(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CanvasPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange) followTheme();
    QWidget::changeEvent(event);
}

void CanvasPage::showEvent(QShowEvent* event) {
    followTheme();
    QWidget::showEvent(event);
}

void CanvasPage::followTheme() {
    // The nearest theme's palette colours the strip and the toolkit, now and on every change.
    QuirnTheme* theme = QuirnTheme::nearest(this);
    if (theme != theme_) {
        if (themeConnection_) disconnect(themeConnection_);
        theme_ = theme;
        if (theme_ != nullptr)
            themeConnection_ = connect(theme_, &QuirnTheme::paletteChanged, this, [this] {
                shown_.reset();
                refresh();
            });
    }
    shown_.reset();
    refresh();
}

void CanvasPage::elideTitle() {
    // The name gives way first: cut with an ellipsis to the room the save indicator leaves.
    const int indicator = saveGlyph_->sizeHint().width() + 5 + save_->sizeHint().width() + 12;
    const int around = book_->sizeHint().width() + chevron_->sizeHint().width() + 16 + 16 + kCaptionRoom;
    const int room = std::max(40, width() - indicator - around);
    const QString shown = title_->fontMetrics().elidedText(fullTitle_, Qt::ElideRight, room);
    title_->setText(shown);
    title_->setMaximumWidth(room);
    title_->setMinimumWidth(std::min(room, title_->fontMetrics().horizontalAdvance(shown) + 2));
    title_->updateGeometry();
    titleButton_->layout()->invalidate();
    titleButton_->updateGeometry();
    strip_->layout()->invalidate();
    strip_->layout()->activate();
    titleButton_->layout()->activate();
}

bool CanvasPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == selectionBar_ && event->type() == QEvent::LayoutRequest) place();
    if (watched == titleButton_ && event->type() == QEvent::MouseButtonRelease && titleAction_) {
        titleAction_(QRect(titleButton_->mapTo(window(), QPoint(0, 0)), titleButton_->size()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString authoringLabel(const QString& kind, std::optional<int> page) {
    static const std::pair<const char*, const char*> kLabels[] = {
        {"bake_script", "writing a page"}, {"bake_machine", "drawing a machine"},
        {"put_script", "composing"},       {"place_script", "placing a figure"},
        {"delete_script", "erasing"},      {"lift_page_ink", "reading your handwriting"},
        {"add_page", "adding a page"},     {"export_pdf", "exporting"}};
    QString label = QStringLiteral("working");
    for (const auto& [k, text] : kLabels)
        if (kind == QLatin1String(k)) label = QString::fromLatin1(text);
    if (page) label += QStringLiteral(" · p%1").arg(*page + 1);
    return label;
}

void CanvasPage::applyPalette() {
    const PalettePtr pal = QuirnTheme::of(this);
    // Title text in the palette's ink colour so it reads on light and dark strips alike; the strip
    // itself is the palette's paper.
    strip_->setAutoFillBackground(true);
    QPalette sp = strip_->palette();
    sp.setColor(QPalette::Window, pal->paper);
    strip_->setPalette(sp);
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(pal->ink.name()));
    book_->setStyleSheet(QStringLiteral("color: %1;").arg(pal->ink.name()));
    chevron_->setStyleSheet(QStringLiteral("color: %1;").arg(pal->muted.name()));
    const SaveState state = model_.saveState();
    const QRgb colour = state == SaveState::failed   ? (pal->dark ? kFailedColourDark : kFailedColour)
                        : state == SaveState::saving ? (pal->dark ? kSavingColourDark : kSavingColour)
                                                     : (pal->dark ? kSavedColourDark : kSavedColour);
    save_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colour).name()));
    saveGlyph_->setStyleSheet(save_->styleSheet());
}

void CanvasPage::refresh() {
    Shown now;
    now.name = model_.notebookName();
    now.state = model_.saveState();
    now.failure = now.state == SaveState::failed ? model_.saveFailure() : QString();
    now.palette = QuirnTheme::of(this).get();
    now.kit.brush = model_.brush();
    now.kit.canUndo = model_.canUndo();
    now.kit.canRedo = model_.canRedo();
    now.kit.touchDraw = model_.drawWithTouch();
    now.kit.zoomOpen = zoomOpen_;
    now.kit.tutorConnected = model_.tutorConnected();
    if (shown_ != now) {
        const bool textChanged = !shown_ || shown_->name != now.name || shown_->state != now.state ||
                                 shown_->failure != now.failure || shown_->palette != now.palette;
        if (textChanged) {
            title_->setToolTip(now.name);
            fullTitle_ = now.name;
            save_->setText(saveText());
            saveGlyph_->setText(now.state == SaveState::failed   ? QStringLiteral("\u26A0")
                                : now.state == SaveState::saving ? QStringLiteral("\u21BB")
                                                                 : QStringLiteral("\u2713"));
            save_->setToolTip(now.state == SaveState::failed ? now.failure : saveText());
            saveGlyph_->setToolTip(save_->toolTip());
            elideTitle();
            applyPalette();
        }
        shown_ = now;
    }
    if (toolkit_->state() != now.kit) toolkit_->setState(now.kit);
    column_->placeOnNotebook(model_.notebookId());
    column_->refresh();
    // A mark that came or faded changes no stroke list: the column is told to paint again.
    if (const quint64 marks = model_.tutorMarksSerial(); marks != marksSerial_) {
        marksSerial_ = marks;
        column_->update();
    }
}

} // namespace quirn
