#include "account/todos_overlay.h"

#include "account/todos_list.h"

#include "state/app_state.h"
#include "state/app_state_todos.h"
#include "theme/desk_type.h"
#include "ui/desk_components.h"
#include "ui/desk_icons.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace quirn {

namespace {

constexpr int kMaxWidth = 640, kSide = 40, kTopBottom = 28, kListHeight = 340;

// A tab label: semi-bold, the selected one in ink with an accent line under it.
class TabButton : public QAbstractButton {
public:
    TabButton(const QString& text, PalettePtr palette) : palette_(std::move(palette)) {
        setText(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // The cast drops any fraction of the text's width, and the 4 px more than make up for it.
        setFixedSize(int(deskTextWidth(text, style())) + 4, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintDeskText(p, QRectF(0, 0, width(), 22), text(),
                      style().withColor(isChecked() ? palette_->ink : palette_->muted));
        // In the 28 px high button the line covers 25 to 27, just below the 22 px given to the
        // text.
        if (isChecked()) p.fillRect(QRectF(0, height() - 3, width(), 2), palette_->accent);
    }

private:
    // Hides QWidget::style() inside this class, so a plain style() here means the text style and
    // not the widget style.
    static DeskTextStyle style() { return DeskType::body().withWeight(600); }
    PalettePtr palette_;
};

// A rounded card row: faint fill and hairline border (or the primary goal's accent tint).
class RowCard : public QWidget {
public:
    RowCard(PalettePtr palette, qreal radius, bool highlighted = false)
        : palette_(std::move(palette)), radius_(radius), highlighted_(highlighted) {}
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MockPalette& pal = *palette_;
        if (highlighted_) {
            p.setPen(QPen(pal.accent, 1.5));
            p.setBrush(withAlpha(pal.accent, pal.dark ? 0.16 : 0.10));
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius_, radius_);
        } else {
            p.setPen(QPen(pal.hairline, 1));
            p.setBrush(pal.faint);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Qt keeps sending the mouse to the widget that was pressed, so a release can arrive from
        // outside the card; such a release is not a tap.
        if (onTap && rect().contains(e->position().toPoint())) onTap();
    }

private:
    PalettePtr palette_;
    qreal radius_;
    bool highlighted_;
};

// A small painted glyph button (the todo's toggle, its remove cross, the add arrow).
class GlyphButton : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter&, const QRectF&)>;
    GlyphButton(const QString& name, int size, Painter paint) : paint_(std::move(paint)) {
        setAccessibleName(name);
        setObjectName(name);
        setFixedSize(size, size);
        setCursor(Qt::PointingHandCursor);
        // Clicking a glyph leaves the keyboard focus where it is, for instance in the add field.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint_(p, QRectF(rect()));
    }

private:
    Painter paint_;
};

} // namespace

TodosOverlay::TodosOverlay(PalettePtr palette, AppState& state, std::function<void(const GoalSummary&)> onOpenGoal,
                           std::function<void(const TaskSummary&)> onOpenTask, std::function<void()> onManageGoals,
                           TodosSources sources, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), onOpenGoal_(std::move(onOpenGoal)),
      onOpenTask_(std::move(onOpenTask)), onManageGoals_(std::move(onManageGoals)), sources_(std::move(sources)) {
    const MockPalette& pal = *palette_;
    // The top and bottom margins, 22 px each, are the 44 that place adds to the content's height;
    // change them together.
    panel_ = new GlassPane(palette_, 16, QMargins(24, 22, 24, 22), this);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new Eyebrow(QStringLiteral("Today's plan"), palette_));
    col->addSpacing(12);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(18);
    auto* today = new TabButton(QStringLiteral("Today"), palette_);
    auto* goals = new TabButton(QStringLiteral("Goals"), palette_);
    todayTab_ = today;
    goalsTab_ = goals;
    connect(today, &QAbstractButton::clicked, this, [this] { showTab(Tab::today); });
    connect(goals, &QAbstractButton::clicked, this, [this] { showTab(Tab::goals); });
    tabs->addWidget(today);
    tabs->addWidget(goals);
    tabs->addStretch();
    col->addLayout(tabs);
    col->addSpacing(14);

    // The add field: a rounded faint box with a plus, the line edit, and an arrow while it holds text.
    fieldBox_ = new RowCard(palette_, 12);
    auto* fieldRow = new QHBoxLayout(fieldBox_);
    fieldRow->setContentsMargins(12, 4, 8, 4);
    // The painter holds its own copy of the palette pointer and needs nothing from the overlay.
    auto* plus = new GlyphButton(QStringLiteral("plusGlyph"), 18, [p = palette_](QPainter& g, const QRectF& r) {
        paintDeskIcon(g, DeskIcon::plus, r, p->muted);
    });
    plus->setCursor(Qt::ArrowCursor);
    // The plus is only decoration: mouse events pass through it to the box behind.
    plus->setAttribute(Qt::WA_TransparentForMouseEvents);
    fieldRow->addWidget(plus);
    field_ = new QLineEdit;
    field_->setFrame(false);
    field_->setPlaceholderText(QString::fromUtf8("Add a todo\u2026"));
    field_->setFont(DeskType::body().font);
    QPalette fp = field_->palette();
    fp.setColor(QPalette::Base, Qt::transparent);
    fp.setColor(QPalette::Text, pal.ink);
    fp.setColor(QPalette::PlaceholderText, pal.muted);
    field_->setPalette(fp);
    field_->setObjectName(QStringLiteral("addTodo"));
    fieldRow->addWidget(field_, 1);
    send_ = new GlyphButton(QStringLiteral("addTodoArrow"), 26, [p = palette_](QPainter& g, const QRectF& r) {
        paintDeskIcon(g, DeskIcon::arrowRight, r.adjusted(3, 3, -3, -3), p->accentDeep);
    });
    send_->hide();
    fieldRow->addWidget(send_);
    // The same trimmed test as in add, so the arrow shows just when there is something to add; a
    // text of spaces keeps it hidden.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { send_->setVisible(!text.trimmed().isEmpty()); });
    connect(field_, &QLineEdit::returnPressed, this, &TodosOverlay::add);
    connect(send_, &QAbstractButton::clicked, this, &TodosOverlay::add);
    col->addWidget(fieldBox_);

    auto* area = new QWidget;
    area->setFixedHeight(kListHeight);
    auto* areaCol = new QVBoxLayout(area);
    areaCol->setContentsMargins(0, 0, 0, 0);
    areaCol->setSpacing(0);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    styleDeskScrollArea(scroll_, pal);
    list_ = new TodosList(palette_);
    list_->onActivate = [this](TodosList::Part part, int index) { act(part, index); };
    scroll_->setWidget(list_);
    // The list takes the stretch, so it gets the full 340 px while below_ is hidden on Today and
    // gives up the button's height on Goals.
    areaCol->addWidget(scroll_, 1);
    below_ = new QWidget;
    areaCol->addWidget(below_);
    col->addWidget(area);
    panel_->setChild(content);

    // Connected before the first showTab, so no change notice after the first fill is missed.
    connect(&state_, &AppState::changed, this, &TodosOverlay::rebuild);
    showTab(Tab::today);
    // The list is read once the window is on screen, not while the shell builds it.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<TodosOverlay>(this)] {
            // The call runs from the event loop, by which time the window may have been closed or
            // hidden; then nothing is loaded.
            if (!self || !self->isVisible()) return;
            self->state_.todos().loadTodos();
            if (self->sources_.load) self->sources_.load();
        },
        Qt::QueuedConnection);
}

// Both tabs are set explicitly because a checkable button flips itself when clicked: a click on
// the selected tab would otherwise leave none selected. setChecked does not emit clicked, so this
// does not call itself again.
void TodosOverlay::showTab(Tab tab) {
    tab_ = tab;
    todayTab_->setChecked(tab == Tab::today);
    goalsTab_->setChecked(tab == Tab::goals);
    fieldBox_->setVisible(tab == Tab::today);
    rebuild();
}

void TodosOverlay::add() {
    const QString text = field_->text().trimmed();
    if (text.isEmpty()) return;
    field_->clear();
    field_->setFocus();
    state_.todos().addTodo(text); // notifies, which rebuilds
}

void TodosOverlay::rebuild() {
    if (tab_ == Tab::today)
        showToday();
    else
        showGoals();
}

void TodosOverlay::act(TodosList::Part part, int index) {
    using P = TodosList::Part;
    switch (part) {
    case P::toggle:
        state_.todos().toggleTodo(index);
        break;
    case P::remove:
        state_.todos().removeTodo(index);
        break;
    case P::task:
        // The callback gets a copy, since it may lead to a rebuild that replaces or clears
        // shownTasks_ while a reference into it is still in use. The goal case does the same.
        if (index < shownTasks_.size() && onOpenTask_) onOpenTask_(TaskSummary(shownTasks_[index]));
        break;
    case P::goal:
        if (index < shownGoals_.size() && onOpenGoal_) onOpenGoal_(GoalSummary(shownGoals_[index]));
        break;
    case P::todo:
    case P::none:
        break;
    }
}

void TodosOverlay::showToday() {
    using Row = TodosList::Row;
    // Deleting a layout does not delete the widgets it arranged, so the Goals button is removed
    // separately.
    delete below_->layout();
    qDeleteAll(below_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    below_->hide();
    shownGoals_.clear();
    // A source that is not set counts as having no tasks; the checklist still shows.
    shownTasks_ = sources_.tasksToday ? sources_.tasksToday() : QList<TaskSummary>{};
    const QList<TodoItem>& todos = state_.todos().todos();
    if (shownTasks_.isEmpty() && todos.isEmpty()) {
        list_->showMessage(DeskIcon::check, QString::fromUtf8("Nothing yet \u2014 add a quick todo above."));
        return;
    }
    QList<Row> rows;
    // The 2 leaves room for both section labels.
    rows.reserve(shownTasks_.size() + todos.size() + 2);
    if (!shownTasks_.isEmpty()) {
        rows.append({Row::Kind::section, QStringLiteral("STUDY PLAN"), {}, false, -1});
        for (int i = 0; i < shownTasks_.size(); ++i)
            rows.append({Row::Kind::task, shownTasks_[i].title, shownTasks_[i].subject, false, i});
    }
    if (!todos.isEmpty()) {
        rows.append({Row::Kind::section, QStringLiteral("CHECKLIST"), {}, false, -1});
        for (int i = 0; i < todos.size(); ++i) rows.append({Row::Kind::todo, todos[i].text, {}, todos[i].done, i});
    }
    list_->showRows(std::move(rows));
}

void TodosOverlay::showGoals() {
    using Row = TodosList::Row;
    shownTasks_.clear();
    shownGoals_ = sources_.goals ? sources_.goals() : QList<GoalSummary>{};
    // The old layout has to go first, because a widget that already has a layout does not accept
    // another.
    delete below_->layout();
    qDeleteAll(below_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* belowRow = new QHBoxLayout(below_);
    belowRow->setContentsMargins(0, 10, 0, 0);
    auto* manage = new GhostButton(
        shownGoals_.isEmpty() ? QStringLiteral("Add a goal") : QStringLiteral("Manage goals"), palette_, true, below_);
    manage->setObjectName(QStringLiteral("manageGoals"));
    manage->setOnTap([this] {
        if (onManageGoals_) onManageGoals_();
    });
    belowRow->addStretch();
    belowRow->addWidget(manage);
    belowRow->addStretch();
    below_->show();
    if (shownGoals_.isEmpty()) {
        list_->showMessage(DeskIcon::book, QStringLiteral("No goals yet."),
                           QStringLiteral("Add an exam goal to track how close you are."));
        return;
    }
    // The source can supply its own date for the countdowns; without one the system date is used.
    // It is read once, so the rows all count from the same day.
    const QDate today = sources_.today ? sources_.today() : QDate::currentDate();
    QList<Row> rows;
    rows.reserve(shownGoals_.size());
    for (int i = 0; i < shownGoals_.size(); ++i) {
        const GoalSummary& goal = shownGoals_[i];
        rows.append({Row::Kind::goal, goal.name, examCountdown(goal.examDate, today), goal.primary, i});
    }
    list_->showRows(std::move(rows));
}

// The list's texts come first, then the button below it. On Today below_ has been emptied, so it
// adds nothing.
QStringList TodosOverlay::shownTexts() const {
    QStringList out = list_->texts();
    for (auto* b : below_->findChildren<GhostButton*>()) out << b->text();
    return out;
}

void TodosOverlay::resizeEvent(QResizeEvent*) {
    place();
}

// Centres the panel, up to 640 px wide with 40 px kept free at each side, and caps its height so
// that 28 px stay free above and below. In a 1000 by 600 window, content 480 px high gives a 640
// by 524 panel at (180, 38). At a height of 500 the cap is 444 and the top is 28. The inner clamps
// keep both sizes from going negative in a tiny window.
void TodosOverlay::place() {
    const int w = std::min(kMaxWidth, std::max(0, width() - 2 * kSide));
    const int content = panel_->child() ? panel_->child()->sizeHint().height() : 0;
    const int h = std::min(content + 44, std::max(0, height() - 2 * kTopBottom));
    panel_->setGeometry((width() - w) / 2, std::max(kTopBottom, (height() - h) / 2), w, h);
    panel_->invalidateBackdrop();
}

} // namespace quirn
