// The mechanism simulator's gallery: an introduction and the three built-in machines, each a
// live MachineView, in a lazily built column at most 640 wide.
#pragma once

#include "machines/machine_spec.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

namespace quirn {
class Clock;
}
namespace quirn::experiments {
class LazyColumn;
}

namespace quirn::machines {

struct MachineEntry {
    QString title;
    QString subtitle;
    std::function<PlainValue()> builder;
};

// Built once, then shared.
const std::vector<MachineEntry>& machineGallery();

class MachinesPage : public QWidget {
public:
    static constexpr int kMaxWidth = 640;
    static const QString kIntroText;

    explicit MachinesPage(PalettePtr palette, Clock* clock = nullptr, QWidget* parent = nullptr);
    experiments::LazyColumn* column() const { return column_; }

private:
    QWidget* buildItem(int index);

    PalettePtr palette_;
    Clock* clock_;
    experiments::LazyColumn* column_;
};

} // namespace quirn::machines
