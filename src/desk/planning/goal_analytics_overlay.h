#pragma once
// GoalAnalyticsOverlay: for one goal, how ready the student is overall and by subject, whether the
// pace holds (PaceCard), and whether the placement check was taken. It reads the state only and
// hands every action back to the shell. Readiness is not clamped (coverage above the total can
// read over 100 %); only the bars are.
#include "cadra/cadra_account_models.h"
#include "desk/planning/planning_window.h"

namespace quirn {

// 1.0, 0.66, 0.33 for advanced, intermediate, foundation (trimmed, any case); 0 otherwise.
double levelScore(const QString& level);
struct SubjectReadiness {
    QString subject, level;
    double readiness = 0;
};
std::vector<SubjectReadiness> subjectReadiness(const CadraStudyDashboard& dashboard);
double overallReadiness(const CadraStudyDashboard& dashboard);
// "38%": 100 × readiness rounded halves away from zero.
QString readinessPercent(double readiness);

class GoalAnalyticsOverlay : public PlanningWindow {
public:
    struct Actions {
        std::function<void()> onTakeCheck, onOpenSyllabus, onEditGoals, onBuildPlan, onTellBrio;
    };
    GoalAnalyticsOverlay(PalettePtr palette, AppState& state, CadraGoal goal, Actions actions,
                         QWidget* parent = nullptr);

protected:
    QString bodyKey() const override;
    void buildBody(QVBoxLayout* column) override;
    void firstShown() override;

private:
    CadraGoal goal_;
    Actions actions_;
};

} // namespace quirn
