#pragma once
// The todos window ("Today's plan"): on the Today tab the study-plan tasks due today above the
// student's own checklist, with a field to add to it; on the Goals tab the exam goals with a
// countdown to each exam. Both tabs are shown again on every AppState notification, as rows of
// one painted list (TodosList).
//
// Goals and today's tasks come from the learning service: the shell hands the window sources that
// read them from AppStateCadra (tests hand their own); unset sources answer nothing.
#include "account/todos_list.h"
#include "theme/mock_palette.h"

#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <functional>

class QLineEdit;
class QScrollArea;
class QAbstractButton;

namespace quirn {

class AppState;
class GlassPane;

struct GoalSummary {
    qint64 id = 0;
    QString name;
    QString examDate; // ISO 8601, usually a date alone
    bool primary = false;
};

struct TaskSummary {
    qint64 goalId = 0;
    qint64 itemId = 0;
    QString title;
    QString subject;
};

struct TodosSources {
    std::function<QList<GoalSummary>()> goals;
    std::function<QList<TaskSummary>()> tasksToday;
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    // Asks for the goals and today's tasks once the window is on screen (their results arrive
    // through the state's notifications), so the window fills wherever it was opened from.
    std::function<void()> load;
};

class TodosOverlay : public QWidget {
public:
    enum class Tab { today, goals };

    TodosOverlay(PalettePtr palette, AppState& state, std::function<void(const GoalSummary&)> onOpenGoal,
                 std::function<void(const TaskSummary&)> onOpenTask, std::function<void()> onManageGoals,
                 TodosSources sources = {}, QWidget* parent = nullptr);

    Tab tab() const { return tab_; }
    void showTab(Tab tab);
    void rebuild();

    QLineEdit* addField() const { return field_; }
    // The painted list the tab shows, and where one of its parts is drawn in it (for tests).
    TodosList* list() const { return list_; }
    QRect partRect(TodosList::Part part, int index) const { return list_->partRect(part, index); }
    // What the tab shows, for tests: section labels and row texts in order.
    QStringList shownTexts() const;
    GlassPane* panel() const { return panel_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void add();
    void place();
    void showToday();
    void showGoals();
    void act(TodosList::Part part, int index);

    PalettePtr palette_;
    AppState& state_;
    std::function<void(const GoalSummary&)> onOpenGoal_;
    std::function<void(const TaskSummary&)> onOpenTask_;
    std::function<void()> onManageGoals_;
    TodosSources sources_;
    Tab tab_ = Tab::today;

    GlassPane* panel_ = nullptr;
    QAbstractButton* todayTab_ = nullptr;
    QAbstractButton* goalsTab_ = nullptr;
    QWidget* fieldBox_ = nullptr;
    QLineEdit* field_ = nullptr;
    QAbstractButton* send_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    TodosList* list_ = nullptr;
    QList<TaskSummary> shownTasks_; // what the list's rows stand for, by index
    QList<GoalSummary> shownGoals_;
    QWidget* below_ = nullptr; // the goals button row
};

} // namespace quirn
