#pragma once
// HomeShell: the one home screen after start-up. Bottom to top it shows the base layer (the
// notebook canvas in app mode, the conversations page in chat mode), a blank ruled sheet while a
// window is open, the top window of its stack inside its veil and corner button, the drag strip
// that moves the frameless window, and the performance strip.
//
// Only the top window of the stack is ever built; the others are kinds in the stack and are
// built afresh when they come back to the top. What each kind shows is window_routes.h.
//
// Keys: the shell sees every key press of the application. Ctrl+Shift+D toggles the performance
// strip; Escape peels one layer: a dialog, menu or sheet above the shell closes (a focused one
// takes the key itself), else the top window closes, else the canvas's own handler runs.
//
// Back navigation (the mouse's back button, the Back key, Alt+Left) is guarded: it may leave the
// home screen only while no window is open and no canvas overlay is up, and a refused back runs
// the Escape order instead. The shell is the application's root page, so an allowed back has
// nothing to leave and does nothing; the window closes through its caption buttons only.
//
// Refresh: app-state notifications are coalesced into at most one refresh per event-loop turn,
// and a refresh that finds nothing the shell shows changed returns after a few comparisons (the
// open windows follow the state on their own).
#include "account/notifications_overlay.h"
#include "account/todos_overlay.h"
#include "app/app_mode.h"
#include "app/window_routes.h"
#include "bridge/records.h"
#include "desk/preferences_overlay.h"
#include "theme/mock_palette.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QInputEvent;
class QWindow;

namespace quirn {

class AppState;
class CameraService;
class PerfStrip;
class WakeIndicator;
namespace chat {
class ChatThreads;
} // namespace chat
struct WarmUp;

// Where a window's corner button stands, from the width available and the window's content
// column: `offset` from the left edge (leading) or the right edge, at `top`.
struct CornerPlace {
    double offset;
    double top;
};
CornerPlace cornerButtonPlace(double availableWidth, double widthHint, bool leading, bool desktop);

class HomeShell : public QWidget {
    Q_OBJECT
public:
    HomeShell(AppState& state, bool startWithOnboarding, QWidget* parent = nullptr);
    ~HomeShell() override;

    AppState& state() const { return state_; }
    PalettePtr palette() const;
    // The camera the canvas's scan button uses; without one the button stays disabled.
    void setCamera(CameraService* camera);
    CameraService* camera() const { return camera_; }

    // --- the window stack (each change rebuilds at once) ------------------------------------
    WindowKind topKind() const { return stack_.isEmpty() ? WindowKind::none : stack_.last(); }
    const QList<WindowKind>& stack() const { return stack_; }
    // Puts `kind` on top unless it is on top already. A kind without a window is refused (false).
    bool open(WindowKind kind);
    // Empties the stack and puts `kind` in it (a kind without a window leaves it empty).
    void goTo(WindowKind kind);
    void back();
    void closeAll();

    // Which kinds may stand in the stack: by default the routed ones. Tests widen it to drive the
    // stack with kinds whose windows do not exist yet (they show the blank sheet and the frame).
    void setStackableKinds(std::function<bool(WindowKind)> stackable) { stackable_ = std::move(stackable); }
    // Builds `kind` with `build` in place of its row's builder; such a kind may stand in the stack.
    // Tests record what the shell hands a window this way.
    using BuilderFn = std::function<QWidget*(HomeShell& shell, QWidget* parent)>;
    void setBuilder(WindowKind kind, BuilderFn build);
    // Whether `kind` may be opened now.
    bool canOpen(WindowKind kind) const { return kind != WindowKind::none && stackable_(kind); }
    // The row's further condition: when it fails the kind shows only the blank sheet.
    bool conditionHolds(WindowKind kind) const;

    // Opens the window a QUIRN_OPEN_WINDOW value names ("kind" or "kind:argument"); a name that
    // is no kind, or a kind without a window, is logged and ignored. Answers whether it opened.
    bool openRequested(const QString& request);
    // Reads QUIRN_OPEN_WINDOW and opens that window once, after the stored mode is applied.
    void openRequestedFromEnvironment();
    // The argument of the request that opened the top window, for the window's builder.
    const QString& requestArgument() const { return requestArgument_; }
    // Opens the goals window with the primary goal's time sheet already up ("Change my time").
    void openGoalTime();
    // Whether the goals window being built should open that sheet; asking clears it.
    bool takeGoalTimeRequest() { return std::exchange(goalTimeOnOpen_, false); }

    // --- modes -------------------------------------------------------------------------------
    // None until the stored mode has been applied or the student switched; none counts as app.
    std::optional<AppMode> mode() const { return mode_; }
    AppMode effectiveMode() const { return mode_.value_or(AppMode::app); }
    void setMode(AppMode mode);

    // --- keys ---------------------------------------------------------------------------------
    // The Escape order; true when something was handled.
    bool escape();
    // The canvas page's own Escape handler (collapse the board, clear the lasso, ...): set while
    // the canvas is shown. Answers whether it handled the key.
    void setCanvasEscapeHandler(std::function<bool()> handler) { canvasEscape_ = std::move(handler); }
    // Whether a canvas-level overlay (the tutor board, a lasso selection, ...) is up: what the
    // canvas reports here while it is shown, or its selection; leaving app mode clears it.
    void setCanvasOverlayActive(bool active) { canvasOverlayActive_ = active; }
    bool canvasOverlayActive() const;
    // The back-navigation guard: true when back may leave the home screen.
    bool canNavigateBack() const;
    // A back request; answers whether the guard allowed it. A refused one runs escape().
    bool navigateBack();
    // The dialog, menu, popup or sheet standing above the shell, if any: what Escape closes first.
    QWidget* pageAbove() const;

    // --- actions windows call back -----------------------------------------------------------
    // Opens the notebook, then, when the shell is still shown, closes every window. A failed open
    // leaves the windows as they are.
    void openNotebook(const native::NotebookMetaDto& nb);
    bool canCreateNotebook() const { return true; }
    // Runs the "New notebook" sheet; closes every window when a notebook was created.
    void createNotebook();
    // What the canvas page's desk callback does: the desk when it exists, else the notebooks
    // window (the switcher's "All notebooks" then still leads to every notebook).
    void openDeskOrNotebooks();

    // The todos window's goal and task rows. Goals and today's tasks belong to the learning
    // service; until its client is in the state the sources answer nothing (tests set them).
    void setTodosSources(TodosSources sources) { todosSources_ = std::move(sources); }
    const TodosSources& todosSources() const { return todosSources_; }
    // What the preferences window reads beyond the state (math reading, the handwriting boxes).
    void setPreferencesHooks(PreferencesHooks hooks) { preferencesHooks_ = std::move(hooks); }
    const PreferencesHooks& preferencesHooks() const { return preferencesHooks_; }
    // Remembers the goal as the selected one and opens its analytics.
    void openGoalAnalytics(const GoalSummary& goal);
    const std::optional<GoalSummary>& analyticsGoal() const { return analyticsGoal_; }
    // The text the plan-revision window opens with (the week review's suggestion, or empty).
    void setRevisePreset(const QString& text) { revisePreset_ = text; }
    const QString& revisePreset() const { return revisePreset_; }
    // Opens a study-plan task's lesson: makes the task's goal primary first when it is not, aims
    // the lesson at the task's item, then (the shell still shown) opens the lesson window.
    void openGoalTask(const TaskSummary& task);
    // The desk's warm-up card: remembers the warm-up and opens the warm-up window on it.
    void openWarmUp(const WarmUp& warmUp);
    const WarmUp* selectedWarmUp() const { return selectedWarmUp_; }
    // Aims the lesson at a curriculum item and opens the lesson window.
    void openLessonItem(qint64 itemId);
    // Makes the goal primary when it is not (and waits), then opens its syllabus / its placement check.
    void openGoal(const GoalSummary& goal);
    void takeGoalCheck(const GoalSummary& goal);
    // A search or catalogue result: aims the lesson at the course's item and opens the lesson window.
    void openCourseLesson(qint64 courseId, qint64 itemId);
    // A today-plan block: practice and mock blocks open the coach, a block with a topic its lesson.
    void openPlanBlock(const QString& kind, qint64 topicId);
    // Closes every window and asks Brio to explain the topic on the whiteboard, with the canvas's
    // tutor panel open so her words show beside the board; a blank topic changes nothing. When Brio
    // does not connect it shows one of the two notices below.
    void askBrioToExplain(const QString& topic);
    // Opens the canvas page's tutor panel when the canvas is the base layer and the panel is shut.
    void openCanvasTutorPanel();
    static inline const QString kBrioUnreachable =
        QString::fromUtf8("Couldn't reach Brio \u2014 check your connection and try again.");
    static inline const QString kBrioNeedsSignIn = QStringLiteral("Sign in to use Brio.");

    // The shell's Google sign-in; when it succeeds and the shell is still shown it reloads the
    // notifications and (outside notes mode) the study dashboard, then runs `followUp`. A failed
    // sign-in does nothing more.
    void signIn(std::function<void()> followUp = {});
    // What signs in (AppState::signInWithGoogle by default; tests answer it themselves).
    void setSignInRunner(std::function<QCoro::Task<bool>()> run) { signInRunner_ = std::move(run); }
    // What the notifications window is handed.
    NotificationsActions notificationsActions();

    // Onboarding's "Open my notebook": saves the profile, marks onboarding done, then goes to the
    // placement check when a signed-in student's goal has a course, else to the desk.
    void finishOnboarding(const QString& name, const QString& stage, const QString& goal);
    // Whether the signed-in student's goal maps to a course; the learning-service client's
    // answer. Unset, AppStateCadra::hasCourseForGoal answers.
    void setCourseCheck(std::function<QCoro::Task<bool>()> check) { courseCheck_ = std::move(check); }
    // Runs when a finish has gone to its destination (tests wait on it).
    void setOnboardingFinished(std::function<void(WindowKind destination)> done) { onboardingDone_ = std::move(done); }

    // The chat-mode base layer's suggestion chips, in order: label and what a tap opens.
    struct ChatChip {
        QString label;
        WindowKind opens;
    };
    static QList<ChatChip> chatChips();

    // The chat-mode conversations, kept for the shell's whole life (in app mode too).
    chat::ChatThreads& chatThreads() const { return *chatThreads_; }

    // --- layers, for tests and the benchmark -------------------------------------------------
    QWidget* baseLayer() const { return base_; }
    QWidget* topView() const { return view_; }
    QWidget* veil() const { return veil_; }
    QWidget* cornerButton() const { return corner_; }
    PerfStrip* perfStrip() const { return perf_; }
    QWidget* blankSheet() const { return sheet_; }
    QWidget* dragStrip() const { return dragStrip_; }
    // Refreshes run (at most one per turn of the event loop).
    int refreshCount() const { return refreshCount_; }
    // Refreshes that found something to change.
    int rebuildCount() const { return rebuildCount_; }

    static constexpr int kDragStripHeight = 30;
    static constexpr int kDragStripInset = 72;
    // How long a library notice stays: longer than an action's, since it comes unasked.
    static constexpr int kLibraryNoticeMs = 10000;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the shell itself shows of the state: a refresh does work only when this changes.
    struct Shown {
        bool perf = false;
        QString notebookId;
        QString notebookName;
        const void* palette = nullptr;
        bool topCondition = true; // the top kind's condition (a goal for the plan windows)
        bool operator==(const Shown&) const = default;
    };

    void scheduleRefresh();
    void refresh();
    // Shows the library's newest notice (a notebook that could not be opened) once, while the
    // shell is on screen.
    void showLibraryNotice();
    Shown shownNow() const;
    void applyStoredMode();
    void stackChanged(bool force);
    void buildBase();
    void buildTop();
    void layoutLayers();
    bool handleKey(QObject* receiver, QKeyEvent* event);
    bool ownsKeyReceiver(QObject* receiver) const;
    bool firstSight(const QInputEvent* event, QWidget* receiver);
    static void closePage(QWidget* page);
    void logStack() const;

    AppState& state_;
    CameraService* camera_ = nullptr;
    QList<WindowKind> stack_;
    QString requestArgument_;
    bool goalTimeOnOpen_ = false;
    TodosSources todosSources_;
    PreferencesHooks preferencesHooks_;
    std::function<QCoro::Task<bool>()> courseCheck_;
    std::function<QCoro::Task<bool>()> signInRunner_;
    std::map<WindowKind, BuilderFn> builders_;
    std::function<void(WindowKind)> onboardingDone_;
    std::optional<GoalSummary> analyticsGoal_;
    QString revisePreset_;
    const WarmUp* selectedWarmUp_ = nullptr;
    std::optional<AppMode> mode_;
    std::function<bool()> canvasEscape_;
    bool canvasOverlayActive_ = false;
    bool modeApplied_ = false;
    std::function<bool(WindowKind)> stackable_ = [this](WindowKind k) { return isRouted(k) || builders_.count(k); };

    std::unique_ptr<chat::ChatThreads> chatThreads_;
    QWidget* base_ = nullptr;
    std::optional<AppMode> baseMode_;
    QWidget* sheet_ = nullptr;
    QWidget* veil_ = nullptr;
    QWidget* view_ = nullptr;
    QWidget* corner_ = nullptr;
    QWidget* dragStrip_ = nullptr;
    PerfStrip* perf_ = nullptr;
    WakeIndicator* wake_ = nullptr; // above every window, lower left
    QPointer<QWindow> watchedWindow_;
    WindowKind builtKind_ = WindowKind::none;
    int builtDepth_ = 0;

    bool refreshPending_ = false;
    Shown shown_;
    quint64 noticeShown_ = 0;
    int refreshCount_ = 0;
    int rebuildCount_ = 0;
    const QEvent* lastEvent_ = nullptr;
    QEvent::Type lastEventType_ = QEvent::None;
    quint64 lastEventStamp_ = 0;
    QPointer<QWidget> lastReceiver_;
};

} // namespace quirn
