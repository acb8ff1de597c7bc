/*
 * Runs a three-step setup card in which the user gives a name, picks a stage, picks a purpose,
 * then confirms a summary. The current step and the choices are held on the overlay, while the
 * widgets that show them are throwaway: a change of step, choice or card width calls rebuild(),
 * which makes a fresh widget tree from that state. The name field is the exception, as one
 * instance is moved from tree to tree so its text survives. Typing therefore just toggles the
 * forward button and rebuilds nothing. The last step's forward button hands the trimmed name, the
 * stage label and the purpose key to the completion callback.
 */
#include "account/onboarding_overlay.h"

#include "log/log.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {

// One row of the purpose table. The key does triple duty: it is the tile's title, the value kept
// as the selection and the string passed to the completion callback, so rewording it changes what
// the receiver gets. Both strings are UTF-8 and have to go through fromUtf8.
struct Purpose {
    const char* key;
    DeskIcon icon;
    const char* subtitle;
};
// Row order is the order of the tiles. Keys must stay distinct, because a tile is marked by
// comparing its key with the selection and two equal keys would both light up.
const Purpose kPurposes[] = {
    {"NEET", DeskIcon::search, "Medical entrance"},
    {"JEE", DeskIcon::grid, "Engineering entrance"},
    {"UPSC", DeskIcon::account, "Civil services"},
    {"K\u201312 subjects", DeskIcon::book, "School, day to day"},
    {"General notes", DeskIcon::pencil, "Just thinking on paper"},
    {"Daily study help", DeskIcon::mic, "A hand when I get stuck"},
};

QLabel* onboardingLabel(const QString& text, const DeskTextStyle& style, bool wrap = false) {
    return deskTextLabel(text, style, {}, wrap);
}

// Children laid left to right, wrapping onto new rows.
class Flow : public QWidget {
public:
    // The same gap separates neighbours in a row and one row from the next.
    explicit Flow(int gap) : gap_(gap) {}
    // Items are laid out in the order they are added. Nothing is positioned here; they get their
    // geometry at the next resize event, so fill the flow before it is laid out.
    void add(QWidget* w) {
        w->setParent(this);
        items_.append(w);
    }
    // Tells the enclosing layout to ask heightForWidth(), since the number of rows depends on the
    // width granted.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return place(w, false); }
    // 520 is the inside of the widest card: 576 less the pane's side margins of 28 each.
    QSize sizeHint() const override { return {520, heightForWidth(520)}; }
    // A zero minimum width lets the card shrink the flow, which answers by growing taller. The
    // height is taken at the current width, held to at least 1.
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(1, width()))}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // Measures and, if asked, positions, in one loop so that the reported height always matches
    // the real arrangement. With tiles 228 by 74, gap 12 and width 520, the second tile starts at
    // 240 and ends at 468, the third would end at 708 and wraps to y = 86. Six tiles make three
    // rows, 3 * 74 + 2 * 12 = 246 high. With no items the height is 0.
    int place(int w, bool move) const {
        int x = 0, y = 0, rowH = 0;
        for (QWidget* item : items_) {
            // An explicit minimum size wins over a smaller size hint.
            const QSize s = item->sizeHint().expandedTo(item->minimumSize());
            // The x > 0 test keeps an item wider than the whole flow on its row; without it, such
            // an item at the start would wrap and leave an empty gap above.
            if (x > 0 && x + s.width() > w) {
                x = 0;
                y += rowH + gap_;
                rowH = 0;
            }
            if (move) item->setGeometry(x, y, s.width(), s.height());
            x += s.width() + gap_;
            rowH = std::max(rowH, s.height());
        }
        // The last row's height is added here without a trailing gap, as rows are otherwise
        // counted only on wrapping.
        return y + rowH;
    }
    int gap_;
    QList<QWidget*> items_;
};

// A stage chip: ink-filled when selected.
class Chip : public QAbstractButton {
public:
    // The selected state is fixed at construction. A click does not change the chip itself; the
    // overlay records the choice and builds new chips.
    Chip(const QString& label, bool selected, PalettePtr palette) : palette_(std::move(palette)), selected_(selected) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("stageChip"));
    }
    bool selected() const { return selected_; }
    QSize sizeHint() const override {
        // 18 pixels of padding at each side and 16 above and below. Rounding up keeps a fractional
        // text width from being cut; a 14 pixel font gives a height of 17 + 32 = 49.
        return {int(std::ceil(deskTextWidth(text(), style()))) + 36,
                int(std::ceil(style().font.pixelSize() * 1.2)) + 32};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        // Half a pixel in on each side, so the 1 pixel pen, centred on the path, stays inside the
        // widget and lands on whole pixels.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(selected_ ? pal.ink : pal.hairline, 1));
        p.setBrush(selected_ ? pal.ink : pal.faint);
        p.drawRoundedRect(r, 12, 12);
        // Text on the ink fill has to contrast with it, so a dark palette uses its paper colour
        // and a light one white.
        const QColor fg = selected_ ? (pal.dark ? pal.paper : QColor(Qt::white)) : pal.ink;
        paintDeskText(p, r, text(), style().withColor(fg), Qt::AlignCenter);
    }

private:
    // Shared by sizeHint() and paintEvent() so the chip is measured in the font it is drawn in;
    // the colour is added when painting.
    static DeskTextStyle style() { return DeskType::label().withSize(14).withWeight(600); }
    PalettePtr palette_;
    bool selected_;
};

// A purpose tile: icon, key and subtitle; the accent tint when selected.
class PurposeTile : public QAbstractButton {
public:
    // Copies the table row, whose string pointers refer to literals and so stay valid for the life
    // of the program.
    PurposeTile(const Purpose& purpose, bool selected, PalettePtr palette)
        : purpose_(purpose), palette_(std::move(palette)), selected_(selected) {
        setText(QString::fromUtf8(purpose.key));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("purposeTile"));
        setFixedSize(sizeHint());
    }
    // The flow of tiles places each at its size hint.
    QSize sizeHint() const override { return {228, 16 + 42 + 16}; }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        if (selected_) {
            p.setPen(QPen(pal.accent, 1.5));
            // The tint is stronger on a dark palette, 0.20 against 0.14. The 0.75 inset below is
            // half of the 1.5 pen, which keeps the thicker outline inside the tile.
            p.setBrush(withAlpha(pal.accent, pal.dark ? 0.20 : 0.14));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 16, 16);
        } else {
            p.setPen(QPen(pal.hairline, 1));
            p.setBrush(pal.faint);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        }
        paintDeskIcon(p, purpose_.icon, QRectF(16, (height() - 24) / 2.0, 24, 24),
                      selected_ ? pal.accentDeep : pal.ink);
        // Text starts at 54, after the left padding, the icon and a 14 pixel gap, leaving 228 - 54
        // - 16 = 158 for it.
        const qreal x = 16 + 24 + 14;
        paintDeskText(p, QRectF(x, 16, width() - x - 16, 22), text(),
                      DeskType::title().withWeight(600).withColor(pal.ink));
        // The subtitle sits 3 pixels under the title's 22 pixel line and ends at 57, just above
        // the bottom padding that begins at 58.
        paintDeskText(p, QRectF(x, 16 + 22 + 3, width() - x - 16, 16), QString::fromUtf8(purpose_.subtitle),
                      DeskType::small().withColor(pal.muted));
    }

private:
    Purpose purpose_;
    PalettePtr palette_;
    bool selected_;
};

// The narrow layout's step chip: the accent fill on the current step, a check on the done ones.
class StepChip : public QWidget {
public:
    // An indicator with no click handling. Only the height is fixed; the width comes from the
    // stepper row, which stretches its three chips equally.
    StepChip(const QString& label, DeskIcon icon, bool current, bool done, PalettePtr palette)
        : label_(label), icon_(icon), current_(current), done_(done), palette_(std::move(palette)) {
        setFixedHeight(40);
        setObjectName(QStringLiteral("stepChip"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        p.setPen(Qt::NoPen);
        p.setBrush(current_ ? pal.accent : pal.faint);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        const QColor fg = current_ ? QColor::fromRgba(fixed_colors::kOnAccent) : pal.muted;
        const qreal textW = deskTextWidth(label_, DeskType::label());
        // Centres icon, gap and text as one group. In an 88 pixel chip with 30 pixel text, the
        // icon starts at (88 - 52) / 2 = 18 and the text at 40.
        const qreal x = (width() - (16 + 6 + textW)) / 2;
        paintDeskIcon(p, done_ ? DeskIcon::check : icon_, QRectF(x, 12, 16, 16), fg);
        paintDeskText(p, QRectF(x + 22, 0, textW + 2, height()), label_,
                      DeskType::label().withWeight(current_ ? 700 : 600).withColor(fg));
    }

private:
    QString label_;
    DeskIcon icon_;
    bool current_;
    bool done_;
    PalettePtr palette_;
};

// Indexed by step number together with the icons below, so both need an entry for steps 0 to 2 in
// the same order.
const QStringList kStepLabels{QStringLiteral("You"), QStringLiteral("Goal"), QStringLiteral("Ready")};
// Ready has a sparkle of its own: a check is what a step shows once it is done.
const DeskIcon kStepIcons[] = {DeskIcon::account, DeskIcon::book, DeskIcon::sparkle};

} // namespace

// The overlay stores a stage as an index into this list but reports the label, so reordering the
// entries changes what a stored index means.
const QStringList& OnboardingOverlay::stageLabels() {
    static const QStringList labels{QStringLiteral("Primary"), QStringLiteral("High school"),
                                    QStringLiteral("Higher secondary"), QStringLiteral("College"),
                                    QStringLiteral("Working professional")};
    return labels;
}

// Derived from the tile table, so the keys accepted by choosePurpose() and prefill() cannot drift
// from the tiles on offer.
const QStringList& OnboardingOverlay::purposeKeys() {
    static const QStringList keys = [] {
        QStringList k;
        for (const auto& p : kPurposes) k << QString::fromUtf8(p.key);
        return k;
    }();
    return keys;
}

// The narrow card leaves 16 pixels at each side: 400 gives 368. The floor takes over at small
// widths, so 300 gives 280 rather than 268.
int OnboardingOverlay::cardWidth(int width) {
    return wideLayout(width) ? 576 : std::clamp(width - 32, 280, 576);
}

// The scroll area and the name field must both exist before the closing rebuild(), which uses
// them. The field is connected once here, because it is reused by each rebuild.
OnboardingOverlay::OnboardingOverlay(PalettePtr palette, Complete onComplete, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), onComplete_(std::move(onComplete)) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(scroll_, *palette_);
    name_ = new InkField(QStringLiteral("e.g. Asha"), DeskIcon::account, palette_, this);
    name_->hide();
    name_->lineEdit()->setObjectName(QStringLiteral("onboardingName"));
    connect(name_->lineEdit(), &QLineEdit::textChanged, this, [this] {
        // Updates the button in place, since a rebuild on each keystroke would replace the tree
        // around the field being typed in. The pointer is null while a rebuild is under way.
        if (continue_ && step_ == 0) continue_->setButtonEnabled(continueEnabled());
    });
    connect(name_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (step_ == 0 && continueEnabled()) next();
    });
    rebuild();
}

// Takes over whatever it recognises and leaves the rest as it was, without changing the step. A
// blank name is ignored. The stage must match a label exactly after trimming, while the purpose
// ignores case and is stored in the table's spelling, so " neet " becomes "NEET".
void OnboardingOverlay::prefill(const QString& name, const QString& stage, const QString& purpose) {
    if (!name.trimmed().isEmpty()) name_->lineEdit()->setText(name.trimmed());
    if (const qsizetype i = stageLabels().indexOf(stage.trimmed()); i >= 0) stage_ = int(i);
    for (const QString& key : purposeKeys())
        if (key.compare(purpose.trimmed(), Qt::CaseInsensitive) == 0) purpose_ = key;
    rebuild();
}

QLineEdit* OnboardingOverlay::nameField() const {
    return name_->lineEdit();
}

// The name is the one thing that holds the user back, and only on the first step; spaces alone do
// not count as a name.
bool OnboardingOverlay::continueEnabled() const {
    return step_ != 0 || !name_->lineEdit()->text().trimmed().isEmpty();
}

// Repeats the name check so that a direct call cannot pass the first step either. The step stops
// at 2, where the forward button calls complete() instead.
void OnboardingOverlay::next() {
    if (step_ == 0 && !continueEnabled()) return;
    step_ = std::clamp(step_ + 1, 0, 2);
    rebuild();
}

void OnboardingOverlay::back() {
    step_ = std::clamp(step_ - 1, 0, 2);
    rebuild();
}

// Out-of-range indexes are dropped here because stepReady() and complete() index the label list
// with the stored value unchecked.
void OnboardingOverlay::chooseStage(int index) {
    if (index < 0 || index >= stageLabels().size()) return;
    stage_ = index;
    rebuild();
}

// Needs the exact key, unlike prefill(), and ignores unknown ones. The rebuild is what moves the
// highlight, as tiles cannot change their own selected state.
void OnboardingOverlay::choosePurpose(const QString& key) {
    if (!purposeKeys().contains(key)) return;
    purpose_ = key;
    rebuild();
}

// Does not close the overlay or alter its state; what follows is up to the callback. Without one,
// nothing happens.
void OnboardingOverlay::complete() {
    if (onComplete_) onComplete_(name_->lineEdit()->text().trimmed(), stageLabels()[stage_], purpose_);
}

void OnboardingOverlay::resizeEvent(QResizeEvent*) {
    scroll_->setGeometry(rect());
    // Rebuilds when the layout kind flips or the card's width would differ. Between two wide sizes
    // the card stays 576, so resizing the scroll area is enough; going from 400 to 410 in the
    // narrow layout changes it from 368 to 378 and does rebuild.
    if (wideLayout(width()) != wide_ || (card_ && card_->width() != cardWidth(width()))) rebuild();
}

// Builds the bottom row of a step and records its forward button as the one the name field's
// handler enables and disables, so a step should call it once.
QWidget* OnboardingOverlay::navRow(bool withBack, const QString& forward, bool enabled,
                                   std::function<void()> onForward) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 0);
    if (withBack) {
        auto* b = new GhostButton(QStringLiteral("Back"), palette_);
        b->setObjectName(QStringLiteral("back"));
        b->setOnTap([this] { back(); });
        line->addWidget(b);
    }
    line->addStretch();
    HighlighterButton::Options o;
    o.icon = DeskIcon::arrowRight;
    o.enabled = enabled;
    auto* f = new HighlighterButton(forward, palette_, o);
    f->setObjectName(QStringLiteral("forward"));
    f->setOnPressed(std::move(onForward));
    line->addWidget(f);
    continue_ = f;
    return row;
}

QWidget* OnboardingOverlay::stepYou() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(new Eyebrow(QStringLiteral("Step 1 of 3"), palette_));
    col->addWidget(onboardingLabel(QStringLiteral("Set up your desk"), DeskType::display().withColor(palette_->ink)));
    col->addWidget(onboardingLabel(
        QStringLiteral("A notebook that learns how you study. Tell it a little, or just say it out loud."),
        DeskType::body().withColor(palette_->muted), true));
    col->addSpacing(8);
    col->addWidget(new Eyebrow(QStringLiteral("Your name"), palette_));
    // Moves the shared field into this step's body. Changing a widget's parent hides it, hence the
    // show() that follows.
    name_->setParent(body);
    name_->show();
    col->addWidget(name_);
    col->addSpacing(8);
    col->addWidget(new Eyebrow(QStringLiteral("Where are you right now?"), palette_));
    auto* chips = new Flow(10);
    for (int i = 0; i < stageLabels().size(); ++i) {
        auto* chip = new Chip(stageLabels()[i], i == stage_, palette_);
        // The index is captured by value, as the loop variable is gone by the time of a click.
        connect(chip, &QAbstractButton::clicked, this, [this, i] { chooseStage(i); });
        chips->add(chip);
    }
    col->addWidget(chips);
    col->addWidget(navRow(false, QStringLiteral("Continue"), continueEnabled(), [this] { next(); }));
    return body;
}

QWidget* OnboardingOverlay::stepGoal() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(new Eyebrow(QStringLiteral("Step 2 of 3"), palette_));
    col->addWidget(
        onboardingLabel(QStringLiteral("What brings you here?"), DeskType::display().withColor(palette_->ink)));
    col->addWidget(
        onboardingLabel(QString::fromUtf8("Pick the one that fits best. Brio tunes its help around it \u2014 you "
                                          "can change it any time."),
                        DeskType::body().withColor(palette_->muted), true));
    auto* tiles = new Flow(12);
    for (const Purpose& p : kPurposes) {
        const QString key = QString::fromUtf8(p.key);
        auto* tile = new PurposeTile(p, key == purpose_, palette_);
        connect(tile, &QAbstractButton::clicked, this, [this, key] { choosePurpose(key); });
        tiles->add(tile);
    }
    col->addWidget(tiles);
    col->addWidget(navRow(true, QStringLiteral("Continue"), true, [this] { next(); }));
    return body;
}

// The values are copied into labels as the step is built. Coming back here after an edit shows the
// new ones, because each step change builds the body again.
QWidget* OnboardingOverlay::stepReady() {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(new Eyebrow(QString::fromUtf8("You\u2019re set"), palette_));
    col->addWidget(
        onboardingLabel(QStringLiteral("Your desk is ready."), DeskType::display().withColor(palette_->ink)));
    col->addWidget(onboardingLabel(QStringLiteral("Brio, your AI tutor, is one tap away when you want it."),
                                   DeskType::body().withColor(palette_->muted), true));
    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("summary"));
    auto* rows = new QVBoxLayout(summary);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(14);
    const std::pair<QString, QString> entries[] = {
        {QStringLiteral("Name"), name_->lineEdit()->text().trimmed()},
        {QStringLiteral("Studying for"), purpose_},
        {QStringLiteral("Stage"), stageLabels()[stage_]},
    };
    for (const auto& [label, value] : entries) {
        auto* line = new QHBoxLayout;
        line->addWidget(onboardingLabel(label, DeskType::body().withColor(palette_->muted)));
        line->addStretch();
        auto* v = onboardingLabel(value, DeskType::title().withWeight(600).withColor(palette_->ink));
        v->setObjectName(QStringLiteral("summaryValue"));
        line->addWidget(v);
        rows->addLayout(line);
    }
    // The box: faint fill and a hairline border.
    summary->setAutoFillBackground(false);
    // The #summary selector must match the object name above; it keeps the border off the labels
    // inside. The colours are written with their alpha so translucent ones stay so.
    summary->setStyleSheet(QStringLiteral("#summary { background: %1; border: 1px solid %2; border-radius: 16px; }")
                               .arg(palette_->faint.name(QColor::HexArgb), palette_->hairline.name(QColor::HexArgb)));
    // Makes a plain QWidget draw the background and border from its style sheet.
    summary->setAttribute(Qt::WA_StyledBackground);
    col->addWidget(summary);
    col->addWidget(navRow(true, QStringLiteral("Open my notebook"), true, [this] { complete(); }));
    return body;
}

QWidget* OnboardingOverlay::stepBody() {
    if (step_ == 0) return stepYou();
    if (step_ == 1) return stepGoal();
    return stepReady();
}

// Replaces the whole content from the current state. The order matters: rescue the name field,
// forget the old button, build the new tree, then swap it in and retire the old one.
void OnboardingOverlay::rebuild() {
    // The name field outlives the step bodies.
    name_->hide();
    // Until this runs the field may be a child of the old body and would be destroyed along with
    // it.
    name_->setParent(this);
    // The old button is about to go, so the text handler must not reach it; navRow() sets the new
    // one.
    continue_ = nullptr;
    // Remembered so resizeEvent() can tell when the layout kind has changed.
    wide_ = wideLayout(width());
    const int cardW = cardWidth(width());

    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 24, 0, 24);
    auto* pane = new GlassPane(palette_, 16, QMargins(28, 26, 28, 24));
    pane->setFixedWidth(cardW);
    pane->setObjectName(QStringLiteral("onboardingCard"));
    QWidget* body = stepBody();
    pane->setChild(body);
    // 50 is the pane's top and bottom margins, 26 + 24, so the pane cannot be squeezed below its
    // body and the area scrolls instead.
    pane->setMinimumHeight(body->sizeHint().height() + 50);
    card_ = pane;
    if (wide_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(0);
        row->addStretch();
        auto* tabs = new QVBoxLayout;
        tabs->setContentsMargins(0, 40, 0, 0);
        tabs->setSpacing(8);
        for (int i = 0; i < 3; ++i)
            tabs->addWidget(new IndexTab(kStepLabels[i], kStepIcons[i], step_ == i, step_ > i && i < 2, palette_));
        tabs->addStretch();
        row->addLayout(tabs);
        row->addSpacing(-2); // the card overlaps the tabs' right edge
        row->addWidget(pane, 0, Qt::AlignTop);
        row->addStretch();
        outer->addStretch();
        outer->addLayout(row);
        outer->addStretch();
    } else {
        auto* col = new QVBoxLayout;
        col->setSpacing(14);
        auto* stepper = new QHBoxLayout;
        stepper->setSpacing(8);
        for (int i = 0; i < 3; ++i)
            stepper->addWidget(new StepChip(kStepLabels[i], kStepIcons[i], step_ == i, i < step_, palette_), 1);
        auto* stepperBox = new QWidget;
        stepperBox->setLayout(stepper);
        stepper->setContentsMargins(0, 0, 0, 0);
        stepperBox->setFixedWidth(cardW);
        col->addWidget(stepperBox, 0, Qt::AlignHCenter);
        col->addWidget(pane, 0, Qt::AlignHCenter);
        outer->addStretch();
        outer->addLayout(col);
        outer->addStretch();
    }
    // 48 matches the two 24 pixel outer margins. When the window is taller than the card, the
    // stretches above and below share the spare height and centre it; the floor of 0 covers a
    // window shorter than 48.
    content->setMinimumHeight(std::max(0, height() - 48));
    Log::i(QStringLiteral("Onboarding"), QStringLiteral("step"),
           nlohmann::ordered_json{{"step", step_ + 1},
                                  {"name", name_->lineEdit()->text().trimmed().toStdString()},
                                  {"purpose", purpose_.toStdString()}});
    // The old content is taken out first, since setWidget() would delete it at once. A rebuild
    // often starts from a click on a button inside that content, so deletion waits for the event
    // loop, after the button's signal has finished. On the first run there is nothing to take.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(content);
    scroll_->setGeometry(rect());
    // Moving the field between parents loses its focus, so it is given back once the new tree is
    // in place, including after a stage chip is clicked.
    if (step_ == 0) name_->lineEdit()->setFocus();
}

} // namespace quirn
