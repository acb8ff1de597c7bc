#include "app/home_shell.h"

#include "app/perf_strip.h"
#include "app/recognition_chrome.h"
#include "canvas/canvas_page.h"
#include "canvas/canvas_tools.h"
#include "canvas/canvas_whiteboard.h"
#include "canvas/page_picture.h"
#include "capture/camera_capture_page.h"
#include "capture/scan_flow.h"
#include "chat/chat_threads.h"
#include "chat/conversations_page.h"
#include "desk/games/warm_ups.h"
#include "desk/notebook_library_view.h"
#include "desk/notebook_menu.h"
#include "experiments/canvas_experiments.h"
#include "export/pdf_export_flow.h"
#include "ink/native_ink_store.h"
#include "log/log.h"
#include "machines/machine_pane.h"
#include "notebook/notebook_actions.h"
#include "notebook/notebook_dialogs.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_cadra.h"
#include "state/app_state_canvas.h"
#include "state/app_state_capture.h"
#include "state/app_state_library.h"
#include "state/app_state_page_context.h"
#include "state/app_state_papers.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"
#include "state/app_state_wake.h"
#include "state/pen_position.h"
#include "theme/quirn_theme.h"
#include "tutor/views/ai_panel.h"
#include "tutor/views/board_caption.h"
#include "tutor/views/page_tutor_column.h"
#include "tutor/views/turn_closing_overlay.h"
#include "tutor/views/wake_indicator.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace quirn {

CornerPlace cornerButtonPlace(double availableWidth, double widthHint, bool leading, bool desktop) {
    const double w = availableWidth;
    const double content = (std::isinf(widthHint) || std::isnan(widthHint)) ? w : std::clamp(widthHint, 0.0, w);
    const double gutter = (w - content) / 2;
    const double offset = gutter > 64 ? gutter - 44 - 10 : 16;
    // A right-hand button near the right edge of a desktop window moves below the caption buttons.
    const double top = (leading || !desktop || offset >= 108) ? 16 : 58;
    return {offset, top};
}

namespace {

constexpr bool kDesktop = true; // Windows, Linux and macOS are the only targets

// A ruled sheet over the whole screen, so the notebook's ink never shows through a window's veil.
class BlankSheet : public QWidget {
public:
    explicit BlankSheet(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        const PalettePtr p = QuirnTheme::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), p->paper);
        const double scale = width() / 768.0;
        if (scale <= 0) return;
        painter.setPen(QPen(p->rule, std::max(1.0, scale)));
        for (double y = 26 * scale; y < height(); y += 26 * scale) painter.drawLine(QPointF(0, y), QPointF(width(), y));
        painter.setPen(QPen(p->margin, std::max(1.0, scale)));
        painter.drawLine(QPointF(58 * scale, 0), QPointF(58 * scale, height()));
    }
};

// The frame of a window: the paper at 0.42 (0.74 when strong) over the screen, swallowing every
// pointer event so nothing below can be touched.
class Veil : public QWidget {
public:
    Veil(bool strong, QWidget* parent) : QWidget(parent), strong_(strong) { setMouseTracking(true); }

protected:
    void paintEvent(QPaintEvent*) override {
        QColor c = QuirnTheme::of(this)->paper;
        c.setAlphaF(strong_ ? 0.74f : 0.42f);
        QPainter(this).fillRect(rect(), c);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }

private:
    bool strong_;
};

// The round Close or Back button of a window, 44 across.
class CornerButton : public QAbstractButton {
public:
    CornerButton(bool back, QWidget* parent) : QAbstractButton(parent), back_(back) {
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(back ? QStringLiteral("Back") : QStringLiteral("Close"));
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const PalettePtr p = QuirnTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(p->hairline, 1));
        painter.setBrush(p->glass);
        painter.drawEllipse(QRectF(0.5, 0.5, 43, 43));
        QPen glyph(p->ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(glyph);
        painter.setBrush(Qt::NoBrush);
        const QPointF c(22, 22);
        if (back_) {
            QPainterPath arrow;
            arrow.moveTo(c + QPointF(7, 0));
            arrow.lineTo(c + QPointF(-7, 0));
            arrow.moveTo(c + QPointF(-2, -5.5));
            arrow.lineTo(c + QPointF(-7.5, 0));
            arrow.lineTo(c + QPointF(-2, 5.5));
            painter.drawPath(arrow);
        } else {
            painter.drawLine(c + QPointF(-6, -6), c + QPointF(6, 6));
            painter.drawLine(c + QPointF(6, -6), c + QPointF(-6, 6));
        }
    }

private:
    bool back_;
};

// The strip along the top that moves the frameless window; a double click maximises or restores.
// A press on a button of the window below it (a header's back or done control that reaches into
// the strip) goes to that button instead, press and release, as if the strip were not there.
class DragStrip : public QWidget {
public:
    explicit DragStrip(QWidget* parent) : QWidget(parent) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() != Qt::LeftButton) return;
        if (QWidget* below = buttonBelow(e->position().toPoint())) {
            pressed_ = below;
            forward(below, e);
            return;
        }
        if (window()->windowHandle()) window()->windowHandle()->startSystemMove();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (pressed_) forward(pressed_, e);
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (QPointer<QWidget> below = std::exchange(pressed_, nullptr)) forward(below, e);
        e->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        e->accept();
        if (buttonBelow(e->position().toPoint())) return;
        QWidget* w = window();
        w->isMaximized() ? w->showNormal() : w->showMaximized();
    }

private:
    // The control below the strip at `at`: a button, or a widget that shows the pointing hand (the
    // canvas title, which opens the notebook switcher); none over bare background.
    QWidget* buttonBelow(QPoint at) const {
        QWidget* shell = parentWidget();
        if (!shell) return nullptr;
        const QPoint inShell = mapToParent(at);
        // The topmost widget there other than this strip: the shell's children, last painted first.
        const QList<QObject*> siblings = shell->children();
        for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
            auto* w = qobject_cast<QWidget*>(*it);
            if (!w || w == this || !w->isVisible() || !w->geometry().contains(inShell)) continue;
            QWidget* hit = w->childAt(w->mapFromParent(inShell));
            for (QWidget* up = hit; up && up != w; up = up->parentWidget()) {
                if (auto* button = qobject_cast<QAbstractButton*>(up)) return button->isEnabled() ? button : nullptr;
                if (up->testAttribute(Qt::WA_SetCursor) && up->cursor().shape() == Qt::PointingHandCursor)
                    return up->isEnabled() ? up : nullptr;
            }
            if (!w->testAttribute(Qt::WA_TransparentForMouseEvents)) return nullptr;
        }
        return nullptr;
    }
    void forward(QWidget* to, QMouseEvent* e) {
        const QPointF local = to->mapFromGlobal(e->globalPosition());
        QMouseEvent copy(e->type(), local, local, e->globalPosition(), e->button(), e->buttons(), e->modifiers(),
                         e->pointingDevice());
        QCoreApplication::sendEvent(to, &copy);
    }

    QPointer<QWidget> pressed_;
};

// The tutor session of the open notebook's page.
QString notebookSurface(AppState& state) {
    const auto& notebook = state.library().currentNotebook;
    return QStringLiteral("notebook:") + (notebook ? notebook->id : QStringLiteral("?"));
}

QPushButton* pillButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    return b;
}

// The app-mode base layer: the notebook canvas page over AppState's ink, with the open notebook's
// name (a tap opens the notebook switcher) and the switch to chat laid over its top corners.
class CanvasStandIn : public QWidget {
public:
    CanvasStandIn(HomeShell& shell, QWidget* parent) : QWidget(parent), shell_(shell), model_(shell.state()) {
        // The shell refreshes the page with its own coalesced refresh, once per turn of the loop.
        page_ = new CanvasPage(model_, nativeStrokeSmoother(), this);
        // The toolkit's desk button: the desk when it exists, else the notebooks window.
        page_->setDeskAction([host = &shell] { host->openDeskOrNotebooks(); });
        // The toolkit's tutor button opens and closes the tutor panel; the countdown and the
        // page-side caption and prompt card stand on the page whether or not it is open.
        shell.state().brio().setBrioSurfaceQuietly(notebookSurface(shell.state()));
        page_->setTutorAction([this] { toggleTutorPanel(); });
        page_->setTutorOverlay(new TurnClosingOverlay(shell.state()));
        page_->setTutorColumn(new PageTutorColumn(shell.state(), [this] { return page_->tutorPanel() != nullptr; }));
        page_->column().setPenPositionListener(
            [state = &shell.state()](std::optional<QPointF> at) { state->penPosition().setFromPage(at); });
        // The tutor's chrome changes size with what it shows.
        QObject::connect(&shell.state(), &AppState::changed, page_, [page = page_] { page->placeTutor(); });
        page_->setPreferencesAction([host = &shell] { host->open(WindowKind::preferences); });
        wireScan();
        // The tutor's page context paints the page it was scheduled for, at the canvas's scale.
        AppState* state = &shell.state();
        captureState_ = state;
        state->pageContext().canvasCapture = CanvasCapture{
            [state](int page, QRectF crop, QSize size) -> std::optional<QImage> {
                return paintPagePicture(state->strokes().strokes(page), crop, size);
            },
            [column = QPointer<PageColumn>(&page_->column())] { return column ? column->pageScale() : 1.0; }};
        // The lasso, selection bar, side rails and keys, and the canvas's part of Escape.
        tools_ = attachCanvasTools(*page_, model_);
        // The tutor's whiteboard over the page, and what it taught here in the rails.
        CanvasWhiteboard* board = attachCanvasWhiteboard(*page_, tools_->rails(), shell.state());
        attachBoardCaption(shell.state(), board->overlay());
        // The experiments placed on the page in the rails' "Try" tab, opened over the page; a script
        // that declares a machine opens as a machine view.
        experiments::attachCanvasExperiments(*page_, tools_->rails(), shell.state(), shell.palette(),
                                             machines::machinePaneFactory());
        // The evaluation's prompt bar and the reading overlay's shortcut.
        attachRecognitionChrome(*page_, shell.state());
        QObject::connect(&shell.state(), &AppState::changed, tools_, &CanvasTools::refresh);
        // The board and the tutor panel come before the selection in the canvas's Escape order.
        tools_->otherOverlays = [this] {
            CanvasOverlays o;
            o.boardShown = page_->whiteboardShown();
            o.boardCollapsed = shell_.state().brioEvents().whiteboardCollapsed;
            o.tutorPanelOpen = page_->tutorPanel() != nullptr;
            return o;
        };
        tools_->escapeOther = [this](CanvasEscapeAction action) {
            AppStateBrioEvents& events = shell_.state().brioEvents();
            if (action == CanvasEscapeAction::collapseWhiteboard) events.collapseWhiteboard();
            if (action == CanvasEscapeAction::dismissWhiteboard) events.hideWhiteboard();
            if (action == CanvasEscapeAction::closeAiPanel) page_->setTutorPanel(nullptr);
        };
        tools_->openTutorPanel = [this] { openTutorPanel(); };
        shell.setCanvasEscapeHandler(
            [tools = QPointer<CanvasTools>(tools_)] { return tools && tools->handleEscape(); });
        // The notebook's name in the canvas's title strip opens the switcher under it.
        page_->setTitleAction([this](QRect anchor) { openSwitcher(anchor); });
        chat_ = pillButton(QStringLiteral("Chat"), this);
        chat_->setAccessibleName(QStringLiteral("Chat"));
        QObject::connect(chat_, &QPushButton::clicked, this, [this] { shell_.setMode(AppMode::chat); });
    }
    ~CanvasStandIn() override {
        if (captureState_) captureState_->pageContext().canvasCapture.reset();
    }
    // The toolkit's scan button: the camera page, then photo-to-ink on the open page.
    void wireScan() {
        if (!shell_.camera()) return;
        page_->setScanAction([this] {
            CameraCapturePage* capture = startScanFlow(window(), shell_.state(), *shell_.camera());
            // The page takes the keys back when the camera goes, so Ctrl+Z undoes the scan at once.
            if (capture)
                QObject::connect(capture, &QObject::destroyed, page_,
                                 [column = QPointer<PageColumn>(&page_->column())] {
                                     if (column && column->isVisible()) column->setFocus(Qt::OtherFocusReason);
                                 });
        });
    }
    void toggleTutorPanel() {
        if (page_->tutorPanel() != nullptr)
            page_->setTutorPanel(nullptr);
        else
            openTutorPanel();
    }
    void openTutorPanel() {
        if (page_->tutorPanel() != nullptr) return;
        AppState& state = shell_.state();
        state.brio().setBrioSurfaceQuietly(notebookSurface(state));
        auto* panel = new AiPanel(
            state, [this] { page_->setTutorPanel(nullptr); }, page_->docks().tutorOnLeft);
        page_->setTutorPanel(panel);
    }
    // The canvas page shows the name itself, from the same state; the switch follows the palette.
    void setNotebookName(const QString&) { styleChat(); }
    CanvasPage* page() const { return page_; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        page_->setGeometry(rect());
        styleChat();
        chat_->adjustSize();
        // The mode switch sits at the top centre of the title strip, clear of the notebook's name at
        // the left and of the save indicator and caption buttons at the right.
        chat_->move((width() - chat_->width()) / 2, (CanvasPage::kTitleStripHeight - chat_->height()) / 2);
        chat_->raise();
    }
    // The switch's text in the palette's ink, so it reads on the light and the dark title strip.
    void styleChat() {
        const QString sheet =
            QStringLiteral("QPushButton { color: %1; padding: 4px 12px; }").arg(QuirnTheme::of(this)->ink.name());
        if (chat_->styleSheet() != sheet) chat_->setStyleSheet(sheet);
    }
    void openSwitcher(QRect anchor) {
        HomeShell* shell = &shell_;
        NotebookMenuActions actions;
        // "All notebooks" shows the notebooks themselves, not the desk they are one tile of.
        actions.allNotebooks = [shell] {
            if (!shell->open(WindowKind::notebooks)) shell->openDeskOrNotebooks();
        };
        actions.exportPdf = [this] { auto running = exportNotebookPdfFlow(this, shell_.state()); };
        // The actions on the open notebook (its dialogs report their own failures).
        QPointer<QWidget> view(this);
        AppState* state = &shell_.state();
        actions.create = [view, state] {
            if (view) startCreateNotebook(view, *state);
        };
        actions.rename = [view, state] {
            if (view) startRenameOpenNotebook(view, *state);
        };
        actions.changeCover = [view, state] {
            if (view) startChangeOpenNotebookColour(view, *state);
        };
        actions.duplicate = [view, state] {
            if (view) startDuplicateOpenNotebook(view, *state);
        };
        actions.remove = [view, state] {
            if (view) startDeleteOpenNotebook(view, *state);
        };
        const auto& open = state->library().currentNotebook;
        const bool manage = open && !open->id.isEmpty();
        // The menu deletes itself when it closes; nothing waits for it.
        new NotebookMenu(window(), QuirnTheme::of(this), libraryViewOf(shell_.state()), anchor, manage,
                         std::move(actions));
    }

    HomeShell& shell_;
    QPointer<AppState> captureState_;
    AppStateCanvas model_;
    CanvasPage* page_ = nullptr;
    CanvasTools* tools_ = nullptr;
    QPushButton* chat_ = nullptr;
};

QCoro::Task<void> openNotebookThenClose(QPointer<HomeShell> shell, AppState* state, native::NotebookMetaDto nb) {
    try {
        auto opening = state->library().openNotebook(std::move(nb));
        co_await opening;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Library"), QStringLiteral("opening a notebook from the shell failed"), e);
        co_return;
    }
    if (shell && shell->isVisible()) shell->closeAll();
}

} // namespace

HomeShell::HomeShell(AppState& state, bool startWithOnboarding, QWidget* parent) : QWidget(parent), state_(state) {
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    const WindowKind first = startWithOnboarding ? WindowKind::onboarding : WindowKind::desk;
    if (isRouted(first)) stack_ = {first};

    sheet_ = new BlankSheet(this);
    dragStrip_ = new DragStrip(this);
    perf_ = new PerfStrip(this);
    perf_->hide();
    wake_ = new WakeIndicator(
        state_, QuirnTheme::of(this), [this] { open(WindowKind::preferences); }, this);

    connect(&state_, &AppState::changed, this, &HomeShell::scheduleRefresh);
    qApp->installEventFilter(this);
    // The conversations live as long as the shell; their file is read without holding it up.
    chatThreads_ = std::make_unique<chat::ChatThreads>(state_);
    chatThreads_->load();

    buildBase();
    stackChanged(true);
    shown_ = shownNow();
    perf_->setVisible(shown_.perf);
    if (auto* standIn = dynamic_cast<CanvasStandIn*>(base_)) standIn->setNotebookName(shown_.notebookName);
    // The stored mode is applied once the shell has its size (a switch before then wins).
    QMetaObject::invokeMethod(this, &HomeShell::applyStoredMode, Qt::QueuedConnection);
}

HomeShell::~HomeShell() {
    qApp->removeEventFilter(this);
    state_.capture().takeCameraPhoto = nullptr;
    // The page goes before the store it shows; the final save's write finishes on its own.
    delete base_;
    base_ = nullptr;
    chatThreads_->save();
    chatThreads_->dispose();
}

PalettePtr HomeShell::palette() const {
    return QuirnTheme::of(this);
}

bool HomeShell::open(WindowKind kind) {
    if (kind == WindowKind::none || !stackable_(kind)) return false;
    if (topKind() == kind) return true;
    stack_.append(kind);
    stackChanged(false);
    return true;
}

void HomeShell::goTo(WindowKind kind) {
    stack_.clear();
    if (kind != WindowKind::none && stackable_(kind)) stack_.append(kind);
    stackChanged(true);
}

void HomeShell::back() {
    if (stack_.isEmpty()) return;
    stack_.removeLast();
    stackChanged(false);
}

void HomeShell::closeAll() {
    stack_.clear();
    stackChanged(false);
}

void HomeShell::setMode(AppMode mode) {
    // No mode yet counts as app, so a switch to app then changes nothing (a stored mode may follow).
    if (mode == effectiveMode()) return;
    mode_ = mode;
    Log::i(QStringLiteral("Shell"), QStringLiteral("mode"),
           nlohmann::ordered_json{{"mode", appModeName(mode).toStdString()}, {"from", "switch"}});
    // The chat board ends with chat mode (its cards are kept in their conversation): a board the
    // tutor draws next, on the page, is the page's own, recorded on it and shown beside it.
    if (mode == AppMode::app && state_.brioEvents().chatBoardRecording) {
        state_.boardSessions().endChatBoardRecording();
        state_.brioEvents().hideWhiteboard();
    }
    if (mode == AppMode::chat) {
        stack_.clear();
    } else if (stack_.isEmpty() && stackable_(WindowKind::desk)) {
        stack_.append(WindowKind::desk);
    }
    buildBase();
    stackChanged(false);
    saveAppMode(state_.prefs(), mode);
    auto telling = state_.wake().setInChatMode(mode == AppMode::chat);
}

void HomeShell::applyStoredMode() {
    if (modeApplied_) return;
    modeApplied_ = true;
    if (mode_) return; // the student switched first
    QSizeF size = this->size();
    if (!isVisible() || size.isEmpty()) {
        if (const QScreen* screen = this->screen()) size = screen->availableSize();
    }
    const std::optional<AppMode> stored = loadAppMode(state_.prefs());
    const AppMode m = stored.value_or(defaultModeFor(size));
    mode_ = m;
    Log::i(QStringLiteral("Shell"), QStringLiteral("mode"),
           nlohmann::ordered_json{{"mode", appModeName(m).toStdString()}, {"from", stored ? "stored" : "screen"}});
    if (m == AppMode::chat && stack_ == QList<WindowKind>{WindowKind::desk}) stack_.clear();
    buildBase();
    stackChanged(false);
    auto telling = state_.wake().setInChatMode(m == AppMode::chat);
}

void HomeShell::openNotebook(const native::NotebookMetaDto& nb) {
    openNotebookThenClose(QPointer<HomeShell>(this), &state_, nb);
}

namespace {
QCoro::Task<void> createNotebookThenClose(QPointer<HomeShell> shell, AppState* state) {
    auto creating = showCreateNotebookSheet(shell, *state);
    const bool created = co_await creating;
    if (created && shell && shell->isVisible()) shell->closeAll();
}
} // namespace

void HomeShell::createNotebook() {
    createNotebookThenClose(QPointer<HomeShell>(this), &state_);
}

bool HomeShell::openRequested(const QString& request) {
    const std::optional<WindowRequest> parsed = parseWindowRequest(request);
    if (!parsed || !stackable_(parsed->kind)) {
        Log::w(QStringLiteral("Shell"), QStringLiteral("requested window not available, ignored"), request);
        return false;
    }
    requestArgument_ = parsed->argument;
    Log::i(QStringLiteral("Shell"), QStringLiteral("requested window"),
           nlohmann::ordered_json{{"kind", windowKindName(parsed->kind).toStdString()},
                                  {"argument", parsed->argument.toStdString()}});
    return open(parsed->kind);
}

void HomeShell::openGoalTime() {
    goalTimeOnOpen_ = true;
    if (!open(WindowKind::goals)) goalTimeOnOpen_ = false;
}

void HomeShell::openRequestedFromEnvironment() {
    const QString request = qEnvironmentVariable("QUIRN_OPEN_WINDOW");
    if (request.trimmed().isEmpty()) return;
    // Queued behind the stored mode, so that applying it never takes the window away again.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<HomeShell>(this), request] {
            if (self) self->openRequested(request);
        },
        Qt::QueuedConnection);
}

void HomeShell::openGoalAnalytics(const GoalSummary& goal) {
    analyticsGoal_ = goal;
    open(WindowKind::goalAnalytics);
}

void HomeShell::setBuilder(WindowKind kind, BuilderFn build) {
    if (build)
        builders_[kind] = std::move(build);
    else
        builders_.erase(kind);
}

bool HomeShell::conditionHolds(WindowKind kind) const {
    switch (kind) {
    case WindowKind::goalAnalytics:
        return analyticsGoal_.has_value();
    // The week review is not among these: built before the goals loaded, it waits for them and
    // says when there is no goal, rather than leaving a blank sheet.
    case WindowKind::planProposal:
    case WindowKind::revise:
        return state_.cadra().primaryGoal() != nullptr;
    default:
        return true;
    }
}

namespace {

// Every action re-checks after each wait that the shell is still shown before it moves a window.
bool stillShown(const QPointer<HomeShell>& shell) {
    return shell && shell->isVisible();
}

// Makes `goalId` the primary goal first when given (and waits), then runs `then`.
QCoro::Task<void> makePrimaryThen(QPointer<HomeShell> shell, AppState* state, std::optional<qint64> goalId,
                                  std::function<void(HomeShell&)> then) {
    try {
        if (goalId) {
            auto making = state->cadra().setPrimaryGoal(*goalId);
            co_await making;
        }
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Shell"), QStringLiteral("making a goal primary failed"), e);
    }
    if (stillShown(shell)) then(*shell);
}

QCoro::Task<void> signInThen(QPointer<HomeShell> shell, AppState* state, std::function<QCoro::Task<bool>()> run,
                             std::function<void()> followUp) {
    bool ok = false;
    try {
        auto signingIn = run ? run() : state->signInWithGoogle();
        ok = co_await signingIn;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Shell"), QStringLiteral("sign-in failed"), e);
    }
    if (!ok || !stillShown(shell)) co_return;
    // Neither reload is waited for.
    state->cadra().loadNotifications(true);
    if (!state->cadra().isNotesMode()) state->cadra().loadStudyDashboard(true);
    if (followUp) followUp();
}

QCoro::Task<void> explainOnBoard(QPointer<HomeShell> shell, AppState* state, QString topic) {
    bool connected = false;
    try {
        auto connecting = state->brio().brioConnectAwait(false);
        connected = co_await connecting;
    } catch (const std::exception& e) {
        Log::w(QStringLiteral("Shell"), QStringLiteral("connecting to Brio failed"), e);
    }
    if (!stillShown(shell)) co_return;
    if (connected) {
        state->brio().brioSendText(QStringLiteral("Explain this topic on the whiteboard: ") + topic);
        // Her words come with the board: in the panel, beside it.
        shell->openCanvasTutorPanel();
    } else if (state->brio().brioNeedsSignIn || state->brio().brioUnreachable) {
        QWidget* w = shell->window();
        NoticeBar* bar = NoticeBar::of(w);
        if (!bar) bar = new NoticeBar(w);
        bar->show(state->brio().brioNeedsSignIn ? HomeShell::kBrioNeedsSignIn : HomeShell::kBrioUnreachable, 4000);
    }
}

} // namespace

void HomeShell::openGoalTask(const TaskSummary& task) {
    Log::i(QStringLiteral("Shell"), QStringLiteral("open task"),
           nlohmann::ordered_json{{"goal", task.goalId}, {"item", task.itemId}});
    const qint64 item = task.itemId;
    const CadraGoal* primary = state_.cadra().primaryGoal();
    std::optional<qint64> makePrimary;
    if (!primary || primary->id != task.goalId) makePrimary = task.goalId;
    makePrimaryThen(QPointer<HomeShell>(this), &state_, makePrimary, [item](HomeShell& shell) {
        shell.state().cadra().setLessonTarget(item);
        shell.open(WindowKind::lesson);
    });
}

void HomeShell::openWarmUp(const WarmUp& warmUp) {
    Log::i(QStringLiteral("Shell"), QStringLiteral("warm-up"), nlohmann::ordered_json{{"id", warmUp.id}});
    selectedWarmUp_ = &warmUp;
    open(WindowKind::game);
}

void HomeShell::openLessonItem(qint64 itemId) {
    state_.cadra().setLessonTarget(itemId);
    open(WindowKind::lesson);
}

void HomeShell::openGoal(const GoalSummary& goal) {
    makePrimaryThen(QPointer<HomeShell>(this), &state_, goal.primary ? std::nullopt : std::optional<qint64>(goal.id),
                    [](HomeShell& shell) { shell.open(WindowKind::syllabus); });
}

void HomeShell::takeGoalCheck(const GoalSummary& goal) {
    makePrimaryThen(QPointer<HomeShell>(this), &state_, goal.primary ? std::nullopt : std::optional<qint64>(goal.id),
                    [](HomeShell& shell) { shell.open(WindowKind::diagnostic); });
}

void HomeShell::openCourseLesson(qint64 courseId, qint64 itemId) {
    state_.cadra().setEncyclopediaLessonTarget(courseId, itemId);
    open(WindowKind::lesson);
}

void HomeShell::openPlanBlock(const QString& kind, qint64 topicId) {
    if (kind == QLatin1String("practice") || kind == QLatin1String("mock")) {
        // A practice block is about its topic: the coach asks for that topic's questions when
        // the syllabus names it; a mock, or a topic not found, keeps the coach's own choice.
        AppStatePapers& papers = state_.papers();
        papers.coachSubject.reset();
        if (kind == QLatin1String("practice") && topicId != 0 && state_.cadra().syllabus)
            for (const CadraSubject& subject : state_.cadra().syllabus->subjects)
                for (const CadraTopic& topic : subject.topics)
                    if (topic.id == topicId) auto r = papers.reloadCoachQuestions(subject.title, topic.title);
        open(WindowKind::coach);
    } else if (topicId != 0) {
        state_.cadra().setLessonTarget(topicId);
        open(WindowKind::lesson);
    }
}

void HomeShell::askBrioToExplain(const QString& topic) {
    if (topic.trimmed().isEmpty()) return;
    closeAll();
    explainOnBoard(QPointer<HomeShell>(this), &state_, topic);
}

void HomeShell::openCanvasTutorPanel() {
    if (auto* standIn = dynamic_cast<CanvasStandIn*>(base_)) standIn->openTutorPanel();
}

void HomeShell::signIn(std::function<void()> followUp) {
    signInThen(QPointer<HomeShell>(this), &state_, signInRunner_, std::move(followUp));
}

NotificationsActions HomeShell::notificationsActions() {
    QPointer<HomeShell> self(this);
    NotificationsActions a;
    a.onExam = [self] {
        if (self) self->open(WindowKind::exam);
    };
    a.onLesson = [self](qint64 itemId) {
        if (self) self->openLessonItem(itemId);
    };
    a.onDiagnostic = [self] {
        if (self) self->open(WindowKind::diagnostic);
    };
    a.onTodos = [self] {
        if (self) self->open(WindowKind::todos);
    };
    a.onSignIn = [self] {
        if (!self) return;
        AppState* state = &self->state();
        self->signIn([state] { state->cadra().reloadNotifications(); });
    };
    return a;
}

namespace {
QCoro::Task<void> finishOnboardingThenGo(QPointer<HomeShell> shell, AppState* state, QString name, QString stage,
                                         QString goal, std::function<QCoro::Task<bool>()> courseCheck,
                                         std::function<void(WindowKind)> done) {
    WindowKind destination = WindowKind::desk;
    try {
        auto saving = state->settings().saveOnboardingProfile(goal, name, stage);
        co_await saving;
        if (state->prefs()) prefs::write(*state->prefs(), prefs::kOnboarded, true);
        if (!state->isGuest() && courseCheck) {
            auto checking = courseCheck();
            if (co_await checking) destination = WindowKind::diagnostic;
        }
    } catch (const std::exception& e) {
        // The profile is the student's to retry; the window stays so nothing typed is lost.
        Log::w(QStringLiteral("Shell"), QStringLiteral("finishing onboarding failed"), e);
        co_return;
    }
    if (!shell || !shell->isVisible()) co_return;
    shell->goTo(destination);
    if (done) done(destination);
}
} // namespace

void HomeShell::finishOnboarding(const QString& name, const QString& stage, const QString& goal) {
    std::function<QCoro::Task<bool>()> check = courseCheck_;
    if (!check)
        check = [state = &state_, goal]() -> QCoro::Task<bool> {
            // The exam just chosen leads from here on: the placement check and the desk follow
            // its goal, not whichever goal the account had made primary before.
            co_await state->cadra().followOnboardingGoal(goal);
            co_return co_await state->cadra().hasCourseForGoal();
        };
    finishOnboardingThenGo(QPointer<HomeShell>(this), &state_, name, stage, goal, std::move(check), onboardingDone_);
}

QList<HomeShell::ChatChip> HomeShell::chatChips() {
    return {{QStringLiteral("What's due today?"), WindowKind::todos},
            {QStringLiteral("Open my syllabus"), WindowKind::syllabus},
            {QStringLiteral("Practise questions"), WindowKind::coach},
            {QStringLiteral("My goals"), WindowKind::goals}};
}

void HomeShell::openDeskOrNotebooks() {
    if (!open(WindowKind::desk)) open(WindowKind::notebooks);
}

void HomeShell::closePage(QWidget* page) {
    // The switcher closes through its own close(), which also ends it (its caller waits for that).
    if (auto* menu = dynamic_cast<NotebookMenu*>(page))
        menu->close();
    else
        page->close(); // it may refuse
}

QWidget* HomeShell::pageAbove() const {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window()) return modal;
    // A sheet or menu laid over the window (the notebook switcher, a notebook sheet): a shown
    // sibling of the shell or of one of its parents, stacked above it and covering it whole.
    const QWidget* branch = this;
    while (!branch->isWindow() && branch->parentWidget()) {
        const QWidget* parent = branch->parentWidget();
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(branch)) + 1; i < siblings.size(); ++i) {
            auto* sibling = qobject_cast<QWidget*>(siblings[i]);
            if (sibling && !sibling->isWindow() && sibling->isVisible() &&
                sibling->geometry().contains(branch->geometry()))
                return sibling;
        }
        branch = parent;
    }
    return nullptr;
}

bool HomeShell::escape() {
    // A dialog, menu or sheet above the shell comes first, and the key never reaches the windows
    // or the canvas while one is there, even when it refuses to close. A focused one takes the key
    // itself before this runs (see ownsKeyReceiver).
    if (QWidget* above = pageAbove()) {
        closePage(above);
        return true;
    }
    if (!stack_.isEmpty()) {
        back();
        return true;
    }
    if (canvasEscape_ && effectiveMode() == AppMode::app) return canvasEscape_();
    return false;
}

bool HomeShell::canvasOverlayActive() const {
    if (canvasOverlayActive_) return true;
    // The lasso selection, the tutor's board and the tutor panel on the canvas.
    auto* standIn = dynamic_cast<CanvasStandIn*>(base_);
    if (!standIn) return false;
    const CanvasPage* page = standIn->page();
    return page->selectionActive() || page->whiteboardShown() || page->tutorPanel() != nullptr;
}

bool HomeShell::canNavigateBack() const {
    return stack_.isEmpty() && !canvasOverlayActive();
}

bool HomeShell::navigateBack() {
    // A page above the shell is a page of its own: back closes it, whatever the shell's guard says.
    if (QWidget* above = pageAbove()) {
        closePage(above);
        return false;
    }
    if (canNavigateBack()) return true;
    escape();
    return false;
}

void HomeShell::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, &HomeShell::refresh, Qt::QueuedConnection);
}

HomeShell::Shown HomeShell::shownNow() const {
    Shown s;
    s.perf = state_.settings().perfOverlay;
    s.palette = QuirnTheme::of(this).get();
    s.topCondition = conditionHolds(topKind());
    if (const auto& nb = state_.library().currentNotebook) {
        s.notebookId = nb->id;
        s.notebookName = nb->name;
    }
    return s;
}

void HomeShell::setCamera(CameraService* camera) {
    camera_ = camera;
    // The tutor panels' camera: the camera page over the shell's window.
    if (camera_) {
        state_.capture().takeCameraPhoto = [self = QPointer<HomeShell>(this), state = &state_, camera] {
            return takeCameraPhoto(self ? self->window() : nullptr, *state, *camera);
        };
    } else {
        state_.capture().takeCameraPhoto = nullptr;
    }
    if (auto* standIn = dynamic_cast<CanvasStandIn*>(base_)) standIn->wireScan();
}

void HomeShell::showLibraryNotice() {
    const AppStateLibrary& library = state_.library();
    if (library.noticeSerial() == noticeShown_ || library.notice().isEmpty() || !isVisible()) return;
    noticeShown_ = library.noticeSerial();
    QWidget* w = window();
    NoticeBar* bar = NoticeBar::of(w);
    if (!bar) bar = new NoticeBar(w);
    bar->show(library.notice(), kLibraryNoticeMs);
}

void HomeShell::refresh() {
    refreshPending_ = false;
    ++refreshCount_;
    showLibraryNotice();
    QElapsedTimer took;
    took.start();
    // The canvas follows every notification, but a burst of them costs it one refresh too.
    if (auto* standIn = dynamic_cast<CanvasStandIn*>(base_)) standIn->page()->refresh();
    const Shown now = shownNow();
    if (now == shown_) {
        perf_->noteRefresh(took.nsecsElapsed() / 1000);
        return;
    }
    ++rebuildCount_;
    if (now.perf != shown_.perf) {
        perf_->setVisible(now.perf);
        if (now.perf) perf_->raise();
    }
    // A window is drawn in the palette it was built with: a theme or accent change builds it anew.
    const bool repaint = now.palette != shown_.palette || now.topCondition != shown_.topCondition;
    if (now.notebookName != shown_.notebookName)
        if (auto* standIn = dynamic_cast<CanvasStandIn*>(base_)) standIn->setNotebookName(now.notebookName);
    shown_ = now;
    if (repaint && (veil_ || now.topCondition)) {
        buildTop();
        layoutLayers();
    } else {
        layoutLayers();
    }
    perf_->noteRefresh(took.nsecsElapsed() / 1000);
}

void HomeShell::buildBase() {
    const AppMode want = effectiveMode();
    if (base_ && baseMode_ == want) return;
    delete base_;
    if (want == AppMode::chat) {
        chat::ConversationsPageArgs args;
        args.onMode = [this](AppMode m) { setMode(m); };
        // A chip or the settings button whose window is not routed yet shows disabled.
        for (const ChatChip& chip : chatChips())
            args.chips.push_back({chip.label, [this, kind = chip.opens] { open(kind); }, canOpen(chip.opens)});
        if (canOpen(WindowKind::preferences)) args.onSettings = [this] { open(WindowKind::preferences); };
        args.covered = !stack_.isEmpty();
        args.camera = [this] { return camera_; };
        base_ = new chat::ConversationsPage(state_, *chatThreads_, palette(), std::move(args), this);
        // Leaving the canvas takes its handler and its overlay flag away.
        canvasEscape_ = nullptr;
        canvasOverlayActive_ = false;
    } else {
        auto* standIn = new CanvasStandIn(*this, this);
        standIn->setNotebookName(shown_.notebookName);
        base_ = standIn;
    }
    baseMode_ = want;
    base_->setGeometry(rect());
    base_->show();
    base_->lower();
}

void HomeShell::stackChanged(bool force) {
    const WindowKind top = topKind();
    const int depth = int(stack_.size());
    if (!force && top == builtKind_ && depth == builtDepth_) return;
    buildTop();
    builtKind_ = top;
    builtDepth_ = depth;
    layoutLayers();
    logStack();
}

void HomeShell::logStack() const {
    Log::i(QStringLiteral("Shell"), QStringLiteral("window"),
           nlohmann::ordered_json{{"top", windowKindName(topKind()).toStdString()}, {"depth", stack_.size()}});
}

void HomeShell::buildTop() {
    // The old window goes at the next turn of the loop: a window's own tap may be what changed the
    // stack, and its handler is still running. It takes its view and corner button with it.
    if (veil_) {
        veil_->hide();
        veil_->deleteLater();
    }
    veil_ = nullptr;
    view_ = nullptr;
    corner_ = nullptr;
    const WindowKind top = topKind();
    if (top == WindowKind::none) return;
    // A kind whose condition fails shows only the blank sheet; Escape still removes it.
    if (!conditionHolds(top)) return;
    const WindowRoute& route = routeOf(top);
    auto* veil = new Veil(route.frame == WindowFrame::strong, this);
    veil_ = veil;
    if (auto custom = builders_.find(top); custom != builders_.end())
        view_ = custom->second(*this, veil);
    else if (route.build)
        view_ = route.build(*this, veil);
    if (route.frame == WindowFrame::close || route.frame == WindowFrame::back || route.frame == WindowFrame::panel) {
        auto* button = new CornerButton(route.frame == WindowFrame::back, veil);
        connect(button, &QAbstractButton::clicked, this, &HomeShell::back);
        corner_ = button;
    }
    veil_->show();
}

void HomeShell::layoutLayers() {
    const QRect all = rect();
    if (base_) base_->setGeometry(all);
    const bool covered = !stack_.isEmpty();
    // The canvas hides its floating chrome while a window covers it.
    if (auto* standIn = dynamic_cast<CanvasStandIn*>(base_)) standIn->page()->setCovered(covered);
    if (auto* chatPage = dynamic_cast<chat::ConversationsPage*>(base_)) chatPage->setCovered(covered);
    sheet_->setVisible(covered);
    sheet_->setGeometry(all);
    sheet_->raise();
    if (veil_) {
        const WindowRoute& route = routeOf(topKind());
        // A panel window holds the right half of the screen; the left half shows the blank sheet
        // and the page below it takes the pointer there.
        const bool panel = route.frame == WindowFrame::panel;
        veil_->setGeometry(panel ? QRect(width() / 2, 0, width() - width() / 2, height()) : all);
        veil_->raise();
        if (view_) {
            view_->setGeometry(veil_->rect());
            view_->show();
        }
        if (corner_ && panel) {
            // At the panel's left, as a full-width window's Close stands at the screen's.
            const CornerPlace place = cornerButtonPlace(veil_->width(), kFullWidth, true, kDesktop);
            corner_->move(int(place.offset), int(place.top));
            corner_->raise();
            corner_->show();
        } else if (corner_) {
            const bool leading = route.frame == WindowFrame::back;
            const double hint = leading ? kFullWidth : route.widthHint;
            const CornerPlace place = cornerButtonPlace(width(), hint, leading, kDesktop);
            const int x = leading ? int(place.offset) : width() - int(place.offset) - corner_->width();
            corner_->move(x, int(place.top));
            corner_->raise();
            corner_->show();
        }
    }
    // Over a window, and on the bare canvas (whose title strip has room to grab the window by).
    dragStrip_->setVisible(kDesktop && (covered || dynamic_cast<CanvasStandIn*>(base_) != nullptr));
    dragStrip_->setGeometry(kDragStripInset, 0, std::max(0, width() - 2 * kDragStripInset), kDragStripHeight);
    dragStrip_->raise();
    if (corner_) corner_->raise();
    perf_->setGeometry(0, height() - PerfStrip::kHeight, width(), PerfStrip::kHeight);
    perf_->raise();
    wake_->setPalette(QuirnTheme::of(this));
    wake_->place();
}

void HomeShell::resizeEvent(QResizeEvent*) {
    layoutLayers();
}

void HomeShell::showEvent(QShowEvent*) {
    layoutLayers();
    // Hiding or minimising the window takes the microphone from the wake-word listener.
    if (QWindow* handle = window()->windowHandle(); handle && handle != watchedWindow_) {
        watchedWindow_ = handle;
        state_.wake().watchWindow(handle);
    }
    // A notice start-up left (a notebook that could not be opened) shows with the shell.
    QMetaObject::invokeMethod(this, &HomeShell::showLibraryNotice, Qt::QueuedConnection);
}

bool HomeShell::ownsKeyReceiver(QObject* receiver) const {
    auto* w = qobject_cast<QWidget*>(receiver);
    if (!w || w->window() != window()) return false; // a dialog's own window keeps its keys
    // Keys that go into a sheet or menu above the shell (the notebook switcher's search field)
    // belong to it: Escape there closes it, never the windows below. Anything else in the window,
    // the caption buttons included, leaves the key to the shell.
    const QWidget* above = pageAbove();
    return !above || (above != w && !above->isAncestorOf(w));
}

bool HomeShell::handleKey(QObject* receiver, QKeyEvent* event) {
    if (event->isAutoRepeat()) return false;
    if (event->key() == Qt::Key_Back || event->matches(QKeySequence::Back)) {
        if (!ownsKeyReceiver(receiver)) return false;
        navigateBack();
        return true;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->key() == Qt::Key_D && (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier)) {
        state_.settings().setPerfOverlay(!state_.settings().perfOverlay);
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        if (!ownsKeyReceiver(receiver)) return false;
        return escape();
    }
    return false;
}

bool HomeShell::firstSight(const QInputEvent* event, QWidget* receiver) {
    // An unhandled key or click travels up the parent chain and passes the filter once per widget.
    if (event == lastEvent_ && event->type() == lastEventType_ && event->timestamp() == lastEventStamp_ &&
        lastReceiver_ && receiver != lastReceiver_ && receiver->isAncestorOf(lastReceiver_))
        return false;
    lastEvent_ = event;
    lastEventType_ = event->type();
    lastEventStamp_ = event->timestamp();
    lastReceiver_ = receiver;
    return true;
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return QWidget::eventFilter(watched, event);
    // The window object sees the event before the widget does; the widget stage decides, so that
    // a focused menu or dialog keeps its own Escape.
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (!receiver) return false;
    if (type == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::BackButton || !firstSight(press, receiver) || !isVisible()) return false;
        // The mouse's back button anywhere in the shell's window, over a sheet on it too. It runs
        // on the next turn: closing a window deletes the widget that is receiving this press.
        if (receiver->window() != window()) return false;
        QMetaObject::invokeMethod(
            this, [this] { navigateBack(); }, Qt::QueuedConnection);
        return true;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!firstSight(key, receiver) || !isVisible()) return false;
    return handleKey(receiver, key);
}

} // namespace quirn
