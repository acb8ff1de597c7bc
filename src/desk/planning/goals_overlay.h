#pragma once
// GoalsOverlay: the goals window. It lists the student's goals as the learning service keeps them
// (the starred one leads the desk), and from each card makes it primary, sets or clears its target
// date, removes it, opens the availability sheet, opens the refine composer under it, or opens the
// goal's analytics; below the list sits the add-goal form (add_goal_form.h).
//
// Every goal datum and change goes through AppStateCadra; the window holds only its forms (the
// open composer and its shared instruction field). Changes are started and left to run, each
// ending in a forced reload of the goals that redraws the list; only the refine is waited for.
#include "desk/planning/planning_window.h"
#include "ui/desk_dialogs.h"

#include <QtCore/QDateTime>

#include <optional>

class QPlainTextEdit;

namespace quirn {

class AddGoalForm;
struct CadraGoal;

// The card's second line: "4 May 2026 · in 3 days", "… · today", the date alone once past;
// none when the text is absent, empty or no date. Days are calendar days between local dates.
std::optional<QString> goalDateLabel(const std::optional<QString>& examDate, const QDateTime& now);
// The availability line, and whether it is the invitation "How much time do you have?".
QString availabilityText(const CadraGoal& goal);
bool availabilityUnset(const CadraGoal& goal);

// The options menu of a goal card, in order: key and label.
struct GoalMenuEntry {
    QString key, label;
};
std::vector<GoalMenuEntry> goalMenuEntries(const CadraGoal& goal);

// The calendar's range for a goal date: yesterday to 1 January six years on; opens on `initial`,
// else 30 days ahead.
DayRange goalDayRange(const QDateTime& now, const std::optional<QDate>& initial);

class GoalsOverlay : public PlanningWindow {
public:
    GoalsOverlay(PalettePtr palette, AppState& state, std::function<void()> signIn,
                 std::function<void(const CadraGoal&)> openAnalytics, QWidget* parent = nullptr);
    ~GoalsOverlay() override;

    // A menu entry of a goal's card, as the menu runs it.
    void chooseMenu(qint64 goalId, const QString& key);
    // The availability sheet for a goal (a bottom sheet over the window).
    void editAvailability(const CadraGoal& goal);
    std::optional<qint64> refineOpenFor() const { return refineOpenFor_; }
    QPlainTextEdit* refineField() const { return refineText_; }
    AddGoalForm* form() const { return form_; }

    // The shared date picker of the menu and the form: hands the picked day to `then`.
    void pickDate(const std::optional<QDate>& initial, const std::function<void(QDate)>& then);

protected:
    QString bodyKey() const override;
    bool updateInPlace() override;
    void buildBody(QVBoxLayout* column) override;
    void firstShown() override;

private:
    QWidget* goalCard(const CadraGoal& goal);
    // Everything the body shows but the cards, and what one card shows.
    QString frameKey() const;
    static QString cardKey(const CadraGoal& goal);
    QWidget* refineComposer(qint64 goalId, qint64 courseId);
    void submitRefine(qint64 goalId, qint64 courseId);
    void showMenu(qint64 goalId, QWidget* anchor);

    std::function<void()> signIn_;
    std::function<void(const CadraGoal&)> openAnalytics_;
    std::optional<qint64> refineOpenFor_;
    QPlainTextEdit* refineText_ = nullptr;
    AddGoalForm* form_ = nullptr;
    // The shown cards in order with what each shows, so that a change to one goal swaps its card
    // in place and leaves the others (and the rest of the body) alone.
    struct ShownCard {
        qint64 id;
        QString key;
        QPointer<QWidget> card;
    };
    std::vector<ShownCard> cards_;
    QString shownFrame_;
    QVBoxLayout* column_ = nullptr;
};

} // namespace quirn
