#pragma once
// QuitGuard: stands between a close request of the window (its close button, the caption's close,
// the window manager) and the end of the run, so that closing never drops ink in silence. The
// close waits for the ink still being written (a failed write is tried once more); when strokes
// still cannot be written, the student is asked before quitting; then the open notebook is
// checkpointed and closed, so its file is whole and no "-wal" is left, and the window closes.
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace quirn {

class AppStateLibrary;

// What quitting does, step by step.
struct QuitSteps {
    // Writes what can be written; answers how many strokes still could not be.
    std::function<QCoro::Task<int>()> saveInk;
    // Answers whether to quit although that many strokes could not be written.
    std::function<QCoro::Task<bool>(int unsaved)> ask;
    // Checkpoints and closes the open notebook.
    std::function<QCoro::Task<void>()> closeNotebook;
};

// The steps of the open notebook's library, asking over `context`'s window.
QuitSteps quitStepsFor(AppStateLibrary& library, QWidget* context);

class QuitGuard : public QObject {
    Q_OBJECT
public:
    // Watches `window` (the top-level window); lives as long as it, as its child.
    QuitGuard(QWidget* window, QuitSteps steps);

    // True while a close request is being settled.
    bool settling() const { return settling_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> settleThenClose();

    QPointer<QWidget> window_;
    QuitSteps steps_;
    bool settling_ = false;
    bool closeAllowed_ = false;
};

// "1 stroke could not be saved", "N strokes could not be saved".
QString unsavedInkTitle(int unsaved);
// The question over `context`'s window: "Quit anyway" answers true; "Keep Quirn open", Escape or a
// press beside the dialog answer false.
QCoro::Task<bool> askQuitWithUnsavedInk(QWidget* context, int unsaved);

} // namespace quirn
