/*
 * Shows a column of tabs beside the page and, next to them, one panel listing pages, links, taught
 * sessions or experiments; a small dialog collects a new link. A tab tap changes `open_` and runs
 * refresh(), which gathers the current data, compares it with the `shown...` snapshot and rebuilds
 * and resizes the panel only when something differs. Row taps are answered from that snapshot
 * through callbacks, while adding, duplicating, deleting and reordering go straight to the model.
 * Nothing here subscribes to the model, so refresh() has to be called after the model, the
 * sessions or the experiments change.
 */
#include "canvas/canvas_rails.h"

#include "theme/quirn_theme.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quirn {

namespace {
constexpr int kTabWidth = 32;
constexpr int kPanelWidth = 224;
constexpr int kPanelMaxHeight = 380;
constexpr int kPanelGap = 8;
// Given as a fixed colour, so the page delete cross looks the same on light and dark palettes; the
// link and session crosses use the muted colour instead.
constexpr QRgb kDeleteGlyph = 0xFFC2543B;

// The rails' colours: on the light palette the frosted white tabs and panel they were drawn
// with; on a dark one the palette's own glass, hairline and text, so they do not glare white.
struct RailColours {
    QColor tabFill, panelFill, border, divider, ink, muted, accent, deepAccent;
};

// A see-through fill made solid: the colour it shows over blank paper, so ink on the page below
// never shows through the tabs' and the panel's words.
QColor solidOverPaper(const QColor& fill) {
    // Each channel is mixed as fill * a + paper * (1 - a), and the result is fully opaque. White
    // at alpha 200 gives a = 0.784 and comes out as (252, 251, 248), a little warmer than pure
    // white.
    const QColor paper(0xF1, 0xEB, 0xDD);
    const double a = fill.alphaF();
    return QColor(int(std::lround(fill.red() * a + paper.red() * (1 - a))),
                  int(std::lround(fill.green() * a + paper.green() * (1 - a))),
                  int(std::lround(fill.blue() * a + paper.blue() * (1 - a))));
}

RailColours railColours(const MockPalette& pal) {
    if (!pal.dark)
        return {solidOverPaper(QColor(255, 255, 255, 200)),
                solidOverPaper(QColor(255, 255, 255, 235)),
                QColor(33, 49, 75, 40),
                QColor(33, 49, 75, 30),
                QColor::fromRgba(0xFF21314B),
                QColor::fromRgba(0xFF6A7286),
                QColor::fromRgba(0xFFE8A33D),
                QColor::fromRgba(0xFF8A5A12)};
    // The paper mixed in by solidOverPaper is light, so a very transparent dark glass would come
    // out pale. Raising its alpha to at least 0.92 keeps the paper's share to 8 percent or less.
    QColor glass = pal.glass;
    glass.setAlphaF(std::max(glass.alphaF(), 0.92f));
    glass = solidOverPaper(glass);
    // The border gets a minimum alpha of 0.2 so the edge of a tab stays visible; the divider
    // inside the panel keeps the plain hairline. The dark palette has one accent, which fills both
    // accent slots.
    QColor border = pal.hairline;
    border.setAlphaF(std::max(border.alphaF(), 0.2f));
    return {glass, glass, border, pal.hairline, pal.ink, pal.muted, pal.accent, pal.accent};
}

// The alpha is written as an integer from 0 to 255, which Qt style sheets accept in rgba(), so no
// conversion to a fraction is needed.
QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

struct KindRow {
    FlagKind kind;
    const char* label;
    const char* glyph;
};
// The rows must stand in the order of FlagKind's numeric values, because glyphFor() uses the kind
// as an index into this table. A new kind needs its row at the matching position, and a slot in
// the dialog's `chips_`.
constexpr KindRow kKinds[] = {{FlagKind::link, "External link", "\u2197"},
                              {FlagKind::chat, "Brio chat", "\u275D"},
                              {FlagKind::page, "Notebook page", "\u25A4"},
                              {FlagKind::book, "Book page", "\u25A5"}};

QString glyphFor(FlagKind kind) {
    return QString::fromUtf8(kKinds[static_cast<int>(kind)].glyph);
}

// QColor::name() writes #rrggbb without alpha, so any transparency in the colour is dropped and
// the mini icons are drawn opaque.
QString hex(QRgb c) {
    return QColor::fromRgba(c).name();
}

// The parent owns the button. With no text label to read, the name serves both as tooltip and as
// the accessible name, and NoFocus keeps a tap from taking keyboard focus away from where it was.
QToolButton* miniIcon(const QString& glyph, QRgb colour, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(glyph);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; font-size: 14px; padding: 0 3px; }").arg(hex(colour)));
    return b;
}
} // namespace

// Qt reports a move's destination as the gap before which the row is inserted, counted while the
// row is still in its old place. Moving down therefore loses one: from 1 to slot 4 ends at index
// 3. Moving up does not: from 3 to slot 1 ends at 1. Slots 2 and 3 both leave row 2 where it is.
int reorderTargetFor(int from, int slot) {
    return from < slot ? slot - 1 : slot;
}

QString sessionClock(const QDateTime& local) {
    const int h = local.time().hour();
    // Hours 0 and 12 both read as 12, so 00:05 becomes "12:05 am", 12:05 becomes "12:05 pm" and
    // 13:05 becomes "1:05 pm". The minutes are padded to two digits.
    const int shown = h % 12 == 0 ? 12 : h % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(shown)
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(h < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QString sessionRowTitle(const whiteboard::BoardSession& session) {
    if (!session.title.isEmpty()) return session.title;
    return QStringLiteral("Session at ") + sessionClock(whiteboard::boardInstantToLocal(session.startedAt));
}

QString sessionRowDetail(const whiteboard::BoardSession& session) {
    QStringList parts{sessionClock(whiteboard::boardInstantToLocal(session.startedAt))};
    // The division cuts off the remainder, so a length of 90'000 reads "1 min" and one of 59'999
    // gives 0 and leaves the part out. A full line looks like "3:05 pm · 12 min · lecture".
    const int64_t minutes = session.length() / 60'000;
    if (minutes >= 1) parts << QStringLiteral("%1 min").arg(minutes);
    if (session.mode == whiteboard::BoardMode::lecture) parts << QStringLiteral("lecture");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString sessionDeleteQuestion(const whiteboard::BoardSession& session) {
    // An untitled session is called "this session" here rather than by its start time, so the
    // sentence reads naturally without quotation marks.
    const QString name = session.title.isEmpty() ? QStringLiteral("this session")
                                                 : QStringLiteral("\"") + session.title + QStringLiteral("\"");
    return name + QStringLiteral(" will be removed from this page for good.");
}

// --- the add-flag dialog -------------------------------------------------------------------------

AddFlagDialog::AddFlagDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Link this page"));
    setObjectName(QStringLiteral("addFlagDialog"));
    auto* col = new QVBoxLayout(this);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    // A button group is exclusive by default, so checking one chip unchecks the one before;
    // choose() relies on this and only ever checks.
    auto* group = new QButtonGroup(this);
    for (const KindRow& k : kKinds) {
        auto* chip = new QToolButton(this);
        chip->setText(QString::fromUtf8(k.glyph) + QStringLiteral(" ") + QString::fromLatin1(k.label));
        chip->setCheckable(true);
        chip->setAccessibleName(QString::fromLatin1(k.label));
        group->addButton(chip);
        chips->addWidget(chip);
        // Stored by the kind's value, not by the loop position, so that chip(kind) can find it.
        // The click handler keeps its own copy of the kind.
        chips_[static_cast<std::size_t>(k.kind)] = chip;
        connect(chip, &QToolButton::clicked, this, [this, kind = k.kind] { choose(kind); });
    }
    chips->addStretch(1);
    col->addLayout(chips);
    col->addWidget(new QLabel(QStringLiteral("Label"), this));
    label_ = new QLineEdit(this);
    label_->setPlaceholderText(QStringLiteral("e.g. NCERT p.212"));
    col->addWidget(label_);
    targetCaption_ = new QLabel(this);
    target_ = new QLineEdit(this);
    col->addWidget(targetCaption_);
    col->addWidget(target_);
    problem_ = new QLabel(QStringLiteral("Only a web address (http or https) can open from a link."), this);
    problem_->setStyleSheet(QStringLiteral("color: #B81414;"));
    problem_->setWordWrap(true);
    problem_->hide();
    col->addWidget(problem_);
    // The message belongs to the address that was just refused, so the first edit takes it away;
    // tryAdd() shows it again if the new text fails too.
    connect(target_, &QLineEdit::textChanged, problem_, &QWidget::hide);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    add_ = new QPushButton(QStringLiteral("Add"), this);
    add_->setDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(add_);
    col->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, &AddFlagDialog::tryAdd);
    // Sets the starting kind through the same path as a tap. It has to come after the chips, the
    // caption and the target field exist, since choose() touches all of them.
    choose(FlagKind::link);
    label_->setFocus();
}

void AddFlagDialog::choose(FlagKind kind) {
    kind_ = kind;
    chip(kind)->setChecked(true);
    // One target text serves both kinds that read it; only its caption and hint change.
    const bool shows = kind == FlagKind::link || kind == FlagKind::page;
    // Chat and book flags show no target field. The text in it is kept while hidden, so switching
    // back to a link or page brings it back.
    targetCaption_->setVisible(shows);
    target_->setVisible(shows);
    if (kind == FlagKind::link) {
        targetCaption_->setText(QStringLiteral("URL"));
        target_->setPlaceholderText(QStringLiteral("https://\u2026"));
        target_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    } else if (kind == FlagKind::page) {
        targetCaption_->setText(QStringLiteral("Page"));
        target_->setPlaceholderText(QStringLiteral("Page number"));
        // Input method hints only steer an on-screen keyboard towards digits; they do not reject
        // other characters typed into the field.
        target_->setInputMethodHints(Qt::ImhDigitsOnly);
    }
}

void AddFlagDialog::tryAdd() {
    // A label of nothing but spaces counts as empty. The dialog then simply stays open, because a
    // flag without a label would give a row with no words in it.
    const QString label = label_->text().trimmed();
    if (label.isEmpty()) return;
    PageFlag flag;
    flag.kind = kind_;
    flag.label = label.toStdString();
    // An empty target is allowed for every kind, links included; the address check below runs only
    // on a link that has some text.
    const QString target = target_->text().trimmed();
    // A link that could not open (a file, a mail or a script address) is not added.
    if (kind_ == FlagKind::link && !target.isEmpty() && !linkFlagUrl(target).isValid()) {
        problem_->show();
        return;
    }
    if (!target.isEmpty()) flag.target = target.toStdString();
    // The result is stored before accept() ends the dialog, because ask() reads it as soon as
    // exec() returns.
    result_ = flag;
    accept();
}

// Blocks in a modal loop until the dialog closes. Cancel, Escape and closing the window all give
// nullopt, so the caller can treat them alike as "add nothing".
std::optional<PageFlag> AddFlagDialog::ask(QWidget* parent) {
    AddFlagDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.result();
}

// --- the rails -----------------------------------------------------------------------------------

CanvasSideRails::CanvasSideRails(CanvasInkModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("canvasSideRails"));
    // Builds one tab with its glyph above its label. A click on a checkable button flips its
    // checked state by itself, but refresh() sets all four again from `open_`, so the lit tab
    // always follows the open rail.
    auto makeTab = [this](const QString& label, const QString& glyph, Rail rail) {
        auto* t = new QToolButton(this);
        t->setText(glyph + QStringLiteral("\n") + label);
        t->setAccessibleName(label);
        t->setCheckable(true);
        t->setCursor(Qt::PointingHandCursor);
        t->setFocusPolicy(Qt::NoFocus);
        t->setFixedWidth(kTabWidth + 16);
        connect(t, &QToolButton::clicked, this, [this, rail] { toggle(rail); });
        return t;
    };
    pagesTab_ = makeTab(QStringLiteral("Pages"), QStringLiteral("\u25A4"), Rail::pages);
    linksTab_ = makeTab(QStringLiteral("Links"), QStringLiteral("\u2197"), Rail::links);
    sessionsTab_ = makeTab(QStringLiteral("Taught"), QStringLiteral("\u2726"), Rail::sessions);
    experimentsTab_ = makeTab(QStringLiteral("Try"), QStringLiteral("\u2697"), Rail::experiments);
    // placeTabs() stacks the tabs by their real heights, so each one needs its size before the
    // first placement.
    for (QToolButton* t : {pagesTab_, linksTab_, sessionsTab_, experimentsTab_}) t->adjustSize();
    // These two start hidden; refresh() brings them out once the page has sessions or placed
    // experiments to list.
    sessionsTab_->hide();
    experimentsTab_->hide();
    placeTabs();

    panel_ = new QFrame(this);
    // The panel's style sheet selects by this name, which keeps its border and rounded corners off
    // the labels and frames inside it. Changing the name here means changing it in applyPalette().
    panel_->setObjectName(QStringLiteral("railPanel"));
    auto* col = new QVBoxLayout(panel_);
    col->setContentsMargins(12, 10, 12, 10);
    auto* header = new QHBoxLayout();
    title_ = new QLabel(panel_);
    count_ = new QLabel(panel_);
    header->addWidget(title_);
    header->addWidget(count_);
    header->addStretch(1);
    col->addLayout(header);
    list_ = new QListWidget(panel_);
    list_->setFrameShape(QFrame::NoFrame);
    // A tapped row keeps its own colours: the selection only tints it.
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"
                                        "QListWidget::item:selected { background: rgba(232,163,61,36); }"));
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { activateRow(list_->row(item)); });
    // Fires after the list has already moved its own row. Only the first moved row and the
    // destination slot matter, as single selection allows one row to be dragged at a time.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int start, int, const QModelIndex&, int slot) { rowDropped(start, slot); });
    col->addWidget(list_, 1);
    empty_ = new QLabel(QStringLiteral("No links on this page yet."), panel_);
    col->addWidget(empty_);
    divider_ = new QFrame(panel_);
    divider_->setFrameShape(QFrame::HLine);
    col->addWidget(divider_);
    // One button serves two rails: it adds a page while pages are open and asks for a flag while
    // links are open. The other two rails hide it.
    addRow_ = new QPushButton(panel_);
    addRow_->setFlat(true);
    addRow_->setCursor(Qt::PointingHandCursor);
    connect(addRow_, &QPushButton::clicked, this, [this] {
        if (open_ == Rail::pages) {
            model_.addPage();
        } else if (open_ == Rail::links) {
            // A set `askFlag` stands in for the dialog. Either way an empty answer means the user
            // backed out, and the model is left alone.
            const auto flag = askFlag ? askFlag() : AddFlagDialog::ask(window());
            if (flag) model_.addPageFlag(*flag);
        }
    });
    col->addWidget(addRow_);
    panel_->hide();

    if (!confirmDelete) {
        confirmDelete = [this](int page) {
            QMessageBox box(window());
            box.setWindowTitle(QStringLiteral("Delete page?"));
            box.setText(QStringLiteral("Delete page?"));
            // Pages are counted from 0 in the code and from 1 on screen, so index 0 is announced
            // as "Page 1".
            box.setInformativeText(QStringLiteral("Page %1 will be permanently removed.").arg(page + 1));
            box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            QPushButton* del = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
            del->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #B81414; }"));
            box.exec();
            // The pressed button is compared directly because exec() gives no standard button for
            // custom ones. Escape counts as the Cancel button, so only an explicit Delete returns
            // true.
            return box.clickedButton() == del;
        };
    }
    confirmDeleteSession = [this](const whiteboard::BoardSession& session) {
        QMessageBox box(window());
        box.setWindowTitle(QStringLiteral("Remove what Brio taught?"));
        box.setText(QStringLiteral("Remove what Brio taught?"));
        box.setInformativeText(sessionDeleteQuestion(session));
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* remove = box.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
        remove->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #B81414; }"));
        box.exec();
        return box.clickedButton() == remove;
    };
    // Installed on the application, since a press that should close the panel lands on widgets
    // outside this one. Qt drops the filter by itself when the rails are destroyed.
    qApp->installEventFilter(this);
    applyPalette();
    refresh();
}

void CanvasSideRails::applyPalette() {
    const RailColours c = railColours(*QuirnTheme::of(this));
    // The checked tab is the accent at alpha 230 laid over paper, slightly softer than the border,
    // which keeps the full accent.
    QColor picked = c.accent;
    picked.setAlpha(230);
    picked = solidOverPaper(picked);
    // Every tab alike, the ones shown only when the page has them too.
    for (QToolButton* t : {pagesTab_, linksTab_, sessionsTab_, experimentsTab_})
        t->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 10px;"
                                        " color: %3; font-size: 11px; padding: 6px 2px; }"
                                        "QToolButton:checked { background: %4; border-color: %5; color: #3A2708; }")
                             .arg(css(c.tabFill), css(c.border), css(c.ink), css(picked), css(c.accent)));
    // The label's two lines in the stylesheet's font and padding: sized again, or the tab keeps the
    // height it had before and cuts the tails of its letters.
    for (QToolButton* t : {pagesTab_, linksTab_, sessionsTab_, experimentsTab_}) {
        t->ensurePolished();
        t->adjustSize();
    }
    placeTabs();
    panel_->setStyleSheet(QStringLiteral("#railPanel { background: %1; border: 1px solid %2; border-radius: 16px; }")
                              .arg(css(c.panelFill), css(c.border)));
    title_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; font-size: 11px; letter-spacing: 1px;").arg(css(c.ink)));
    count_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(css(c.muted)));
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.muted)));
    divider_->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.divider)));
    addRow_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-weight: 600; text-align: left; }").arg(css(c.deepAccent)));
    // The rows take their colours when they are built.
    shownCount_ = -1;
    refresh();
}

void CanvasSideRails::followTheme() {
    QuirnTheme* theme = QuirnTheme::nearest(this);
    // The old connection is dropped first, so a theme the rails no longer belong to cannot restyle
    // them. With no theme found there is nothing to connect, and applyPalette() still runs below.
    if (theme != theme_) {
        if (themeConnection_) disconnect(themeConnection_);
        theme_ = theme;
        if (theme_ != nullptr)
            themeConnection_ = connect(theme_, &QuirnTheme::paletteChanged, this, [this] { applyPalette(); });
    }
    applyPalette();
}

void CanvasSideRails::changeEvent(QEvent* event) {
    // A new parent can mean a different nearest theme, so the lookup is repeated here and again on
    // every show.
    if (event->type() == QEvent::ParentChange) followTheme();
    QWidget::changeEvent(event);
}

void CanvasSideRails::showEvent(QShowEvent* event) {
    followTheme();
    QWidget::showEvent(event);
}

QToolButton* CanvasSideRails::tab(Rail rail) const {
    switch (rail) {
    case Rail::pages:
        return pagesTab_;
    case Rail::links:
        return linksTab_;
    case Rail::sessions:
        return sessionsTab_;
    case Rail::experiments:
        return experimentsTab_;
    case Rail::none:
        break;
    }
    return nullptr;
}

void CanvasSideRails::toggle(Rail rail) {
    // Tapping the open rail's tab closes it; tapping another switches straight over without
    // closing in between.
    open_ = open_ == rail ? Rail::none : rail;
    // No page count equals -1, so refresh() cannot take its early return. This is needed because
    // the data may be unchanged while the rail that displays it is a different one.
    shownCount_ = -1; // rebuild
    refresh();
    if (open_ == Rail::pages) {
        // Comes after refresh(), which has just built the rows. The range check covers a current
        // page that has no row to scroll to.
        const int current = model_.currentPage();
        if (current >= 0 && current < list_->count())
            list_->scrollToItem(list_->item(current), QAbstractItemView::PositionAtCenter);
    }
}

// The tabs shown, top to bottom ("Pages" and "Links" always are).
std::vector<QToolButton*> CanvasSideRails::shownTabs() const {
    // isVisibleTo() asks whether a tab would show if the rails did, so the answer is right even
    // while the rails themselves are hidden; isVisible() would report no tabs then.
    std::vector<QToolButton*> shown;
    for (QToolButton* t : {pagesTab_, linksTab_, sessionsTab_, experimentsTab_})
        if (t->isVisibleTo(this)) shown.push_back(t);
    return shown;
}

// The shown tabs stand 10 apart from the top.
void CanvasSideRails::placeTabs() {
    int y = 0;
    for (QToolButton* t : shownTabs()) {
        t->move(0, y);
        // QRect's bottom() is the last row inside the rectangle, hence the + 1 before the gap. A
        // tab 44 high at 0 ends at 43, and the next one starts at 54.
        y = t->geometry().bottom() + 1 + 10;
    }
}

QString CanvasSideRails::experimentRowTitle(const ScriptOnPage& script) {
    const QString title = script.title.trimmed();
    return title.isEmpty() ? QStringLiteral("Experiment") : title;
}

QSize CanvasSideRails::sizeHint() const {
    // back() needs at least one entry, which holds because the pages and links tabs are never
    // hidden. Hiding either of them would call for a check here.
    const int tabs = shownTabs().back()->geometry().bottom() + 1;
    if (open_ == Rail::none) return QSize(pagesTab_->width(), tabs);
    // The tabs are 48 wide, so an open panel makes the whole 48 + 8 + 224 = 280. The height is
    // that of the taller part, which keeps the lower tabs inside the widget when the panel is
    // short.
    return QSize(pagesTab_->width() + kPanelGap + kPanelWidth, std::max(tabs, panel_->height()));
}

void CanvasSideRails::placePanel() {
    const int rows = list_->count();
    // The first row's height stands for all, as every row of a rail is built with the same size
    // hint. Rows of different heights would need to be added up instead.
    const int rowHeight = rows > 0 ? std::max(28, list_->sizeHintForRow(0)) : 28;
    const int listHeight = open_ == Rail::links && rows == 0 ? 0 : rows * rowHeight + 4;
    // Fixed heights for margins, header and spacing, plus the empty notice and the add button
    // where they show. Three pages 30 high give 44 + 44 = 88 here and 94 for the list, so 182. Ten
    // pages would need 392 and are held at 380, leaving the list 292 to scroll in.
    const int chrome = 10 + 22 + 12 + (empty_->isVisible() ? 24 : 0) +
                       (open_ == Rail::sessions || open_ == Rail::experiments ? 0 : 44);
    const int h = std::min(kPanelMaxHeight, chrome + listHeight);
    panel_->setGeometry(pagesTab_->width() + kPanelGap, 0, kPanelWidth, h);
    list_->setMinimumHeight(std::min(listHeight, kPanelMaxHeight - chrome));
    updateGeometry();
    resize(sizeHint());
}

void CanvasSideRails::refresh() {
    std::vector<whiteboard::BoardSession> sessionsNow = sessions ? sessions() : std::vector<whiteboard::BoardSession>{};
    // The rows run in the opposite order to what the callback delivers: its last session comes
    // first.
    std::reverse(sessionsNow.begin(), sessionsNow.end());
    // Each key gathers the fields that tell one session from another or change its row, so
    // comparing string lists is enough to notice a difference. A session with no id gets -1.
    // Anything new that a row displays should be added here, or the row will go stale.
    QStringList keys;
    for (const whiteboard::BoardSession& s : sessionsNow)
        keys << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(s.id.value_or(-1))
                    .arg(s.length())
                    .arg(s.title)
                    .arg(s.remoteId.value_or(QString()))
                    .arg(s.startedAt);
    std::vector<ScriptOnPage> experimentsNow;
    if (experiments)
        for (ScriptOnPage& script : experiments())
            if (script.isPlaced()) experimentsNow.push_back(std::move(script));
    QStringList experimentKeys;
    for (const ScriptOnPage& script : experimentsNow)
        experimentKeys << QStringLiteral("%1|%2|%3").arg(script.id).arg(script.version).arg(script.title);
    // A tab shows only while the page has what it lists; an open panel stays until it is closed.
    bool moved = false;
    for (auto [tab, shown] :
         {std::pair{sessionsTab_, !sessionsNow.empty()}, std::pair{experimentsTab_, !experimentsNow.empty()}}) {
        // Placing the tabs again and announcing a new size is needed only when one really appears
        // or goes away, which `moved` records.
        if (tab->isVisibleTo(this) == shown) continue;
        tab->setVisible(shown);
        moved = true;
    }
    if (moved) {
        placeTabs();
        updateGeometry();
    }
    pagesTab_->setChecked(open_ == Rail::pages);
    linksTab_->setChecked(open_ == Rail::links);
    sessionsTab_->setChecked(open_ == Rail::sessions);
    experimentsTab_->setChecked(open_ == Rail::experiments);
    panel_->setVisible(open_ != Rail::none);
    // With the panel closed no rows are built and the snapshot is left as it was; toggle() forces
    // a rebuild on the next opening.
    if (open_ == Rail::none) {
        resize(sizeHint());
        return;
    }
    const int count = model_.pageCount();
    const int current = model_.currentPage();
    const std::vector<PageFlag> flags = model_.currentPageFlags();
    // refresh() may be called often, and rebuilding would throw away the row widgets and the
    // scroll position, so unchanged data only gets its size set again.
    if (count == shownCount_ && current == shownCurrent_ && flags == shownFlags_ && keys == shownSessionKeys_ &&
        experimentKeys == shownExperimentKeys_) {
        resize(sizeHint());
        return;
    }
    // The snapshot is updated before rebuildList(), which reads the `shown...` members and not the
    // model. Row numbers passed to activateRow() later refer to this same snapshot.
    shownCount_ = count;
    shownCurrent_ = current;
    shownFlags_ = flags;
    shownSessions_ = std::move(sessionsNow);
    shownSessionKeys_ = keys;
    shownExperiments_ = std::move(experimentsNow);
    shownExperimentKeys_ = experimentKeys;
    rebuildList();
    placePanel();
}

void CanvasSideRails::rebuildList() {
    const QSignalBlocker block(list_->model());
    list_->clear();
    const bool pages = open_ == Rail::pages;
    const RailColours c = railColours(*QuirnTheme::of(this));
    // Only pages have an order the user can change, so dragging is switched off for the other
    // three rails.
    list_->setDragDropMode(pages ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    if (open_ == Rail::sessions) {
        rebuildSessions();
        return;
    }
    if (open_ == Rail::experiments) {
        rebuildExperiments();
        return;
    }
    addRow_->show();
    divider_->show();
    title_->setText(pages ? QStringLiteral("PAGES") : QStringLiteral("LINKS"));
    addRow_->setText(pages ? QStringLiteral("+  Add page") : QStringLiteral("+  Link"));
    const int n = pages ? shownCount_ : static_cast<int>(shownFlags_.size());
    count_->setText(QString::number(n));
    empty_->setVisible(!pages && n == 0);
    for (int i = 0; i < n; ++i) {
        auto* item = new QListWidgetItem(list_);
        auto* row = new QWidget();
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(6, 2, 4, 2);
        h->setSpacing(6);
        if (pages) {
            const bool current = i == shownCurrent_;
            auto* grip = new QLabel(QStringLiteral("\u2807"), row);
            grip->setCursor(Qt::OpenHandCursor);
            grip->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.muted)));
            auto* label = new QLabel(QStringLiteral("Page %1").arg(i + 1), row);
            label->setStyleSheet(QStringLiteral("color: %1; %2")
                                     .arg(css(current ? c.deepAccent : c.ink),
                                          current ? QStringLiteral("font-weight: 600;") : QString()));
            h->addWidget(grip);
            h->addWidget(label, 1);
            QToolButton* dup =
                miniIcon(QStringLiteral("\u2398"), c.deepAccent.rgba(), QStringLiteral("Duplicate page"), row);
            dup->setObjectName(QStringLiteral("duplicate%1").arg(i));
            // The index is fixed when the row is built, so the rows must be refreshed after pages
            // are added, removed or moved; otherwise the buttons would act on a neighbour. The
            // same holds for deleting a page and removing a link.
            connect(dup, &QToolButton::clicked, this, [this, i] { model_.duplicatePage(i); });
            h->addWidget(dup);
            // The delete button is left out when just one page remains, so a notebook cannot be
            // emptied from here.
            if (shownCount_ >= 2) {
                QToolButton* del = miniIcon(QStringLiteral("\u2715"), kDeleteGlyph, QStringLiteral("Delete page"), row);
                del->setObjectName(QStringLiteral("delete%1").arg(i));
                connect(del, &QToolButton::clicked, this, [this, i] {
                    if (confirmDelete && confirmDelete(i)) model_.deletePage(i);
                });
                h->addWidget(del);
            }
            if (current)
                row->setStyleSheet(QStringLiteral("QWidget#pageRow { background: rgba(232,163,61,36); border: 1px "
                                                  "solid rgba(232,163,61,128); border-radius: 8px; }"));
            row->setObjectName(QStringLiteral("pageRow"));
        } else {
            const PageFlag& f = shownFlags_[static_cast<std::size_t>(i)];
            auto* glyph = new QLabel(glyphFor(f.kind), row);
            auto* label = new QLabel(row);
            const QString text = QString::fromStdString(f.label);
            // The text is cut with an ellipsis at 130 pixels to leave room for the glyph and the
            // remove button; the tooltip holds the full label.
            label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, 130));
            label->setToolTip(text);
            label->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.ink)));
            h->addWidget(glyph);
            h->addWidget(label, 1);
            QToolButton* remove =
                miniIcon(QStringLiteral("\u2715"), c.muted.rgba(), QStringLiteral("Remove link"), row);
            remove->setObjectName(QStringLiteral("removeFlag%1").arg(i));
            connect(remove, &QToolButton::clicked, this, [this, i] { model_.removePageFlag(i); });
            h->addWidget(remove);
        }
        // This height feeds the panel's size through sizeHintForRow() in placePanel(), so a taller
        // row here makes the panel grow with it.
        item->setSizeHint(QSize(kPanelWidth - 30, 30));
        list_->setItemWidget(item, row);
    }
}

void CanvasSideRails::rebuildSessions() {
    title_->setText(QStringLiteral("TAUGHT HERE"));
    count_->setText(QString::number(shownSessions_.size()));
    addRow_->hide();
    divider_->hide();
    empty_->hide();
    const RailColours c = railColours(*QuirnTheme::of(this));
    for (int i = 0; i < static_cast<int>(shownSessions_.size()); ++i) {
        const whiteboard::BoardSession& session = shownSessions_[static_cast<std::size_t>(i)];
        auto* item = new QListWidgetItem(list_);
        auto* row = new QWidget();
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(6, 2, 4, 2);
        h->setSpacing(6);
        auto* glyph = new QLabel(QStringLiteral("\u2726"), row);
        glyph->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.accent)));
        h->addWidget(glyph);
        auto* lines = new QVBoxLayout();
        lines->setSpacing(0);
        auto* title = new QLabel(row);
        const QString titleText = sessionRowTitle(session);
        title->setText(title->fontMetrics().elidedText(titleText, Qt::ElideRight, 118));
        title->setToolTip(titleText);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.ink)));
        auto* detail = new QLabel(sessionRowDetail(session), row);
        detail->setStyleSheet(QStringLiteral("color: %1; font-size: 10px;").arg(css(c.muted)));
        lines->addWidget(title);
        lines->addWidget(detail);
        h->addLayout(lines, 1);
        if (session.canContinue()) {
            QToolButton* go =
                miniIcon(QStringLiteral("\u25B6"), c.deepAccent.rgba(), QStringLiteral("Continue with Brio"), row);
            go->setObjectName(QStringLiteral("continueSession%1").arg(i));
            // The session is captured by value. The reference points into `shownSessions_`, which
            // the next refresh() replaces while this button may still hold it.
            connect(go, &QToolButton::clicked, this, [this, session] {
                if (continueSession) continueSession(session);
            });
            h->addWidget(go);
        }
        QToolButton* remove = miniIcon(QStringLiteral("\u2715"), c.muted.rgba(), QStringLiteral("Remove session"), row);
        remove->setObjectName(QStringLiteral("deleteSession%1").arg(i));
        connect(remove, &QToolButton::clicked, this, [this, session] {
            // The checks run from left to right, so the question is not asked when no delete
            // callback is set, and nothing is removed when there is no way to ask.
            if (deleteSession && confirmDeleteSession && confirmDeleteSession(session)) deleteSession(session);
        });
        h->addWidget(remove);
        // Higher than the 30 of the other rails, because a session has its detail line under the
        // title.
        item->setSizeHint(QSize(kPanelWidth - 30, 42));
        list_->setItemWidget(item, row);
    }
}

void CanvasSideRails::rebuildExperiments() {
    title_->setText(QStringLiteral("TRY IT"));
    count_->setText(QString::number(shownExperiments_.size()));
    addRow_->hide();
    divider_->hide();
    empty_->hide();
    const RailColours c = railColours(*QuirnTheme::of(this));
    // The rows follow the order of `shownExperiments_` one to one, which activateRow() relies on.
    // They have no buttons of their own; a tap on the row opens the experiment.
    for (const ScriptOnPage& script : shownExperiments_) {
        auto* item = new QListWidgetItem(list_);
        auto* row = new QWidget();
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(6, 2, 4, 2);
        h->setSpacing(6);
        auto* glyph = new QLabel(QStringLiteral("\u25B6"), row);
        glyph->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.deepAccent)));
        h->addWidget(glyph);
        auto* label = new QLabel(row);
        const QString text = experimentRowTitle(script);
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, 150));
        label->setToolTip(text);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(css(c.ink)));
        h->addWidget(label, 1);
        item->setSizeHint(QSize(kPanelWidth - 30, 30));
        list_->setItemWidget(item, row);
    }
}

QToolButton* CanvasSideRails::continueSessionButton(int row) const {
    // The lookup goes by the object name given when the row was built. It yields nullptr if there
    // is no such row, and also for a session that cannot be continued, as that row gets no such
    // button.
    return findChild<QToolButton*>(QStringLiteral("continueSession%1").arg(row));
}
QToolButton* CanvasSideRails::deleteSessionButton(int row) const {
    return findChild<QToolButton*>(QStringLiteral("deleteSession%1").arg(row));
}

QToolButton* CanvasSideRails::duplicateButton(int page) const {
    return findChild<QToolButton*>(QStringLiteral("duplicate%1").arg(page));
}
QToolButton* CanvasSideRails::deleteButton(int page) const {
    return findChild<QToolButton*>(QStringLiteral("delete%1").arg(page));
}
QToolButton* CanvasSideRails::removeFlagButton(int index) const {
    return findChild<QToolButton*>(QStringLiteral("removeFlag%1").arg(index));
}

void CanvasSideRails::activateRow(int row) {
    if (open_ == Rail::pages) {
        // The bounds come from the snapshot the rows were built from, and they also reject the -1
        // that the list returns for an unknown item.
        if (goToPage && row >= 0 && row < shownCount_) goToPage(row);
    } else if (open_ == Rail::links) {
        // flagOpenAt() decides what a link leads to, given the current page count. When it answers
        // "nothing", the tap is ignored and no callback runs.
        const FlagOpen what = flagOpenAt(shownFlags_, row, model_.pageCount());
        if (openFlag && what.kind != FlagOpen::Kind::nothing) openFlag(what);
    } else if (open_ == Rail::sessions) {
        if (openSession && row >= 0 && row < static_cast<int>(shownSessions_.size()))
            openSession(shownSessions_[static_cast<std::size_t>(row)]);
    } else if (open_ == Rail::experiments) {
        if (openExperiment && row >= 0 && row < static_cast<int>(shownExperiments_.size()))
            openExperiment(shownExperiments_[static_cast<std::size_t>(row)]);
    }
}

void CanvasSideRails::rowDropped(int from, int slot) {
    if (open_ != Rail::pages) return;
    const int to = reorderTargetFor(from, slot);
    shownCount_ = -1; // the rows are built again from the model
    // Dropping a row back in its own place leaves the model untouched. The refresh() below still
    // rebuilds, so the page numbers and the highlight follow the model and not the list's own
    // move.
    if (to != from) model_.reorderPage(from, to);
    refresh();
}

bool CanvasSideRails::eventFilter(QObject* watched, QEvent* event) {
    // While a panel is open, a press anywhere outside the tabs and the panel closes it.
    if (open_ != Rail::none && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // The rails widget itself counts as inside, so a press in the gap between two tabs leaves
        // the panel open.
        const bool inside = w == this || isAncestorOf(w);
        // A press in another window, such as the delete question or the link dialog, must not
        // close the panel that opened it.
        const bool dialog = w->window() != window();
        if (!inside && !dialog) {
            open_ = Rail::none;
            refresh();
        }
    }
    // The press is not consumed, so the one that closes the panel also reaches the widget under
    // it, and a stroke can start at once.
    return QWidget::eventFilter(watched, event);
}

} // namespace quirn
