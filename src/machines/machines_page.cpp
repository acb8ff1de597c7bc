/*
 * Builds the page as a lazy column whose item 0 is the introduction and whose later items are one
 * live view per gallery entry. The constructor sizes the column from the gallery and hands it a
 * callback. The column calls back into buildItem with an index, which makes a centred row and
 * fills it. The palette and clock stored by the constructor are passed on to the machine views
 * from there.
 */
#include "machines/machines_page.h"

#include "experiments/experiments_page.h"
#include "machines/builtin_machines.h"
#include "machines/machine_view.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace quirn::machines {

namespace {

// Colours the text through the label's palette, on a copy that is changed and set back.
QLabel* para(const QString& text, const DeskTextStyle& style, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(style.font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, style.color);
    l->setPalette(p);
    return l;
}

} // namespace

const QString MachinesPage::kIntroText = QStringLiteral(
    "Each of these is a declaration \u2014 parts built from box, cylinder, lathe, tube and extrude; joints with "
    "limits, springs and motors; gears, belts and ropes between them. Quirn itself draws every part and works out how "
    "it moves; "
    "the declaration says only what the machine is. Drag a slider to work it, and read the audit beside the drawing: "
    "every check must be at zero before a figure is worth showing anybody.");

const std::vector<MachineEntry>& machineGallery() {
    // Entries hold the address of a builder, not a built machine, so filling the gallery computes
    // no declaration. The static lives until the program ends, so references into it stay valid.
    static const std::vector<MachineEntry> gallery = {
        {QStringLiteral("Dial indicator"),
         QStringLiteral(
             "A magnetic base carrying a gauge over a carriage of gauge blocks. Slide the carriage, raise the "
             "plunger; the needle turns once per 20 units of travel."),
         &dialIndicator},
        {QStringLiteral("Turning dial"),
         QStringLiteral(
             "A graduated dial on a stand, driven by a hand knob a quarter its radius. A full turn of the "
             "knob moves the dial a quarter turn \u2014 three of its twelve marks \u2014 and the other way. A "
             "spring pawl holds it against a reverse turn."),
         &turningDial},
        {QStringLiteral("Well hoist"),
         QStringLiteral("A hand crank through a 1:3 reduction to a rope drum, with a belt-driven flywheel. One turn of "
                        "the handle is 16.8 units of rope \u2014 mechanical advantage you can wind."),
         &wellHoist},
    };
    return gallery;
}

MachinesPage::MachinesPage(PalettePtr palette, Clock* clock, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), clock_(clock) {
    // palette has been moved from by now, so the body reads palette_ instead.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // One more than the gallery for the introduction: three machines give four items, indexed 0 to
    // 3. A new gallery entry gets its row without a change here.
    const int count = static_cast<int>(machineGallery().size()) + 1;
    column_ = new experiments::LazyColumn(
        count, [this](int i) { return buildItem(i); }, 700, this);
    styleDeskScrollArea(column_->scrollArea(), *palette_);
    layout->addWidget(column_);
}

// The row is created without a parent and returned to the column that asked for it.
QWidget* MachinesPage::buildItem(int index) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 8, 16, 8);
    auto* col = new QWidget(row);
    col->setMaximumWidth(kMaxWidth);
    col->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    // The column between the stretches takes the width until it reaches kMaxWidth; what is left is
    // then split between both sides, which centres it. A row 900 wide has 868 inside its margins,
    // so 114 stays free on each side.
    h->addStretch(0);
    h->addWidget(col, 1);
    h->addStretch(0);
    row->setProperty("item", index);
    if (index == 0) {
        auto* pane = new GlassPane(palette_, 18, QMargins(20, 18, 20, 18), col);
        auto* inner = new QWidget;
        auto* iv = new QVBoxLayout(inner);
        iv->setContentsMargins(0, 0, 0, 0);
        iv->setSpacing(8);
        iv->addWidget(new Eyebrow(QStringLiteral("Machines · engine"), palette_, inner));
        iv->addWidget(
            para(QStringLiteral("Isometric part trees"), DeskType::display().withColor(palette_->ink), inner));
        iv->addWidget(para(kIntroText, DeskType::body().withColor(palette_->muted), inner));
        pane->setChild(inner);
        v->addWidget(pane);
        return row;
    }
    // Item 0 was the introduction, so item 1 is gallery entry 0 and item 3 is entry 2.
    const MachineEntry& e = machineGallery()[static_cast<size_t>(index - 1)];
    MachineViewConfig c;
    c.palette = palette_;
    c.title = e.title;
    c.subtitle = e.subtitle;
    // The builder runs each time a row is built, so a rebuilt row gets a fresh declaration.
    c.declaration = std::make_shared<const PlainValue>(e.builder());
    c.standing = true;
    // May be null, the constructor's default.
    c.clock = clock_;
    c.placement = experiments::CardPlacement::inScrollingList;
    // c is moved from here; e refers to the static gallery and can still be read below.
    auto* view = new MachineView(std::move(c), col);
    view->setObjectName(e.title);
    v->addWidget(view);
    return row;
}

} // namespace quirn::machines
