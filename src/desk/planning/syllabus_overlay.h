#pragma once
// SyllabusOverlay: the student's course as the learning service lays it out — subjects and their
// topics with the service's progress, the levels the student declared, and in a second view the
// coverage map of measured mastery. "Mark them" lets the student declare what they already know;
// "Done" saves the declarations. Rows open a topic's lesson; each subject card starts practice.
//
// The window owns its own DeclaredCoverage, read afresh every time it is built. "Mark them" and
// "Done" appear only once that read has ended, so a half-read file is never written back. A tap
// on a level dot changes only the marks and the banner's count: no card is rebuilt.
#include "desk/declared_coverage.h"
#include "desk/planning/planning_window.h"

#include <memory>

namespace quirn {

class CoverageMap;
class PaintedPiece;

// The least body width at which `subjects` cards stand side by side: n × 221 + (n − 1) × 18 for
// more than one, else 0.
int minWidthForColumns(int subjects);
// The subject colours, by position modulo 6.
QColor subjectColour(int position);
// "Not started", "Studied once", "Solid".
QString declaredLevelName(DeclaredLevel level);

class SyllabusOverlay : public PlanningWindow {
public:
    struct Actions {
        std::function<void()> close;
        std::function<void(qint64 topicId)> openLesson;
        std::function<void(const QString& subject)> practise;
        std::function<void()> signIn;
    };
    SyllabusOverlay(PalettePtr palette, AppState& state, Actions actions, QWidget* parent = nullptr);
    ~SyllabusOverlay() override;

    DeclaredCoverage& coverage() { return *coverage_; }
    bool marking() const { return marking_; }
    bool mapView() const { return mapView_; }
    void setMarking(bool marking);
    void showMap(bool map);
    // A level dot's tap: sets the level, or clears it when it is the topic's level already.
    void tapLevel(qint64 topicId, DeclaredLevel level);
    CoverageMap* map() const;
    // Mark repaints since construction (a tap repaints marks, it does not rebuild).
    static constexpr int kMaxRows = 6;

protected:
    QString bodyKey() const override;
    void buildBody(QVBoxLayout* column) override;
    void firstShown() override;

private:
    void coverageChanged();
    QString bannerText() const;

    Actions actions_;
    std::unique_ptr<DeclaredCoverage> coverage_;
    bool marking_ = false, mapView_ = false;
    class QLabel* bannerText_ = nullptr;
    std::vector<QPointer<PaintedPiece>> marks_;
};

} // namespace quirn
