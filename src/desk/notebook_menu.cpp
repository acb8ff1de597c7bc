/*
 * Shows a popup for switching notebooks and acting on the open one. The constructor takes the
 * library's current list, builds the panel and shows itself; from then on a change of the search
 * text runs rebuildRows(), which filters the list, replaces the row buttons and has place() fit
 * the panel to them. Taps on rows and actions close the popup before they do their work. close()
 * hides it at once and deletes it later, and that deletion is what showNotebookMenu() waits for.
 */
#include "desk/notebook_menu.h"

#include "desk/notebook_labels.h"
#include "theme/quirn_theme.h"
#include "ui/desk_components.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace quirn {

using native::NotebookMetaDto;

// A blank query gives the first five notebooks in the order they come in. Otherwise each notebook
// whose name or subject contains the text is listed, ignoring case and without a limit on their
// number.
QList<NotebookMetaDto> switcherRows(const QList<NotebookMetaDto>& notebooks, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return notebooks.mid(0, 5);
    QList<NotebookMetaDto> rows;
    for (const auto& nb : notebooks)
        if (nb.name.toLower().contains(q) || nb.subject.toLower().contains(q)) rows.push_back(nb);
    return rows;
}

QString switcherLabel(const QString& query, int rows, int libraryCount) {
    if (query.isEmpty()) return QStringLiteral("Recent \u00b7 %1").arg(libraryCount);
    return QStringLiteral("%1 match%2").arg(rows).arg(rows == 1 ? QString() : QStringLiteral("es"));
}

namespace {

constexpr QRgb kDanger = 0xFFD3534B;

// One notebook of the list, painted entirely by its own paintEvent(). The button's text is set but
// not drawn from there; the name on screen comes from nb_.
class SwitcherRow : public QAbstractButton {
public:
    SwitcherRow(PalettePtr palette, NotebookMetaDto nb, bool current, QString damage)
        : palette_(std::move(palette)), nb_(std::move(nb)), current_(current), damage_(std::move(damage)) {
        setText(nb_.name);
        if (!damage_.isEmpty()) setToolTip(damageSentence(damage_));
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves, without which the hover fill
        // would appear late or stick.
        setAttribute(Qt::WA_Hover);
        // place() counts on this height when it works out how much room the rows need.
        setFixedHeight(48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The open notebook keeps its accent fill under the pointer; just the other rows show the
        // hover fill.
        if (current_) {
            p.setPen(QPen(withAlpha(pal.accent, 0.5), 1));
            p.setBrush(withAlpha(pal.accent, 0.14));
            p.drawRoundedRect(box, 12, 12);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(pal.faint);
            p.drawRoundedRect(box, 12, 12);
        }
        // Centred in the 48 px row this leaves 7 px above and below, the same as on the left.
        const QRectF tile(7, (height() - 34) / 2.0, 34, 34);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(nb_.color));
        p.drawRoundedRect(tile, 9, 9);
        auto mono = DeskType::label().withSize(14).withWeight(700).withColor(coverForeground(nb_.color));
        paintDeskText(p, tile, monogramOf(nb_.name), mono, Qt::AlignCenter);
        const qreal x = tile.right() + 12;
        // The open row's text stops 36 px from the right edge, which keeps it 6 px clear of the
        // tick that starts at 30 px.
        const qreal right = width() - (current_ ? 36 : 10);
        paintDeskText(p, QRectF(x, 6, right - x, 20), nb_.name, DeskType::body().withWeight(600).withColor(pal.ink));
        if (!damage_.isEmpty()) {
            // A notebook that could not be opened says so, and why, where the list names it.
            paintDeskText(p, QRectF(x, 25, right - x, 17), damageMark(damage_),
                          DeskType::small().withWeight(600).withColor(QColor::fromRgba(kDanger)));
        } else {
            // The second line is the subject, or the time of last opening for a notebook without
            // one. A failure reason takes the place of both.
            const QString second = nb_.subject.isEmpty() ? relativeTime(std::trunc(nb_.lastOpened)) : nb_.subject;
            paintDeskText(p, QRectF(x, 25, right - x, 17), second, DeskType::small().withColor(pal.muted));
        }
        if (current_)
            paintDeskIcon(p, DeskIcon::check, QRectF(width() - 30, (height() - 18) / 2.0, 18, 18), pal.accentDeep);
    }

private:
    PalettePtr palette_;
    NotebookMetaDto nb_;
    bool current_;
    QString damage_;
};

// One line of the actions below the list. Its button text is both what gets painted and what
// actionLabels() and tapAction() look for.
class MenuAction : public QAbstractButton {
public:
    MenuAction(PalettePtr palette, DeskIcon icon, const QString& label, bool danger)
        : palette_(std::move(palette)), icon_(icon), danger_(danger) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette_->faint);
            p.drawRoundedRect(rect(), 10, 10);
        }
        // A dangerous action has icon and label in red. Otherwise the label uses the ink colour
        // and the icon the quieter one.
        const QColor fg = danger_ ? QColor::fromRgba(kDanger) : palette_->ink;
        paintDeskIcon(p, icon_, QRectF(12, (height() - 18) / 2.0, 18, 18), danger_ ? fg : palette_->muted);
        // The label starts after 12 px of margin, the 18 px icon and a 12 px gap, and ends 8 px
        // before the right edge.
        paintDeskText(p, QRectF(42, 0, width() - 50, height()), text(), DeskType::body().withWeight(500).withColor(fg));
    }

private:
    PalettePtr palette_;
    DeskIcon icon_;
    bool danger_;
};

class Divider : public QWidget {
public:
    // The 1 px line at height 6 leaves 6 px free above and below it.
    explicit Divider(PalettePtr palette) : palette_(std::move(palette)) { setFixedHeight(13); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(4, 6, width() - 8, 1),
                   palette_->dark ? palette_->hairline : withAlpha(palette_->muted, 0.22));
    }

private:
    PalettePtr palette_;
};

class EmptyView : public QWidget {
public:
    EmptyView(PalettePtr palette, QString query) : palette_(std::move(palette)), query_(std::move(query)) {
        // The same height stands in place() for the case without rows, and the two have to change
        // together.
        setFixedHeight(96);
        setObjectName(QStringLiteral("switcherEmpty"));
    }
    QString text() const { return QStringLiteral("No notebooks match \u201c%1\u201d.").arg(query_); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintDeskIcon(p, DeskIcon::searchOff, QRectF((width() - 28) / 2.0, 18, 28, 28), palette_->muted);
        paintDeskText(p, QRectF(8, 54, width() - 16, 24), text(), DeskType::body().withColor(palette_->muted),
                      Qt::AlignCenter);
    }

private:
    PalettePtr palette_;
    QString query_;
};

class SearchField : public QWidget {
public:
    SearchField(PalettePtr palette, QWidget* parent) : QWidget(parent), palette_(std::move(palette)) {
        edit = new QLineEdit(this);
        auto* l = new QHBoxLayout(this);
        // The left margin keeps the text clear of the icon painted in paintEvent(): 12 px to the
        // icon, 18 px for it and a gap of 10.
        l->setContentsMargins(12 + 18 + 10, 0, 12, 0);
        l->addWidget(edit);
        edit->setFrame(false);
        edit->setPlaceholderText(QStringLiteral("Switch to\u2026"));
        edit->setFont(DeskType::body().withWeight(500).font);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, palette_->ink);
        pal.setColor(QPalette::PlaceholderText, palette_->muted);
        pal.setColor(QPalette::Highlight, withAlpha(palette_->accent, 0.45));
        pal.setColor(QPalette::HighlightedText, palette_->ink);
        edit->setPalette(pal);
        // Counted as 42 in the panel height that place() adds up.
        setFixedHeight(42);
        // Focus given to the box goes on to the line edit inside it.
        setFocusProxy(edit);
    }
    QLineEdit* edit;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette_->hairline, 1));
        p.setBrush(palette_->faint);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        paintDeskIcon(p, DeskIcon::search, QRectF(12, (height() - 18) / 2.0, 18, 18), palette_->muted);
    }

private:
    PalettePtr palette_;
};

QLabel* mutedLabel(const PalettePtr& palette, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setFont(DeskType::eyebrow().font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, palette->muted);
    l->setPalette(pal);
    return l;
}

} // namespace

NotebookMenu::NotebookMenu(QWidget* window, PalettePtr palette, NotebookLibraryView library, QRect anchor, bool manage,
                           NotebookMenuActions actions)
    : QWidget(window), palette_(std::move(palette)), library_(std::move(library)), anchor_(anchor), manage_(manage),
      actions_(std::move(actions)) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The library as listed now; a relist while the popup is open shows on the next keystroke.
    notebooks_ = library_.notebooks ? library_.notebooks() : QList<NotebookMetaDto>{};
    currentId_ = library_.currentId ? library_.currentId() : QString();
    // Later changes replace the list and the current id but leave rows_ alone. The row buttons
    // hold indexes into rows_, so they still open the notebook they show until the next rebuild.
    if (library_.subscribe)
        library_.subscribe(this, [this] {
            notebooks_ = library_.notebooks();
            currentId_ = library_.currentId();
        });

    panel_ = new GlassPane(palette_, 16, QMargins(14, 12, 14, 10), this);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* field = new SearchField(palette_, content);
    search_ = field->edit;
    col->addWidget(field);
    col->addSpacing(12);
    label_ = mutedLabel(palette_, content);
    col->addWidget(label_);
    col->addSpacing(8);

    auto* scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(scroll, *palette_);
    rowsHost_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(4);
    scroll->setWidget(rowsHost_);
    // The scroll area is the part that stretches, so when the window cuts the panel short, the
    // list shrinks and scrolls while the search field and the actions keep their size.
    col->addWidget(scroll, 1);

    actionsHost_ = new QWidget(content);
    auto* al = new QVBoxLayout(actionsHost_);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(0);
    al->addWidget(new Divider(palette_));
    // Adds a button that closes the popup and then runs its action. close() just hides the popup
    // and schedules its deletion, so the action runs with the popup out of sight while the
    // captured function is still alive.
    auto addAction = [&](DeskIcon icon, const char* label, bool danger, std::function<void()> fn) {
        auto* a = new MenuAction(palette_, icon, QString::fromUtf8(label), danger);
        connect(a, &QAbstractButton::clicked, this, [this, fn = std::move(fn)] {
            close();
            if (fn) fn();
        });
        al->addWidget(a);
    };
    // Without manage_ the list of actions comes down to "All notebooks".
    if (manage_) {
        addAction(DeskIcon::plus, "Create notebook\u2026", false, actions_.create);
        addAction(DeskIcon::pencil, "Rename", false, actions_.rename);
        addAction(DeskIcon::palette, "Change cover\u2026", false, actions_.changeCover);
        addAction(DeskIcon::duplicate, "Duplicate notebook", false, actions_.duplicate);
        addAction(DeskIcon::pdf, "Export as PDF\u2026", false, actions_.exportPdf);
        addAction(DeskIcon::bin, "Delete notebook", true, actions_.remove);
        al->addWidget(new Divider(palette_));
    }
    addAction(DeskIcon::grid, "All notebooks", false, actions_.allNotebooks);
    col->addWidget(actionsHost_);
    panel_->setChild(content);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        rebuildRows();
    });
    // Enter opens the notebook the search narrowed down to, when there is only one.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        // With no match, or with several, Enter does nothing and the popup stays open.
        if (rows_.size() == 1) tapRow(0);
    });
    // Comes after the label, the rows layout and the actions have been made, because it ends in
    // place(), which measures them.
    rebuildRows();
    // The popup covers the whole window, not just the panel, so that clicks beside the panel reach
    // mousePressEvent().
    setGeometry(window ? window->rect() : QRect());
    show();
    raise();
    search_->setFocus();
}

// Puts the panel under the anchor and keeps it inside the window. In a 1000 by 700 window, an
// anchor with left 900 and bottom 59 gives left 652, top 64, width 340 and a height of at most
// 624.
QRect NotebookMenu::panelGeometry(QSize window, QRect anchor, int contentHeight) {
    const int W = window.width(), H = window.height();
    // The 348 is the panel's width plus 8 px of margin. The inner max keeps the upper bound from
    // falling below 8 in a narrow window, which std::clamp does not allow.
    const int left = std::clamp(anchor.left(), 8, std::max(8, W - 348));
    // QRect::bottom() is the last row inside the anchor, so 1 leads just past it and 4 is the gap.
    // Stopping 120 px above the window's bottom leaves the panel up to 108 px of height.
    const int top = std::clamp(anchor.bottom() + 1 + 4, 8, std::max(8, H - 120));
    const int height = std::min(contentHeight, H - top - 12);
    return {left, top, std::min(340, W - 16), std::max(0, height)};
}

void NotebookMenu::place() {
    // A resize may arrive before the panel has been built.
    if (!panel_) return;
    // The list takes the room its rows need (48 px rows, 4 apart; the empty view is 96 high),
    // within what the window leaves.
    const int n = int(rows_.size());
    // The gaps lie between rows, one fewer than there are rows: three rows need 144 + 8 = 152 px.
    const int rowsH = n == 0 ? 96 : n * 48 + (n - 1) * 4;
    // Repeats the pane's top and bottom margins, the field's height and the spacings set in the
    // constructor, so a change there has to be made here too. Just the label and the actions are
    // measured.
    const int wanted = 12 + 42 + 12 + label_->sizeHint().height() + 8 + rowsH + actionsHost_->sizeHint().height() + 10;
    panel_->setGeometry(panelGeometry(size(), anchor_, wanted));
    panel_->invalidateBackdrop();
}

void NotebookMenu::resizeEvent(QResizeEvent*) {
    place();
}

void NotebookMenu::rebuildRows() {
    // The stretch at the end is an item without a widget, hence the check inside the loop.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // Gone from the picture now; deleted once the current event is done with it.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The rows and their buttons are replaced together, so the index each button captures below
    // stays valid for rows_.
    rows_ = switcherRows(notebooks_, query_);
    // Upper case is for the screen only; labelText() returns the same label as written.
    label_->setText(switcherLabel(query_, int(rows_.size()), int(notebooks_.size())).toUpper());
    if (rows_.isEmpty()) {
        auto* empty = new EmptyView(palette_, query_);
        rowsLayout_->addWidget(empty);
        empty->show();
    } else {
        for (int i = 0; i < rows_.size(); ++i) {
            auto* row = new SwitcherRow(palette_, rows_[i], rows_[i].id == currentId_,
                                        library_.damage ? library_.damage(rows_[i]) : QString());
            row->setObjectName(QStringLiteral("notebookRow"));
            connect(row, &QAbstractButton::clicked, this, [this, i] { tapRow(i); });
            rowsLayout_->addWidget(row);
            row->show();
        }
    }
    // Keeps the rows at the top when the scroll area is taller than they are.
    rowsLayout_->addStretch();
    place();
}

QString NotebookMenu::labelText() const {
    return switcherLabel(query_, int(rows_.size()), int(notebooks_.size()));
}

// Gives one entry per row, empty for a notebook without damage, so that the positions match those
// of rowNames(). It asks the view again and doesn't read the buttons.
QStringList NotebookMenu::rowMarks() const {
    QStringList marks;
    for (const auto& nb : rows_) {
        const QString why = library_.damage ? library_.damage(nb) : QString();
        marks << (why.isEmpty() ? QString() : damageMark(why));
    }
    return marks;
}

QStringList NotebookMenu::rowNames() const {
    QStringList names;
    for (const auto& nb : rows_) names << nb.name;
    return names;
}

// The dividers are plain widgets and not buttons, so the search passes over them.
QStringList NotebookMenu::actionLabels() const {
    QStringList labels;
    for (auto* b : actionsHost_->findChildren<QAbstractButton*>()) labels << b->text();
    return labels;
}

bool NotebookMenu::showsEmptyView() const {
    return rows_.isEmpty();
}

// Closes the popup in either case, but opens the notebook only if it isn't the one already open.
// An index outside the rows does nothing, not even close.
void NotebookMenu::tapRow(int index) {
    if (index < 0 || index >= rows_.size()) return;
    // The notebook and the view are copied before close(), so the call that follows uses nothing
    // that belongs to the popup.
    const NotebookMetaDto nb = rows_[index];
    const bool open = nb.id == currentId_;
    auto library = library_;
    close();
    if (!open && library.openNotebook) library.openNotebook(nb);
}

// Presses the first action with exactly this label, along the same path as a mouse click. An
// unknown label does nothing.
void NotebookMenu::tapAction(const QString& label) {
    for (auto* b : actionsHost_->findChildren<QAbstractButton*>())
        if (b->text() == label) {
            b->click();
            return;
        }
}

void NotebookMenu::close() {
    // A second call, for example Escape after an outside tap, finds the popup already on its way
    // out.
    if (closing_) return;
    closing_ = true;
    hide();
    // Deletion waits for the event loop, because close() is called from the popup's own event
    // handlers and from the click handlers of its buttons.
    deleteLater();
}

void NotebookMenu::mousePressEvent(QMouseEvent* event) {
    // The barrier: a tap outside the panel closes the popup.
    if (!panel_->geometry().contains(event->position().toPoint())) close();
}

// The search field has the focus, but a line edit passes Escape on, so it arrives here.
void NotebookMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

// Finishes when the popup has been destroyed, not when it is hidden, so the pointer must not be
// used after the wait. The window is its parent, so destroying the window ends the wait as well.
QCoro::Task<void> showNotebookMenu(QWidget* window, NotebookLibraryView library, QRect anchor, bool manage,
                                   NotebookMenuActions actions) {
    auto* menu =
        new NotebookMenu(window, QuirnTheme::of(window), std::move(library), anchor, manage, std::move(actions));
    auto closed = qCoro(menu, &QObject::destroyed);
    co_await closed;
}

} // namespace quirn
