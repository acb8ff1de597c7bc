/*
 * Makes the factory that turns one pane input into a MachineView, trimming the title and giving it
 * a fallback, and sharing a copy of the declaration.
 */
#include "machines/machine_pane.h"

#include "machines/machine_view.h"

namespace quirn::machines {

experiments::MachineViewFactory machinePaneFactory(Clock* clock) {
    return [clock](PalettePtr palette, const experiments::MachinePaneInput& in, QWidget* parent) -> QWidget* {
        MachineViewConfig c;
        c.palette = std::move(palette);
        const QString title = in.title.trimmed();
        c.title = title.isEmpty() ? QStringLiteral("Machine") : title;
        c.declaration = std::make_shared<const PlainValue>(in.declaration);
        // The spec is built here just for its standing flag; its machine and issues are dropped.
        c.standing = machineFromSpec(in.declaration).standing;
        c.controls = in.controls;
        c.rebuild = in.rebuild;
        c.rebuildError = in.rebuildError;
        c.placement = experiments::CardPlacement::bounded;
        c.clock = clock;
        return new MachineView(std::move(c), parent);
    };
}

} // namespace quirn::machines
