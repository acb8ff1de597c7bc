#pragma once
// The canvas's handwriting-reading controls, between the state and the canvas views:
// - the evaluation's prompt bar over the pages while an evaluation runs (Back, Skip, Next,
//   Finish); after Finish the bar stays 4 s to say where the capture went, or why it did not;
// - Ctrl+Shift+E starts an evaluation with the standard prompts (standardEvalPrompts);
// - Ctrl+Shift+R and the preferences' "Show what handwriting reading found" switch the overlay
//   of stored readings on and off; the pages are repainted whenever what it shows changes.
#include "canvas/canvas_status_views.h"
#include "desk/preferences_overlay.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

namespace quirn {

class AppState;
class CanvasPage;
class TimerHandle;

class RecognitionChrome : public QObject {
    Q_OBJECT
public:
    // Puts the prompt bar and the shortcuts on `page` (which owns them and this).
    RecognitionChrome(CanvasPage& page, AppState& state);
    ~RecognitionChrome() override;

    EvalPromptBar* promptBar() const { return bar_; }
    // Follows the evaluation; the state's changes call it.
    void refresh();

private:
    void finish();
    void repaintOverlayWhenChanged();

    CanvasPage& page_;
    AppState& state_;
    QPointer<EvalPromptBar> bar_;
    // While set, the ended evaluation's notice is still shown.
    std::unique_ptr<TimerHandle> noticeTimer_;
    // What the readings' overlay showed when last painted.
    QString overlayKey_;
};

RecognitionChrome* attachRecognitionChrome(CanvasPage& page, AppState& state);

// The hooks of the preferences window that reach the recognition state (the overlay switch and
// the reading-maths download); hooks already set are kept.
PreferencesHooks withRecognitionHooks(PreferencesHooks hooks, AppState& state);

} // namespace quirn
