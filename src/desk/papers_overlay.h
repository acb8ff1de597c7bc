#pragma once
// PapersOverlay: the practice window ("Practice"). Quick practice starts the coach on mixed
// questions, a card leads to the questions due for review, and a browser walks the listed past
// papers by exam, subject and year down to one paper: its facts, a timed mock or learning mode
// with the tutor, and the student's earlier attempts at it (resume, review, delete).
//
// Its data is the papers state (AppStatePapers); the window holds only the selection and the
// subject search. It refreshes at most once per event-loop turn and only rebuilds the parts whose
// inputs changed, so the search field keeps its focus while the student types.
#include "theme/mock_palette.h"
#include "ui/desk_icons.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quirn {

class AppState;
struct CadraAttemptSummary;
struct CadraPaper;

class PapersOverlay : public QWidget {
public:
    struct Actions {
        std::function<void()> back;
        std::function<void()> signIn;
        std::function<void()> openCoach;
        std::function<void()> openExam;
        // Asks "Delete this attempt?"; true only for "Delete". A dialog unless a test sets it.
        std::function<bool(QWidget* parent)> confirmDelete;
    };

    PapersOverlay(PalettePtr palette, AppState& state, Actions actions, QWidget* parent = nullptr);
    ~PapersOverlay() override;

    // The selection, as the chips and cards change it.
    void selectExam(const QString& exam);
    void selectSubject(const QString& subject);
    void selectYear(qint64 year);
    void backToSubjects();
    const std::optional<QString>& selectedExam() const { return exam_; }
    const std::optional<QString>& selectedSubject() const { return subject_; }
    std::optional<qint64> selectedYear() const { return year_; }
    QLineEdit* searchField() const { return search_; }

    // Rebuilds now what changed (normally once per event-loop turn after a notification).
    void refreshNow();
    // How many times the body was rebuilt (what did not change is kept).
    int bodyBuilds() const { return bodyBuilds_; }
    // The texts shown, in order, for tests.
    QStringList shownTexts() const;

    static constexpr int kMinColumn = 280, kMaxColumn = 640, kWideCards = 460, kSearchFrom = 9;

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void scheduleRefresh();
    QString bodyKey() const;
    void buildBody();
    QWidget* buildBrowser(int width);
    QWidget* buildSubjectStep(const QString& exam, int width);
    void fillSubjectCards();
    QWidget* buildYearStep(const QString& exam, const QString& subject, bool breadcrumb, int width);
    QWidget* buildDetail(const CadraPaper& paper, int width);
    int columnWidth() const;
    QString effectiveExam() const;

    void pick(qint64 paperId, const QString& mode);
    void openAttempt(qint64 paperId, const CadraAttemptSummary& summary);
    void confirmDelete(qint64 attemptId);
    void revisit();
    void quick();

    PalettePtr palette_;
    AppState& state_;
    Actions actions_;
    std::optional<QString> exam_, subject_;
    std::optional<qint64> year_;
    QLineEdit* search_ = nullptr;
    QWidget* searchBox_ = nullptr;
    QWidget* cardsHost_ = nullptr;
    QString cardsExam_;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* backButton_ = nullptr;
    QString shownKey_;
    bool refreshQueued_ = false;
    bool loadsStarted_ = false;
    int bodyBuilds_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quirn
