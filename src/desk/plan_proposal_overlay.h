#pragma once
// PlanProposalOverlay: the study plan the learning service would build for the primary goal from
// what the student declared they know: how the days to the exam split into new material and a
// revision reserve, the key figures, what does not fit, and the first week day by day. Nothing is
// stored until "Start this plan".
//
// The declarations come from a DeclaredCoverage the window is handed freshly loading each time it
// is built, and the first preview waits until that load has ended, so neither the preview nor the
// start ever rests on declarations older than the file.
#include "cadra/cadra_account_models.h"
#include "cadra/cadra_plan_models.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace quirn {

class AppState;
class DeclaredCoverage;

// The phase bar's split: the accent (new material) share of the full width, 0..1.
double newMaterialShare(qint64 runwayDays, qint64 revisionReserveDays);
// A day row's text: distinct block titles in first-met order joined by " · ", or "Rest"; and
// its total, "{n}m" or "—" on a rest day.
QString dayTitles(const CadraPlanDay& day);
QString dayTotal(const CadraPlanDay& day);

class PlanProposalOverlay : public QWidget {
public:
    struct Actions {
        std::function<void()> afterStart;
        std::function<void()> setMyTime;
    };
    PlanProposalOverlay(PalettePtr palette, AppState& state, CadraGoal goal,
                        std::shared_ptr<DeclaredCoverage> declarations, Actions actions, QWidget* parent = nullptr);
    ~PlanProposalOverlay() override;

    // Asks for the preview (after the declarations' load has ended).
    void preview();
    // "Start this plan".
    void accept();
    const std::optional<CadraStudyPlan>& plan() const { return plan_; }
    bool saving() const { return saving_; }
    void refreshNow();
    QStringList shownTexts() const;
    // What preview and start send: topic id to level index.
    std::vector<std::pair<qint64, int>> seed() const;

    static constexpr int kNarrowBelow = 720, kMaxWidth = 680;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void scheduleRefresh();
    QString bodyKey() const;
    void buildBody();
    QWidget* buildPlan(const CadraStudyPlan& plan);

    PalettePtr palette_;
    AppState& state_;
    CadraGoal goal_;
    std::shared_ptr<DeclaredCoverage> declared_;
    Actions actions_;
    std::optional<CadraStudyPlan> plan_;
    bool saving_ = false;
    bool previewStarted_ = false;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* body_ = nullptr;
    QString shownKey_;
    bool refreshQueued_ = false;
    int planVersion_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
