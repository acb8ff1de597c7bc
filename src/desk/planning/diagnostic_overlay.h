#pragma once
// DiagnosticOverlay: the placement check. A short multiple-choice check across the course's
// subjects, one question at a time, answered with an option or "not sure"; its result tells Brio
// where to start the student. Once a check has been taken it shows the level with the earlier
// checks and offers a retake.
//
// "Finish" waits for the service's answer: on success the window closes; on failure the answers
// stay and the button offers "Try again". Questions without options are neither shown nor sent;
// "not sure" is sent as −1 and unanswered questions are left out.
#include "cadra/cadra_question_models.h"
#include "desk/planning/planning_window.h"

#include <map>

namespace quirn {

class ScrollHint;

// The service's questions that have at least one option, in its order.
std::vector<CadraQuestion> shownQuestions(const std::vector<CadraQuestion>& all);
// The colour of a subject: its position among the check's subjects modulo 5.
QColor checkSubjectColour(const QString& subject, const QStringList& subjects);
// "5 Mar": the local day of an ISO date-time, no year; empty when it does not parse.
QString takenOnText(const QString& takenAt);

class DiagnosticOverlay : public PlanningWindow {
public:
    DiagnosticOverlay(PalettePtr palette, std::function<void()> close, AppState& state, std::function<void()> signIn,
                      QWidget* parent = nullptr);

    enum class View { result, questions, status };
    View view() const;
    int current() const { return current_; }
    const std::map<int, qint64>& answers() const { return answers_; }
    bool submitting() const { return submitting_; }
    bool submitFailed() const { return submitFailed_; }

    void pick(int option);
    void unsure();
    void next();
    void back();
    void retake();
    // The "more below" button over the question view.
    ScrollHint* scrollHint() const { return hint_; }

protected:
    QString bodyKey() const override;
    void buildBody(QVBoxLayout* column) override;
    void firstShown() override;

private:
    void questionView(QVBoxLayout* column, const std::vector<CadraQuestion>& questions);
    void resultView(QVBoxLayout* column);
    void statusView(QVBoxLayout* column);
    void submit();

    std::function<void()> close_, signIn_;
    int current_ = 0;
    bool retake_ = false;
    std::map<int, qint64> answers_;
    bool submitting_ = false, submitFailed_ = false;
    ScrollHint* hint_ = nullptr;
};

} // namespace quirn
