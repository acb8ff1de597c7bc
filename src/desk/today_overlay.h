#pragma once
// TodayOverlay: what the primary goal's plan asks for today: the day's total (or "A rest day"),
// a subtitle, the blocks in service order, the "I have less time" budget menu, links to the
// whole plan, re-planning and last week, and the close-of-day sheet (what stuck, what didn't,
// how hard it was). The day itself lives in the learning-service state; the window refreshes at
// most once per event-loop turn and rebuilds only when what it shows changed.
//
// Closing the day can fail (offline, the service down). The sheet closes at "Done for today" as
// usual, but what was typed and the effort are kept until the service took them: a failure shows
// a notice with "Try again" that sends them again, and the sheet opened again starts from them.
#include "cadra/cadra_plan_models.h"
#include "theme/mock_palette.h"
#include "ui/desk_glyphs.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace quirn {

class AppState;
class NotebookOverlay;

// Minutes as "45m", "1h", "1h 30m"; 0 or less is "0m".
QString hmText(qint64 minutes);
// The budget menu's items: label and value (minutes; 0 for "All of it").
std::vector<std::pair<QString, qint64>> budgetMenuItems(qint64 planBudgetMins);
// The line under the heading.
QString todaySubtitle(const CadraToday& today);
// The note under the links, or empty: the busy note, or "Composed for … instead of …".
QString todayNote(const CadraToday& today);

struct BlockStyle {
    QString label;
    QColor color;
    DeskGlyph icon;
};
BlockStyle blockStyleOf(const QString& kind, const MockPalette& palette);

class TodayOverlay : public QWidget {
public:
    struct Actions {
        std::function<void()> buildPlan;
        std::function<void(const CadraPlanBlock&)> openBlock; // always given
        std::function<void()> wholePlan;
        std::function<void()> somethingCameUp;
        // Sends the close of the day; answers whether the service took it.
        std::function<QCoro::Task<bool>(QString stuck, QString slipped, qint64 effort)> closeDay;
        std::function<void()> lastWeek;
    };
    // What the student put in the close-of-day sheet.
    struct CloseDraft {
        QString stuck, slipped;
        qint64 effort = 0;
        bool operator==(const CloseDraft&) const = default;
    };

    TodayOverlay(PalettePtr palette, AppState& state, qint64 goalId, Actions actions, QWidget* parent = nullptr);
    ~TodayOverlay() override;

    void refreshNow();
    int bodyBuilds() const { return bodyBuilds_; }
    // The texts shown, in order, for tests.
    QStringList shownTexts() const;
    // Opens the close-of-day sheet (a "close" block's tap does this).
    NotebookOverlay* openCloseSheet();
    // Sends the draft (the sheet's "Done for today", the notice's "Try again").
    void sendClose(CloseDraft draft);
    // A budget chosen from the menu (0: all of it).
    void recompose(qint64 budgetMins);
    const std::optional<CloseDraft>& keptDraft() const { return kept_; }
    bool closeFailed() const { return closeFailed_; }

    static constexpr int kNarrowBelow = 720, kMaxWidth = 620;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void scheduleRefresh();
    QString bodyKey() const;
    void buildBody();
    QWidget* buildDay(const CadraToday& today);
    QWidget* buildBudgetMenu(const CadraToday& today);

    PalettePtr palette_;
    AppState& state_;
    qint64 goalId_;
    Actions actions_;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* body_ = nullptr;
    QString shownKey_;
    bool refreshQueued_ = false;
    bool loadStarted_ = false;
    std::optional<CloseDraft> kept_;
    bool closeFailed_ = false;
    bool sending_ = false;
    int bodyBuilds_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
