#pragma once
// WeekReviewOverlay: one week of the primary goal's plan looked back on — planned against done,
// where the week went by subject, what the student was sure of and got wrong (or unsure and got
// right), what became solid or went stale, the notes left when closing days, and the service's
// observation with, at times, a suggested plan change. The stepper moves by seven calendar days,
// so a year end or a change of daylight-saving time lands on the right date.
//
// Opened with no goal (goal id 0: the goals had not loaded when the window was built), the window
// loads the goals itself and reviews the primary goal once there is one; with no goal at all it
// says so and offers to add one.
#include "desk/planning/planning_window.h"

#include <optional>

namespace quirn {

class WeekReviewOverlay : public PlanningWindow {
public:
    WeekReviewOverlay(PalettePtr palette, AppState& state, qint64 goalId, std::function<void(const QString&)> onRevise,
                      QWidget* parent = nullptr);

    // "The week before" (-1) and "The week after" (+1).
    void step(int weeks);
    void retry();
    // "Add a goal" in the no-goal state.
    void setOnAddGoal(std::function<void()> onAddGoal) { onAddGoal_ = std::move(onAddGoal); }
    // The goal reviewed: the one given, else the primary goal it took up once the goals loaded.
    qint64 goalId() const { return goalId_; }
    const std::optional<QString>& weekAsked() const { return weekAsked_; }

protected:
    QString bodyKey() const override;
    void buildBody(QVBoxLayout* column) override;
    void firstShown() override;

private:
    // With no goal given: the primary goal, as soon as the goals hold one.
    void takeUpPrimaryGoal();
    bool awaitingGoal() const;
    void buildNoGoalBody(QVBoxLayout* column);

    qint64 goalId_;
    bool started_ = false;
    std::function<void()> onAddGoal_;
    std::function<void(const QString&)> onRevise_;
    std::optional<QString> weekAsked_;
};

} // namespace quirn
