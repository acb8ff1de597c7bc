#include "account/todos_overlay.h"

#include "desk/components/desk_components.h"
#include "desk/components/desk_icons.h"
#include "state/app_state.h"
#include "state/app_state_todos.h"
#include "theme/desk_type.h"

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

QLabel* textLabel(const QString& text, const DeskTextStyle& style, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(style.font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, style.color);
    l->setPalette(pal);
    return l;
}

// Upper case, 12 px semi-bold, spaced a little, muted.
QLabel* sectionLabel(const QString& text, const MockPalette& p) {
    QFont f = DeskType::small().withWeight(600).font;
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    auto* l = textLabel(text.toUpper(), DeskType::small().withColor(p.muted));
    l->setFont(f);
    l->setObjectName(QStringLiteral("section"));
    return l;
}

// A tab label: semi-bold, the selected one in ink with an accent line under it.
class TabButton : public QAbstractButton {
public:
    TabButton(const QString& text, PalettePtr palette) : palette_(std::move(palette)) {
        setText(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(int(deskTextWidth(text, style())) + 4, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintDeskText(p, QRectF(0, 0, width(), 22), text(),
                      style().withColor(isChecked() ? palette_->ink : palette_->muted));
        if (isChecked()) p.fillRect(QRectF(0, height() - 3, width(), 2), palette_->accent);
    }

private:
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

void paintRing(QPainter& p, const QRectF& r, const QColor& c, bool filled) {
    const QRectF ring = r.adjusted(2, 2, -2, -2);
    p.setPen(QPen(c, 1.8));
    p.setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawEllipse(ring);
}

QWidget* centredMessage(DeskIcon icon, const QString& line, const QString& second, const MockPalette& pal) {
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->addStretch();
    auto* iconLabel = new QLabel;
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        paintDeskIcon(p, icon, QRectF(2, 2, 28, 28), pal.muted);
    }
    iconLabel->setPixmap(QPixmap::fromImage(img));
    col->addWidget(iconLabel, 0, Qt::AlignHCenter);
    col->addSpacing(8);
    auto* first = textLabel(line, DeskType::body().withColor(pal.muted));
    first->setObjectName(QStringLiteral("message"));
    col->addWidget(first, 0, Qt::AlignHCenter);
    if (!second.isEmpty()) {
        auto* l = textLabel(second, DeskType::small().withColor(pal.muted));
        l->setObjectName(QStringLiteral("message"));
        col->addWidget(l, 0, Qt::AlignHCenter);
    }
    col->addStretch();
    return box;
}

} // namespace

TodosOverlay::TodosOverlay(PalettePtr palette, AppState& state, std::function<void(const GoalSummary&)> onOpenGoal,
                           std::function<void(const TaskSummary&)> onOpenTask, std::function<void()> onManageGoals,
                           TodosSources sources, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)), state_(state), onOpenGoal_(std::move(onOpenGoal)),
      onOpenTask_(std::move(onOpenTask)), onManageGoals_(std::move(onManageGoals)), sources_(std::move(sources)) {
    const MockPalette& pal = *palette_;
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
    auto* plus = new GlyphButton(QStringLiteral("plusGlyph"), 18, [p = palette_](QPainter& g, const QRectF& r) {
        paintDeskIcon(g, DeskIcon::plus, r, p->muted);
    });
    plus->setCursor(Qt::ArrowCursor);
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
    areaCol->addWidget(scroll_, 1);
    below_ = new QWidget;
    areaCol->addWidget(below_);
    col->addWidget(area);
    panel_->setChild(content);

    connect(&state_, &AppState::changed, this, &TodosOverlay::rebuild);
    showTab(Tab::today);
    // The list is read once the window is on screen, not while the shell builds it.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<TodosOverlay>(this)] {
            if (self && self->isVisible()) self->state_.todos().loadTodos();
        },
        Qt::QueuedConnection);
}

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
    QWidget* list = tab_ == Tab::today ? buildToday() : buildGoals();
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(list);
}

QWidget* TodosOverlay::buildToday() {
    const MockPalette& pal = *palette_;
    delete below_->layout();
    qDeleteAll(below_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    below_->hide();
    const QList<TaskSummary> tasks = sources_.tasksToday ? sources_.tasksToday() : QList<TaskSummary>{};
    const QList<TodoItem>& todos = state_.todos().todos();
    if (tasks.isEmpty() && todos.isEmpty())
        return centredMessage(DeskIcon::check, QString::fromUtf8("Nothing yet \u2014 add a quick todo above."), {},
                              pal);
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 12, 4, 0);
    col->setSpacing(0);
    if (!tasks.isEmpty()) {
        col->addWidget(sectionLabel(QStringLiteral("Study plan"), pal));
        col->addSpacing(8);
        for (int i = 0; i < tasks.size(); ++i) {
            if (i) col->addSpacing(6);
            const TaskSummary task = tasks[i];
            auto* row = new RowCard(palette_, 11);
            row->setCursor(Qt::PointingHandCursor);
            row->setObjectName(QStringLiteral("task"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(12, 8, 10, 8);
            auto* play = new GlyphButton(QStringLiteral("play"), 20, [p = palette_](QPainter& g, const QRectF& r) {
                paintRing(g, r, p->accentDeep, false);
                QPainterPath tri;
                tri.moveTo(r.center() + QPointF(-2.5, -4));
                tri.lineTo(r.center() + QPointF(4, 0));
                tri.lineTo(r.center() + QPointF(-2.5, 4));
                tri.closeSubpath();
                g.fillPath(tri, p->accentDeep);
            });
            play->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(play);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            auto* title = textLabel(task.title, DeskType::body().withColor(pal.ink));
            title->setObjectName(QStringLiteral("rowText"));
            texts->addWidget(title);
            if (!task.subject.isEmpty())
                texts->addWidget(textLabel(task.subject, DeskType::small().withColor(pal.muted)));
            line->addLayout(texts, 1);
            auto* arrow = new GlyphButton(QStringLiteral("arrow"), 18, [p = palette_](QPainter& g, const QRectF& r) {
                paintDeskIcon(g, DeskIcon::arrowRight, r, p->muted);
            });
            arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(arrow);
            row->onTap = [this, task] {
                if (onOpenTask_) onOpenTask_(task);
            };
            col->addWidget(row);
        }
    }
    if (!tasks.isEmpty() && !todos.isEmpty()) col->addSpacing(16);
    if (!todos.isEmpty()) {
        col->addWidget(sectionLabel(QStringLiteral("Checklist"), pal));
        col->addSpacing(8);
        for (int i = 0; i < todos.size(); ++i) {
            if (i) col->addSpacing(6);
            const TodoItem& todo = todos[i];
            auto* row = new RowCard(palette_, 11);
            row->setObjectName(QStringLiteral("todo"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(10, 8, 10, 8);
            const bool done = todo.done;
            auto* toggle =
                new GlyphButton(QStringLiteral("toggle"), 22, [p = palette_, done](QPainter& g, const QRectF& r) {
                    if (done) {
                        paintRing(g, r, p->accentDeep, true);
                        paintDeskIcon(g, DeskIcon::check, r.adjusted(4, 4, -4, -4), p->paper);
                    } else {
                        paintRing(g, r, p->muted, false);
                    }
                });
            connect(toggle, &QAbstractButton::clicked, this, [this, i] { state_.todos().toggleTodo(i); });
            line->addWidget(toggle, 0, Qt::AlignTop);
            auto* text = textLabel(todo.text, DeskType::body().withColor(done ? pal.muted : pal.ink));
            text->setObjectName(QStringLiteral("rowText"));
            text->setWordWrap(true);
            if (done) {
                QFont f = text->font();
                f.setStrikeOut(true);
                text->setFont(f);
            }
            line->addWidget(text, 1);
            auto* remove = new GlyphButton(QStringLiteral("remove"), 20, [p = palette_](QPainter& g, const QRectF& r) {
                paintDeskIcon(g, DeskIcon::close, r.adjusted(2, 2, -2, -2), p->muted);
            });
            connect(remove, &QAbstractButton::clicked, this, [this, i] { state_.todos().removeTodo(i); });
            line->addWidget(remove, 0, Qt::AlignTop);
            col->addWidget(row);
        }
    }
    col->addStretch();
    return box;
}

QWidget* TodosOverlay::buildGoals() {
    const MockPalette& pal = *palette_;
    const QList<GoalSummary> goals = sources_.goals ? sources_.goals() : QList<GoalSummary>{};
    delete below_->layout();
    qDeleteAll(below_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* belowRow = new QHBoxLayout(below_);
    belowRow->setContentsMargins(0, 10, 0, 0);
    auto* manage = new GhostButton(goals.isEmpty() ? QStringLiteral("Add a goal") : QStringLiteral("Manage goals"),
                                   palette_, true, below_);
    manage->setObjectName(QStringLiteral("manageGoals"));
    manage->setOnTap([this] {
        if (onManageGoals_) onManageGoals_();
    });
    belowRow->addStretch();
    belowRow->addWidget(manage);
    belowRow->addStretch();
    below_->show();
    if (goals.isEmpty())
        return centredMessage(DeskIcon::book, QStringLiteral("No goals yet."),
                              QStringLiteral("Add an exam goal to track how close you are."), pal);
    const QDate today = sources_.today ? sources_.today() : QDate::currentDate();
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 12, 4, 0);
    col->setSpacing(8);
    for (const GoalSummary& goal : goals) {
        auto* row = new RowCard(palette_, 12, goal.primary);
        row->setCursor(Qt::PointingHandCursor);
        row->setObjectName(QStringLiteral("goal"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 10, 10, 10);
        const bool primary = goal.primary;
        auto* mark = new GlyphButton(QStringLiteral("mark"), 20, [p = palette_, primary](QPainter& g, const QRectF& r) {
            paintDeskIcon(g, primary ? DeskIcon::check : DeskIcon::book, r, primary ? p->accentDeep : p->muted);
        });
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(mark);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = textLabel(goal.name, DeskType::body().withSize(15).withWeight(600).withColor(pal.ink));
        name->setObjectName(QStringLiteral("rowText"));
        texts->addWidget(name);
        const QString countdown = examCountdown(goal.examDate, today);
        if (!countdown.isEmpty()) {
            auto* c = textLabel(countdown, DeskType::small().withColor(pal.muted));
            c->setObjectName(QStringLiteral("countdown"));
            texts->addWidget(c);
        }
        line->addLayout(texts, 1);
        row->onTap = [this, goal] {
            if (onOpenGoal_) onOpenGoal_(goal);
        };
        col->addWidget(row);
    }
    col->addStretch();
    return box;
}

QStringList TodosOverlay::shownTexts() const {
    QStringList out;
    QWidget* list = scroll_->widget();
    if (!list) return out;
    for (auto* l : list->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out << l->text();
    for (auto* b : below_->findChildren<GhostButton*>()) out << b->text();
    return out;
}

void TodosOverlay::resizeEvent(QResizeEvent*) {
    place();
}

void TodosOverlay::place() {
    const int w = std::min(kMaxWidth, std::max(0, width() - 2 * kSide));
    const int content = panel_->child() ? panel_->child()->sizeHint().height() : 0;
    const int h = std::min(content + 44, std::max(0, height() - 2 * kTopBottom));
    panel_->setGeometry((width() - w) / 2, std::max(kTopBottom, (height() - h) / 2), w, h);
    panel_->invalidateBackdrop();
}

} // namespace quirn
