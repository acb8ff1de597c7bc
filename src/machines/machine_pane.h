// The experiment pane's machine case: a page script that declares a machine opens as a
// MachineView, standing as its declaration says, with the script's controls and rebuild.
#pragma once

#include "experiments/experiment_pane.h"

namespace quirn {
class Clock;
}

namespace quirn::machines {

experiments::MachineViewFactory machinePaneFactory(Clock* clock = nullptr);

} // namespace quirn::machines
