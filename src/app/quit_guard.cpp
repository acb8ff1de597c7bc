/*
 * Holds a window's close back until its ink and notebook are settled. An event filter refuses the
 * close and starts a coroutine that saves, asks the student if strokes remain unsaved, closes the
 * notebook and then closes the window itself. Two flags link the close events: one marks a
 * settling under way, the other lets the final close through.
 */
#include "app/quit_guard.h"

#include "log/log.h"
#include "notebook/notebook_dialogs.h"
#include "state/app_state_library.h"
#include "theme/desk_type.h"

#include <QtCore/QMetaObject>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <memory>

namespace quirn {

namespace {

constexpr int kDialogWidth = 440;

} // namespace

// The library is captured by reference and must outlive the steps. The context is held weakly, so
// a destroyed one reaches the question as null, which answers yes without a dialog.
QuitSteps quitStepsFor(AppStateLibrary& library, QWidget* context) {
    QPointer<QWidget> shown(context);
    QuitSteps steps;
    steps.saveInk = [&library] { return library.saveBeforeQuit(); };
    steps.ask = [shown](int unsaved) { return askQuitWithUnsavedInk(shown.data(), unsaved); };
    steps.closeNotebook = [&library] { return library.closeForQuit(); };
    return steps;
}

QuitGuard::QuitGuard(QWidget* window, QuitSteps steps) : QObject(window), window_(window), steps_(std::move(steps)) {
    if (window) window->installEventFilter(this);
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::Close || closeAllowed_)
        return QObject::eventFilter(watched, event);
    event->ignore();
    // Further closes during a settling are still refused but start no second run, so the student
    // is not asked twice at once.
    if (!settling_) {
        // Runs to its first wait at once and frees itself when it finishes.
        settleThenClose();
    }
    return true;
}

QCoro::Task<void> QuitGuard::settleThenClose() {
    // The guard is a child of the window and can be destroyed during a wait, so self is checked
    // after each one before a member is touched.
    QPointer<QuitGuard> self(this);
    settling_ = true;
    int unsaved = 0;
    if (steps_.saveInk) {
        auto saving = steps_.saveInk();
        unsaved = co_await saving;
    }
    if (!self) co_return;
    if (unsaved > 0) {
        Log::w(QStringLiteral("Storage"), QStringLiteral("quitting with ink that could not be saved"),
               QString::number(unsaved) + QStringLiteral(" strokes"));
        // Stays false when there is no ask step, so unsaved ink then keeps the window open.
        bool quit = false;
        if (steps_.ask) {
            auto asking = steps_.ask(unsaved);
            quit = co_await asking;
        }
        if (!self) co_return;
        if (!quit) {
            // Clearing the flag lets the next close start over with a new save attempt; the
            // notebook has not been closed at this point.
            settling_ = false;
            co_return;
        }
    }
    if (steps_.closeNotebook) {
        auto closing = steps_.closeNotebook();
        co_await closing;
    }
    if (!self) co_return;
    settling_ = false;
    // Set before the close is queued, so that the filter passes the coming event on to the window.
    closeAllowed_ = true;
    // On the next turn: this may still run inside the close that started it, and the window
    // ignores a close asked for while it handles one.
    if (window_)
        QMetaObject::invokeMethod(
            window_.data(),
            [w = window_] {
                if (w) w->close();
            },
            Qt::QueuedConnection);
}

QString unsavedInkTitle(int unsaved) {
    return unsaved == 1 ? QStringLiteral("1 stroke could not be saved")
                        : QStringLiteral("%1 strokes could not be saved").arg(unsaved);
}

QCoro::Task<bool> askQuitWithUnsavedInk(QWidget* context, int unsaved) {
    if (!context || !context->window()) co_return true;
    // Shared between the click handler and this coroutine, so it does not depend on the dialog's
    // lifetime. It turns true only through the quit button; closing the dialog any other way keeps
    // the application open.
    auto answer = std::make_shared<bool>(false);
    auto* dialog = new NotebookOverlay(context, NotebookOverlay::Placement::centre, kDialogWidth, true);
    dialog->setObjectName(QStringLiteral("unsavedInkDialog"));
    const MockPalette& palette = *dialog->palette();
    QWidget* panel = dialog->panel();
    dialog->content()->addWidget(titleLabel(unsavedInkTitle(unsaved), palette, panel));
    dialog->content()->addWidget(
        textLabel(QStringLiteral("Quirn tried again, but the notebook would not take them. If you quit now, "
                                 "they are lost; keep Quirn open to try once more later."),
                  DeskType::body().withColor(palette.muted), panel));
    QHBoxLayout* row = actionsRow(dialog->content());
    auto* keep = new DialogButton(QStringLiteral("Keep Quirn open"), palette, panel);
    keep->setObjectName(QStringLiteral("keepOpenButton"));
    auto* quit = new DialogButton(QStringLiteral("Quit anyway"), palette.accentDeep, QColor(Qt::white), panel);
    quit->setObjectName(QStringLiteral("quitAnywayButton"));
    row->addWidget(keep);
    row->addWidget(quit);
    QObject::connect(keep, &QPushButton::clicked, dialog, [dialog] { dialog->finish(); });
    QObject::connect(quit, &QPushButton::clicked, dialog, [dialog, answer] {
        // A click that arrives once the dialog has finished must not turn a decision to stay into
        // a quit.
        if (dialog->finishedAlready()) return;
        *answer = true;
        dialog->finish();
    });
    dialog->present();
    auto waiting = dialog->closed();
    co_await waiting;
    co_return std::move(*answer);
}

} // namespace quirn
