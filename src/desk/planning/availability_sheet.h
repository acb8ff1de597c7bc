#pragma once
// AvailabilitySheet: how much time the student can give one goal (minutes on a weekday and on a
// weekend day, from seven choices) and the days they are away. What every pace figure is measured
// against. It rises from the bottom of the goals window on the notebook dialogs' bottom sheet;
// "Save" hands the three values on and closes it, any other way out drops them.
//
// A minute value the service holds that is none of the choices selects no chip and is sent back
// unchanged unless the student taps a choice; away dates that are not dates keep their text.
#include "cadra/cadra_account_models.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>

class QVBoxLayout;

namespace quirn {

class NotebookOverlay;

// 0, 30, 60, 90, 120, 180, 240; 0 reads "None".
const std::vector<qint64>& minuteChoices();
QString minuteChoiceLabel(qint64 minutes);
// A chip's text: the date as "4 May 2026" when the text is one, else the text itself.
QString blackoutLabel(const QString& text);
// `blackouts` with `day` added (YYYY-MM-DD) in ascending text order; unchanged when already there.
QStringList withBlackout(QStringList blackouts, const QString& day);

class AvailabilitySheet : public QWidget {
public:
    using OnSave = std::function<void(qint64 weekdayMins, qint64 weekendMins, const QStringList& blackouts)>;
    AvailabilitySheet(PalettePtr palette, CadraGoal goal, OnSave onSave, QWidget* parent = nullptr);

    qint64 weekday() const { return weekday_; }
    qint64 weekend() const { return weekend_; }
    const QStringList& blackouts() const { return blackouts_; }
    void setWeekday(qint64 minutes);
    void setWeekend(qint64 minutes);
    void addBlackout();
    void removeBlackout(const QString& text);
    void save();

    // Runs after "Save" handed the values on (the sheet's holder closes it).
    std::function<void()> onClose;

    // Opens the sheet over `context`'s window; the answer is the overlay holding it.
    static NotebookOverlay* present(QWidget* context, PalettePtr palette, const CadraGoal& goal, OnSave onSave);

private:
    void rebuild();

    PalettePtr palette_;
    CadraGoal goal_;
    OnSave onSave_;
    qint64 weekday_, weekend_;
    QStringList blackouts_;
    QWidget* parts_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

} // namespace quirn
