#pragma once
// CoverageMap: how well each topic of a course is remembered, from the learning service's topic
// mastery. One 34 px cell per topic, grouped by subject and coloured by its state (not started,
// fading, needs another look, solid); a legend above, a revision-debt warning when covered topics
// went stale, and the five weakest covered topics below. A cell's menu reads or practises it.
//
// The whole map is one painted widget: its layout is worked out once per width and input, and a
// paint draws only what the damaged rectangle needs, so a 600-topic course stays cheap. It holds no
// state beyond its inputs.
#include "cadra/cadra_plan_models.h"
#include "theme/mock_palette.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <map>
#include <vector>

namespace quirn {

struct MapTopic {
    qint64 topicId = 0;
    QString title;
};

struct MapSubject {
    QString title;
    std::vector<MapTopic> topics;
};

enum class CellState { untouched, fading, stale, solid };

// From the topic's mastery entry (none: not started).
CellState cellStateOf(const CadraMastery* mastery);
// "Not started", "Fading", "Needs another look", "Solid".
QString cellStateLabel(CellState state);
// Every topic, subject after subject (a topic under two subjects counts twice).
std::vector<MapTopic> allTopics(const std::vector<MapSubject>& subjects);
// The number of stale entries of all topics.
int revisionDebt(const std::vector<MapSubject>& subjects, const std::map<qint64, CadraMastery>& mastery);
// "1 covered topic has gone stale — …" / "{n} covered topics have gone stale — …".
QString debtText(int n);
// Covered topics (coverage above 0), lowest retention first, at most five.
std::vector<MapTopic> weakestTopics(const std::vector<MapSubject>& subjects,
                                    const std::map<qint64, CadraMastery>& mastery);
// A cell's tooltip.
QString cellTooltip(const MapTopic& topic, const CadraMastery* mastery);

class CoverageMap : public QWidget {
public:
    using Action = std::function<void(const MapTopic&)>;
    CoverageMap(PalettePtr palette, std::vector<MapSubject> subjects, std::map<qint64, CadraMastery> mastery,
                Action onRead, Action onPractise, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, heightForWidth(std::max(width(), 120))}; }

    // Where each cell is, in all-topics order, at the current width.
    std::vector<QRect> cellRects() const;
    // The menu of cell `index` (all-topics order); the answer is the menu, open below the cell.
    class QMenu* openCellMenu(int index);
    int layoutPasses() const { return layoutPasses_; }

    static constexpr int kCell = 34, kGap = 6;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    struct Item {
        enum Kind { legend, debt, subjectTitle, cell, weakTitle, weakRow } kind;
        QRect rect;
        int index = -1; // cell: all-topics index; subjectTitle: subject; weakRow: weakest index; legend: state
    };
    void layoutFor(int width) const;
    // A cell's look (state, declared) drawn once per palette and device ratio, then stamped.
    const QImage& cellLook(CellState state, bool declared, qreal dpr);
    int cellAt(const QPoint& at) const;

    PalettePtr palette_;
    std::vector<MapSubject> subjects_;
    std::map<qint64, CadraMastery> mastery_;
    Action onRead_, onPractise_;
    std::vector<MapTopic> all_;
    std::vector<CellState> states_;
    std::vector<MapTopic> weakest_;
    int debt_ = 0;
    mutable std::vector<Item> items_;
    mutable int laidOutWidth_ = -1;
    mutable int laidOutHeight_ = 0;
    mutable int layoutPasses_ = 0;
    std::map<int, QImage> looks_;
};

} // namespace quirn
