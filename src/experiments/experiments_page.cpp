/*
 * Builds a scrolling gallery whose item 0 is the introduction, items 1 to 25 the entries of
 * galleryEntries, and the last two the gravity drop and the mesh viewer. ExperimentsPage gives
 * LazyColumn a callback to buildItem, and LazyColumn calls it for placeholders near the viewport.
 * Scrolling, resizing and scrollToItem lead to updateWindow, which compares placeholder geometry
 * with the scroll position and creates or deletes contents. The item number ties the parts
 * together: headingOf and buildItem both read entry item - 1 and share the limits 25 and 26, so
 * those and kItemCount must change along with the table.
 */
#include "experiments/experiments_page.h"

#include "experiments/gravity_drop_sim.h"
#include "experiments/soft_mesh_view.h"
#include "experiments/wren_experiment_view.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace quirn::experiments {

// Position in the table is what links an entry to its item, so reordering entries reorders the
// page. An entry with a null heading continues the subject of the entries before it, so moving the
// first entry of a subject also moves its heading.
const std::vector<GalleryEntry>& galleryEntries() {
    // Built once, at the first call, and kept until the program ends, so references to entries
    // stay valid. The fields point to string literals with non-ASCII characters, which is why the
    // readers convert them with fromUtf8.
    static const std::vector<GalleryEntry> entries = {
        {"Physics", "assets/experiments/physics_projectile.wbc", "Projectile — drag to aim",
         "Pull back from the launcher and release. Angle and speed are one gesture, so the trade-off between them is "
         "the thing you feel."},
        {nullptr, "assets/experiments/pendulum.wbc", "Pendulum",
         "The period depends on length and gravity but not on mass. Grow the bob and the swing keeps time."},
        {nullptr, "assets/experiments/ohms_law.wbc", "Ohm’s law",
         "Predict the current before you read the ammeter. Double the voltage and it doubles; double the resistance "
         "and it halves."},
        {nullptr, "assets/experiments/hookes_law.wbc", "Hooke’s law",
         "Pull the mass down and the force–extension graph fills in behind you. Let go and the same constant becomes "
         "a period."},
        {nullptr, "assets/experiments/optics_lens.wbc", "Converging lens — ray diagram",
         "Slide the object along the axis. Inside the focal length the image flips to virtual and the rays stop "
         "meeting."},
        {nullptr, "assets/experiments/photoelectric.wbc", "Photoelectric effect",
         "Full brightness below the threshold emits nothing. More photons does not make any one of them stronger."},
        {nullptr, "assets/experiments/gravity_drop.wbc", "Gravity drop",
         "Physics, drawing and controls all declared in the .wbc."},
        {nullptr, "assets/experiments/emf_force.wbc", "Motor effect F = I × B",
         "Software 3D. Orbit the camera to see the force stay perpendicular to I and B — maximum at right angles, zero "
         "when parallel."},
        {"Electronics", "assets/experiments/electronics_logic_gates.wbc", "Logic gates and their truth tables",
         "Toggle the inputs and watch the row light up. NAND is here because every other gate can be built from it."},
        {"Electromagnetic waves", "assets/experiments/em_wave.wbc", "E and B, and c = f x wavelength",
         "The two fields peak together on perpendicular planes. Raise the frequency and the wavelength shortens to "
         "keep the product fixed."},
        {"Chemistry", "assets/experiments/chem_balance.wbc", "Balance the equation",
         "Type the coefficients; the tally counts every atom on each side as you go. Balanced is not enough — it has "
         "to be in lowest terms."},
        {nullptr, "assets/experiments/chem_titration.wbc", "Acid–base titration",
         "pH barely moves for 20 cm³, then crosses seven in about one drop. Pick the wrong indicator and the colour "
         "stops telling you anything."},
        {nullptr, "assets/experiments/gas_boyle.wbc", "Boyle’s law — push the piston",
         "Pressure rises because each particle hits the wall more often, not because the gas resists. The speeds "
         "never change."},
        {"Organic chemistry", "assets/experiments/organic_isomers.wbc", "Isomers of C5H12",
         "Three structures, one formula. Tapping the wrong one tells you what you actually picked."},
        {"Biology", "assets/experiments/bio_neuron.wbc", "Label the neuron",
         "Drag each label onto the part it names. A label on the wrong part says what that part is."},
        {nullptr, "assets/experiments/bio_punnett.wbc", "Mendel’s cross",
         "Commit to the ratio before the grid fills in. It is 3:1 only for Tt × Tt, which is the half everyone "
         "forgets."},
        {"Mathematics", "assets/experiments/math_tangent.wbc", "Tangents and turning points",
         "Drag the point along the curve. The tangent is drawn from the derivative, so find where it flattens."},
        {nullptr, "assets/experiments/math_unit_circle.wbc", "The unit circle",
         "Sine and cosine as two legs of a triangle. Drag past 90° and cos goes negative because the adjacent side "
         "turns round."},
        {"Geometry", "assets/experiments/math_pythagoras.wbc", "Pythagoras, as areas",
         "a² + b² = c² was a statement about squares before it was an equation. Drag the corner and the two small "
         "ones always fill the big."},
        {nullptr, "assets/experiments/geometry_circle_theorem.wbc", "Angle at the centre",
         "Move P anywhere along the major arc and its angle does not budge, while the centre angle stays at exactly "
         "twice it."},
        {"Probability", "assets/experiments/probability_galton.wbc", "Galton board",
         "Nothing steers a bead toward the middle. There are simply more routes there — the bell shape is counting, "
         "not force."},
        {"History", "assets/experiments/history_timeline.wbc", "Order the events",
         "Tap two cards to swap them. The years stay hidden until the order is right — otherwise this is sorting "
         "numbers."},
        {"Sociology", "assets/experiments/sociology_schelling.wbc", "Schelling’s segregation model",
         "Nobody on the board wants a segregated neighbourhood. Ask for 30% of your neighbours to be alike and it "
         "separates anyway, every time."},
        {"Accountancy", "assets/experiments/account_trial_balance.wbc", "Find the missing figure",
         "The amount is arithmetic; the column is understanding. The right figure in the wrong column is a different "
         "mistake, and it says so."},
        {"How a language model works", "assets/experiments/llm_next_token.wbc", "Predicting one token",
         "What Brio is doing. Temperature reshapes the distribution — at 0 it is not more accurate, only more "
         "certain."},
    };
    return entries;
}

namespace {

// A subject heading: the text upper-cased in the muted colour and a rule filling the line.
class Heading : public QWidget {
public:
    // Only the painted copy is upper-cased; the accessible name keeps the original spelling, so
    // assistive tools get the normal word.
    Heading(const QString& text, PalettePtr palette, QWidget* parent = nullptr)
        : QWidget(parent), text_(text.toUpper()), palette_(std::move(palette)) {
        setFixedHeight(34);
        setAccessibleName(text);
    }
    // Returns the upper-cased text, not the string given to the constructor.
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Colours come from the shared palette at each paint, so a repaint is enough to pick up
        // changed palette values.
        const DeskTextStyle style = DeskType::eyebrow().withColor(palette_->muted);
        // Measured in the same style as it is painted with, because the rule starts 14 px after
        // this width.
        const qreal w = deskTextWidth(text_, style);
        paintDeskText(p, QRectF(0, 10, w + 4, 20), text_, style);
        p.setPen(QPen(palette_->hairline, 1));
        // The text box spans y 10 to 30, so its middle is 20. The extra half pixel puts the 1 px
        // line on the centre of a pixel row instead of across two.
        p.drawLine(QPointF(w + 14, 20.5), QPointF(width(), 20.5));
    }

private:
    QString text_;
    PalettePtr palette_;
};

// Makes a wrapping label in a desk text style. The colour goes through the palette's WindowText
// role, which QLabel uses for plain text, and the parent owns the label.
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

// ---- the lazy column -------------------------------------------------------------------------

LazyColumn::LazyColumn(int count, Builder build, int estimatedHeight, QWidget* parent)
    : QWidget(parent), build_(std::move(build)), estimated_(estimatedHeight) {
    // Creates every placeholder at once but no content. With 28 items of 720 px the column is
    // already over 20,000 px high, so the scroll bar has a useful range before any card exists.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    // Lets the inner widget follow the viewport's width, so wrapped text and cards reflow; with
    // the horizontal bar off there is no sideways scrolling.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(0, 16, 0, 48);
    column_->setSpacing(18);
    for (int i = 0; i < count; ++i) {
        auto* holder = new QWidget(inner);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        // Stands in for the unknown height of the content until updateWindow builds it. Without it
        // the empty placeholders would collapse, all of them would lie near the viewport and all
        // would be built.
        holder->setMinimumHeight(estimated_);
        column_->addWidget(holder);
        slots_.push_back({holder, nullptr});
    }
    // Takes up spare height when the items are shorter than the viewport, so they stay at the top.
    column_->addStretch(1);
    // The scroll area takes ownership of the inner widget, and through it of the placeholders and
    // their contents.
    scroll_->setWidget(inner);
    outer->addWidget(scroll_);
    // Passing this as the context object ends the connection when the column is destroyed, so the
    // lambda cannot run on a dead object.
    QObject::connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateWindow(); });
}

// Null means either an index out of range or an item that is not built now. The pointer is good
// only until updateWindow drops the item, so callers should not keep it.
QWidget* LazyColumn::item(int index) const {
    return index >= 0 && index < count() ? slots_[index].content : nullptr;
}

int LazyColumn::builtCount() const {
    int n = 0;
    // The comparison adds 1 for a built slot and 0 for an empty one.
    for (const auto& s : slots_) n += s.content != nullptr;
    return n;
}

// A new height changes both windows in updateWindow. The constructor builds nothing, so the resize
// on first showing is also what fills the first screen.
void LazyColumn::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateWindow();
}

// Works with two windows around the viewport. With top 2000 and a view of 800, items touching 1600
// to 3200 are built and items wholly outside -400 to 5200 are deleted. Items in between stay as
// they are, so scrolling back and forth over one edge does not keep destroying and rebuilding a
// card.
void LazyColumn::updateWindow() {
    // Building or deleting content changes heights, which can move the scroll bar and call this
    // method again through valueChanged. The nested call returns at once, so the loop over the
    // slots is never entered twice.
    if (updating_) return;
    updating_ = true;
    const int top = scroll_->verticalScrollBar()->value();
    // A viewport with no height yet would make both windows empty, so at least 1 px is assumed.
    const int view = std::max(1, scroll_->viewport()->height());
    const int buildFrom = top - view / 2, buildTo = top + view + view / 2;
    const int keepFrom = top - 3 * view, keepTo = top + 4 * view;
    for (auto& s : slots_) {
        // Placeholder geometry is relative to the inner widget, the same coordinates the scroll
        // value uses, so the two compare directly.
        const QRect g = s.holder->geometry();
        const bool near = g.bottom() >= buildFrom && g.top() <= buildTo;
        const bool far = g.bottom() < keepFrom || g.top() > keepTo;
        if (near && !s.content) {
            // The slots lie contiguously in the vector, so the address difference is the item
            // index.
            s.content = build_(static_cast<int>(&s - slots_.data()));
            // Adding to the layout makes the placeholder the parent, and so the owner, of the
            // widget the builder returned.
            s.holder->layout()->addWidget(s.content);
            // Drops the estimate or the remembered height, so the placeholder can shrink to what
            // the content needs.
            s.holder->setMinimumHeight(0);
            // A child added to a parent that is already visible is not shown at once, so it is
            // shown here.
            s.content->show();
        } else if (far && s.content) {
            // Keep the item's height so the scroll position does not jump.
            s.holder->setMinimumHeight(s.holder->height());
            // Deletion also takes the widget out of the placeholder's layout. The pointer is then
            // cleared so that item() reports null and the next near pass builds again.
            delete s.content;
            s.content = nullptr;
        }
    }
    // Applies the new heights now instead of at the next event, so later geometry reads are
    // current. It runs before the flag is cleared, because it can move the scroll bar too.
    if (scroll_->widget()) scroll_->widget()->layout()->activate();
    updating_ = false;
}

// Puts the item's top at the top of the viewport, or as near as the scroll range allows for the
// last items. An index out of range does nothing.
void LazyColumn::scrollToItem(int index) {
    if (index < 0 || index >= count()) return;
    scroll_->verticalScrollBar()->setValue(slots_[index].holder->geometry().top());
    // setValue emits no signal when the value is unchanged, so the window is updated explicitly.
    updateWindow();
}

// ---- the page --------------------------------------------------------------------------------

QString ExperimentsPage::headingOf(int item) {
    // Item 9 reads entry 8 and gives "Electronics"; item 2 reads entry 1, whose heading is null,
    // and gives an empty string.
    if (item >= 1 && item <= 25) {
        const char* h = galleryEntries()[item - 1].heading;
        return h ? QString::fromUtf8(h) : QString();
    }
    // Item 27 shares the heading above item 26, so it returns an empty string, as do item 0 and
    // numbers out of range.
    return item == 26 ? QStringLiteral("Renderer proofs") : QString();
}

ExperimentsPage::ExperimentsPage(PalettePtr palette, Clock* clock, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), clock_(clock) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback captures this, which is sound because the column is a child of the page and is
    // destroyed with it. 720 is only the height assumed for items not built so far.
    column_ = new LazyColumn(
        kItemCount, [this](int i) { return buildItem(i); }, 720, this);
    styleDeskScrollArea(column_->scrollArea(), *palette_);
    layout->addWidget(column_);
}

// Returns a row without a parent; LazyColumn takes ownership when it adds the row to a
// placeholder. It can run many times for one index, so it must not rely on state left by an
// earlier build.
QWidget* ExperimentsPage::buildItem(int index) {
    // Every item is centred and at most 640 wide.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(16, 0, 16, 0);
    auto* col = new QWidget(row);
    col->setMaximumWidth(kMaxWidth);
    col->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    h->addStretch(0);
    // The column is the only part with a stretch factor, so it grows first, up to its maximum
    // width. In a row 1000 wide, the margins leave 968, the column takes 640 and about 164 is left
    // on each side.
    h->addWidget(col, 1);
    h->addStretch(0);
    row->setProperty("item", index);
    if (index == 0) {
        v->addWidget(new Eyebrow(QStringLiteral("Experiments · proof of concept"), palette_, col));
        v->addWidget(para(QStringLiteral("Interactive textbook experiments"),
                          DeskType::display().withColor(palette_->ink), col));
        v->addWidget(
            para(QStringLiteral("Quirn draws every card here itself, with no web page or 3D add-on inside, so each "
                                "looks the same on every computer. They are the very experiments your lessons "
                                "show. Each card under a subject heading is a small ready-made program in the "
                                "Wren language, kept apart from Quirn's own code."),
                 DeskType::body().withColor(palette_->muted), col));
        // The introduction has no heading or card, and returning here keeps index - 1 below from
        // reaching -1.
        return row;
    }
    const QString heading = headingOf(index);
    // Added only when there is text, since an empty heading would still take its 34 px and the
    // spacing.
    if (!heading.isEmpty()) v->addWidget(new Heading(heading, palette_, col));
    if (index <= 25) {
        const GalleryEntry& e = galleryEntries()[index - 1];
        WrenExperimentView::Config c;
        c.palette = palette_;
        c.assetPath = QString::fromUtf8(e.assetPath);
        c.title = QString::fromUtf8(e.title);
        c.blurb = QString::fromUtf8(e.blurb);
        c.canvasWidth = 400;
        c.clock = clock_;
        v->addWidget(new WrenExperimentView(std::move(c), col));
    } else if (index == 26) {
        // A null clock_ is allowed here: GravityDropSim then uses Clock::instance().
        v->addWidget(new GravityDropSim(palette_, CardPlacement::inScrollingList, clock_, col));
    } else {
        v->addWidget(new SoftMeshView(
            palette_, QStringLiteral("assets/experiments/skull.obj"), QStringLiteral("Skull — SoftMesh 3D renderer"),
            QStringLiteral("A low-poly OBJ mesh, software-rendered: CPU transform + depth-sort + flat shading. Orbit / "
                           "pan / zoom; toggle wireframe for the Tier-1 look."),
            CardPlacement::inScrollingList, clock_, col));
    }
    return row;
}

} // namespace quirn::experiments
