#pragma once
// CanvasExperiments: the page's scripts on a canvas page. The side rails' "Try" tab lists the
// scripts placed on the current page; a tap opens one in an ExperimentPane laid over the whole
// page until the pane's close button. Only one is open at a time: opening another replaces it.
#include "experiments/experiment_pane.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace quirn {
class CanvasSideRails;
}

namespace quirn::experiments {

class CanvasExperiments : public QObject {
public:
    CanvasExperiments(QWidget& page, CanvasSideRails& rails, AppState& state, PalettePtr palette,
                      MachineViewFactory machines = {});
    ~CanvasExperiments() override;

    void open(ScriptOnPage script);
    void close();
    ExperimentPane* pane() const { return pane_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& page_;
    AppState& state_;
    PalettePtr palette_;
    MachineViewFactory machines_;
    QPointer<ExperimentPane> pane_;
};

// Fills the rails' "Try" tab from the state and opens the pane over `page`; the helper lives as
// long as the page.
CanvasExperiments* attachCanvasExperiments(QWidget& page, CanvasSideRails& rails, AppState& state, PalettePtr palette,
                                           MachineViewFactory machines = {});

} // namespace quirn::experiments
