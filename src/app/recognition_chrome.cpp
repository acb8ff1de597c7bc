/*
 * Connects the handwriting-reading state with what the canvas page shows. Each AppState::changed
 * signal runs one refresh, which names the shown page to the state, repaints the overlay if its
 * content differs, moves a waiting notice into the window's notice bar and fills the evaluation
 * bar afresh. Button presses and shortcuts go the other way, as calls on the state. Finishing is
 * asynchronous, so its outcome comes back through a callback that first checks that this object
 * still exists.
 */
#include "app/recognition_chrome.h"

#include "canvas/canvas_page.h"
#include "canvas/canvas_status_views.h"
#include "canvas/page_column.h"
#include "notebook/notebook_dialogs.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "state/app_state_recognition.h"
#include "state/app_state_recognition_eval.h"

#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>

#include <qcoro/qcorotask.h>

namespace quirn {

namespace {

constexpr qint64 kNoticeMs = 4000;
// Long enough to read a sentence with a way through the preferences in it.
constexpr qint64 kReadingNoticeMs = 9000;

// Both guarded pointers and the callback are taken by value, so they live in the coroutine's own
// frame after the caller has returned. The chrome is tested only after the wait, because the page
// may be destroyed while the evaluation is being written.
QCoro::Task<void> finishAndTell(QPointer<AppState> state, QPointer<RecognitionChrome> chrome,
                                std::function<void(const QString&)> tell) {
    if (!state) co_return;
    auto finishing = state->recognition().eval().finishRecognitionEval();
    const EvalFinish done = co_await finishing;
    if (chrome) tell(done.message());
}

} // namespace

RecognitionChrome::RecognitionChrome(CanvasPage& page, AppState& state) : QObject(&page), page_(page), state_(state) {
    bar_ = new EvalPromptBar;
    page_.setStatusBar(bar_);
    auto* start = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")), &page_);
    start->setContext(Qt::WindowShortcut);
    connect(start, &QShortcut::activated, this, [this] {
        AppStateRecognitionEval& eval = state_.recognition().eval();
        // A press during a running evaluation is ignored, so it cannot start the prompts over in
        // the middle of a capture.
        if (!eval.running()) eval.startRecognitionEval(standardEvalPrompts());
    });
    auto* overlay = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+R")), &page_);
    overlay->setContext(Qt::WindowShortcut);
    connect(overlay, &QShortcut::activated, this, [this] { state_.recognition().toggleRecognitionDebug(); });
    connect(&state_, &AppState::changed, this, &RecognitionChrome::refresh);
    refresh();
}

// Defined here because the header only forward-declares TimerHandle, and unique_ptr needs the
// complete type to delete it.
RecognitionChrome::~RecognitionChrome() = default;

void RecognitionChrome::refresh() {
    if (page_.isVisible()) state_.recognition().overlayShowing(state_.currentPage);
    repaintOverlayWhenChanged();
    // While the page is hidden the notice stays in the state, to be shown by a later refresh. The
    // text is copied before the reset, which destroys the original, and the reset makes sure it is
    // shown once.
    if (auto& notice = state_.recognition().readingNotice; notice && page_.isVisible()) {
        const QString text = *notice;
        notice.reset();
        QWidget* window = page_.window();
        NoticeBar* bar = NoticeBar::of(window);
        if (!bar) bar = new NoticeBar(window);
        bar->show(text, kReadingNoticeMs);
    }
    if (!bar_) return;
    AppStateRecognitionEval& eval = state_.recognition().eval();
    if (!eval.running()) {
        // An ended evaluation leaves its notice up for a moment.
        page_.setStatusBarShown(noticeTimer_ && noticeTimer_->active());
        return;
    }
    // An evaluation started within the 4 s of an earlier outcome takes the bar over. With the old
    // handle gone, the earlier notice no longer counts as showing.
    noticeTimer_.reset();
    EvalPromptView view;
    for (const EvalPrompt& p : eval.prompts()) view.expected << p.expected;
    view.index = eval.evalIndex();
    view.strokes = int(eval.evalStrokes().size());
    EvalPromptActions actions;
    actions.back = [this] { state_.recognition().eval().previousEvalPrompt(); };
    actions.skip = [this] { state_.recognition().eval().nextEvalPrompt(true); };
    actions.next = [this] { state_.recognition().eval().nextEvalPrompt(false); };
    actions.finishLater = [this] { finish(); };
    bar_->setView(view, std::move(actions));
    page_.setStatusBarShown(true);
}

// Joins everything the overlay depends on into one string and repaints only if it differs from the
// last one. Two rows "x" and "y" on page 3 at version 7 give "on|3:2,x,y|3=7". With the overlay
// off the key is just "off", so arriving readings cause no repaint.
void RecognitionChrome::repaintOverlayWhenChanged() {
    // The column repaints by itself only when its ink changes; the overlay's rows arrive apart.
    const AppStateRecognition& r = state_.recognition();
    QString key = r.recognitionDebug() ? QStringLiteral("on") : QStringLiteral("off");
    if (r.recognitionDebug()) {
        for (const auto& [page, rows] : r.recognisedRows()) {
            key += QStringLiteral("|%1:%2").arg(page).arg(rows.size());
            for (const auto& row : rows) key += QLatin1Char(',') + row.text;
        }
        for (const auto& [page, version] : r.recognisedVersions()) key += QStringLiteral("|%1=").arg(page) + version;
    }
    if (key == overlayKey_) return;
    overlayKey_ = key;
    page_.column().update();
}

// The local task may be dropped at the end of this function: a QCoro coroutine starts at once and
// runs on without its Task object.
void RecognitionChrome::finish() {
    QPointer<RecognitionChrome> self(this);
    auto running = finishAndTell(&state_, self, [self](const QString& notice) {
        if (!self || !self->bar_) return;
        if (self->state_.recognition().eval().running()) {
            // A failed write keeps the evaluation going: say why beside its prompt.
            self->bar_->showNotice(notice);
            return;
        }
        // The bar now shows only the outcome until the notice times out.
        self->bar_->showOutcome(notice);
        self->noticeTimer_ = Clock::instance().after(kNoticeMs, [self] {
            if (!self) return;
            self->noticeTimer_.reset();
            self->refresh();
        });
        // A refresh that ran after the evaluation ended but before the timer was set has hidden
        // the bar, so it is shown again here.
        self->page_.setStatusBarShown(true);
    });
}

RecognitionChrome* attachRecognitionChrome(CanvasPage& page, AppState& state) {
    return new RecognitionChrome(page, state);
}

// The added hooks keep a plain pointer to `state`, which must therefore outlive them. Reading
// progress is copied into a new status on each call, so callers hold a snapshot and must ask again
// to see it move.
PreferencesHooks withRecognitionHooks(PreferencesHooks hooks, AppState& state) {
    AppState* s = &state;
    if (!hooks.recognitionDebug) hooks.recognitionDebug = [s] { return s->recognition().recognitionDebug(); };
    if (!hooks.toggleRecognitionDebug)
        hooks.toggleRecognitionDebug = [s] { s->recognition().toggleRecognitionDebug(); };
    if (!hooks.mathReading) {
        hooks.mathReading = [s] {
            const AppStateRecognition& r = s->recognition();
            MathReadingStatus status;
            status.ready = r.mathReadingReady;
            status.downloading = r.mathReadingBusy;
            status.received = r.mathReadingDone;
            status.total = r.mathReadingTotal;
            status.bytes = r.mathReadingBytes;
            status.error = r.mathReadingError;
            return status;
        };
    }
    if (!hooks.fetchMathReading) hooks.fetchMathReading = [s] { auto running = s->recognition().fetchMathReading(); };
    if (!hooks.clearMathReading) hooks.clearMathReading = [s] { auto running = s->recognition().clearMathReading(); };
    return hooks;
}

} // namespace quirn
