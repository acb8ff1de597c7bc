#include "experiments/canvas_experiments.h"

#include "canvas/canvas_rails.h"
#include "state/app_state.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>

namespace quirn::experiments {

CanvasExperiments::CanvasExperiments(QWidget& page, CanvasSideRails& rails, AppState& state, PalettePtr palette,
                                     MachineViewFactory machines)
    : QObject(&page), page_(page), state_(state), palette_(std::move(palette)), machines_(std::move(machines)) {
    rails.experiments = [state = &state] { return state->scripts().currentPageScripts(); };
    rails.openExperiment = [this](const ScriptOnPage& script) { open(script); };
    page.installEventFilter(this);
}

// The pane and its running experiment go first, while the page and the state it reads still stand.
CanvasExperiments::~CanvasExperiments() {
    page_.removeEventFilter(this);
    close();
}

void CanvasExperiments::open(ScriptOnPage script) {
    close();
    // The close button runs inside the pane's own click: the pane goes once that returns.
    pane_ = new ExperimentPane(
        palette_, state_, std::move(script), [this] { QTimer::singleShot(0, this, [this] { close(); }); }, machines_,
        &page_);
    pane_->setGeometry(page_.rect());
    pane_->show();
    pane_->raise();
}

void CanvasExperiments::close() {
    if (pane_) delete pane_.data();
}

bool CanvasExperiments::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &page_ && pane_) {
        if (event->type() == QEvent::Resize) pane_->setGeometry(page_.rect());
        // Chrome the page raises later (a notice, the tutor's column) stays under the veil.
        if (event->type() == QEvent::ChildAdded) QTimer::singleShot(0, pane_.data(), &QWidget::raise);
    }
    return QObject::eventFilter(watched, event);
}

CanvasExperiments* attachCanvasExperiments(QWidget& page, CanvasSideRails& rails, AppState& state, PalettePtr palette,
                                           MachineViewFactory machines) {
    return new CanvasExperiments(page, rails, state, std::move(palette), std::move(machines));
}

} // namespace quirn::experiments
