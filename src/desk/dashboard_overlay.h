#pragma once
// DashboardOverlay: the desk, the window a student starts from in app mode. Under the desk header
// five tiles: learn today (with Brio's avatar), practice, notebooks, today's plan and the warm-up
// card. Every tile and control calls the shell back; the dashboard holds no data of its own.
//
// It reads what it shows through `inputs` at most once per event-loop turn after an app-state
// notification and refreshes in place: a tile is refilled only when what it shows changed, so
// the warm-up card keeps rotating and sliding across notifications and a refresh that finds
// nothing new creates no widget. After each refresh it calls `afterRefresh` (the shell starts
// its loads there; each load returns at once while its data is held).
#include "cadra/cadra_account_models.h"
#include "desk/games/warm_ups.h"
#include "state/app_state_todos.h"
#include "theme/mock_palette.h"
#include "ui/desk_header.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace quirn {

class AppState;
class AvatarView;
class DeskHeader;
class WarmUpCard;

// One notebook as the desk shows it.
struct DashboardNotebook {
    QString title, subject, relativeTime, monogram;
    QRgb cover = 0xFF6C8EF5;
    std::function<void()> open;
    // Why the notebook could not be opened when it last failed; empty for one that is whole.
    QString damage;
};

struct DashboardInputs {
    DeskHeaderArgs header;
    std::vector<DashboardNotebook> notebooks;
    std::vector<GoalTask> goalTasks;
    QList<TodoItem> todos;
};

struct DashboardActions {
    std::function<void()> openLearn, openNotebooks, openToday, openGoals, openPapers, openCatalog;
    std::function<void()> chat, practise;
    std::function<void(const GoalTask&)> openGoalTask;
    std::function<void(const WarmUp&)> openWarmUp;
};

class DashboardOverlay : public QWidget {
public:
    DashboardOverlay(PalettePtr palette, AppState& state, std::function<DashboardInputs()> inputs,
                     DashboardActions actions, std::function<void()> afterRefresh = {}, QWidget* parent = nullptr);
    ~DashboardOverlay() override;

    // Reads the inputs and refills what changed (normally once per turn after a notification).
    void refreshNow();
    static constexpr int kNarrowBelow = 760, kMaxWidth = 1140;
    bool narrow() const { return narrow_; }
    // The tiles by name: "learn", "practice", "notebooks", "todayPlan", and the warm-up card.
    QWidget* tile(const QString& name) const;
    WarmUpCard* warmUpCard() const { return card_; }
    DeskHeader* header() const { return header_; }
    // How often each part was refilled, and refreshes run; for tests and the benchmark.
    int fills() const { return fills_; }
    int refreshes() const { return refreshes_; }
    // The rows of the today's-plan and notebooks tiles as shown ("task:…", "todo:…", "notebook:…").
    QStringList rowNames(const QString& tileName) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void scheduleRefresh();
    void arrange();
    void fillHeader(const DashboardInputs& in);
    void fillLearn();
    void fillNotebooks(const DashboardInputs& in);
    void fillToday(const DashboardInputs& in);

    PalettePtr palette_;
    AppState& state_;
    std::function<DashboardInputs()> inputs_;
    DashboardActions actions_;
    std::function<void()> afterRefresh_;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* tiles_ = nullptr;
    DeskHeader* header_ = nullptr;
    QWidget* learn_ = nullptr;
    QWidget* practice_ = nullptr;
    QWidget* notebooks_ = nullptr;
    QWidget* today_ = nullptr;
    WarmUpCard* card_ = nullptr;
    AvatarView* avatar_ = nullptr;
    QString headerKey_, learnKey_, notebooksKey_, todayKey_;
    bool narrow_ = false;
    bool arranged_ = false;
    bool logged_ = false;
    bool refreshQueued_ = false;
    int fills_ = 0;
    int refreshes_ = 0;
};

} // namespace quirn
