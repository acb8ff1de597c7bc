#pragma once
// PaceCard: will the plan's new material be covered before revision starts, at the rate the
// student has been going? It shows the learning service's pace record of one goal — a verdict, a
// sentence reading it, the required and actual rates, the projected finish with the days spare or
// over, the revision reserve and, when behind or stopped, three levers and "Tell Brio what
// happened". Verdicts are compared exactly: "Behind" is not "behind".
#include "cadra/cadra_plan_models.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace quirn {

// "Ahead", "On track", "Behind", "Stopped", "All covered", else "Too early to say".
QString paceLabel(const QString& verdict);
bool paceNeedsLevers(const QString& verdict);
// The verdict's colour: secondary, warning red or muted.
QColor paceTint(const QString& verdict, const MockPalette& palette);
QString paceSentence(const CadraPace& pace);
// The revision reserve line (shown only with a projection).
QString reserveLine(const CadraPace& pace);
// "in 12 days left" style header figure: "{n} days left" or "exam passed".
QString daysLeftText(qint64 daysLeft);
// The projection marker: "10 days over" or "2 weeks spare".
QString projectionMarker(qint64 spareDays);

class PaceCard : public QWidget {
public:
    struct Actions {
        std::function<void()> onMoreHours, onFewerTopics, onLaterDate, onTellBrio;
    };
    // `width` is the card's own: its lever pills wrap onto a second line when they do not fit.
    PaceCard(PalettePtr palette, CadraPace pace, bool examDateFixed, Actions actions, int width,
             QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PalettePtr palette_;
    CadraPace pace_;
};

} // namespace quirn
