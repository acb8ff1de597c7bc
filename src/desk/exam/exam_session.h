#pragma once
// ExamSession: everything the exam window knows and decides, without its widgets: the clock, the
// per-question answers, ink, rough pages and text marks, the subject filter, the autosave and the
// submission.
//
// Per-question state is kept by question id, never by position: the subject chips only filter
// which questions are shown, so a subject change loses nothing, and every save and submission
// carries the whole paper (a paper is graded whole). The attempt the window was opened for (under
// review, or resumed) is applied once, the first time its questions are known. Once a result is
// in, nothing is saved or submitted again, closing included, and the result stays through subject
// changes.
//
// The clock ticks on Clock every second; it shows 0:00:00 for one tick, and the tick after submits
// unless a result exists or a submission runs. A submission that fails leaves it running.
//
// UI thread only. Replies that arrive after the session is gone are dropped.
#include "cadra/cadra_client.h"
#include "cadra/cadra_question_models.h"
#include "desk/exam/question_annot.h"
#include "platform/clock.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

class AppState;

enum class QStatus { notTried, answered, skipped };

struct ExamQuestionState {
    std::optional<int> choice;
    QStatus status = QStatus::notTried;
    AnnotList underlines;
    std::vector<StrokePtr> rough;
    std::vector<reading::StudentMark> textMarks;
};

class ExamSession {
public:
    ExamSession(AppState& state, Clock& clock = Clock::instance());
    ~ExamSession();
    ExamSession(const ExamSession&) = delete;
    ExamSession& operator=(const ExamSession&) = delete;

    // --- what the window hears ---
    std::function<void()> onChanged;              // rebuild
    std::function<void(const QString&)> onNotice; // a 4 s notice
    // A submission produced a result; `missed` are the questions to study again.
    std::function<void(const CadraGradeResult&, const std::vector<CadraQuestion>& missed)> onResult;

    static constexpr int kPracticeSeconds = 10800;
    static constexpr qint64 kTickMs = 1000;
    static inline const QString kScoreFailed = QString::fromUtf8("Couldn't score the paper \u2014 try again.");

    // Sets the clock from the open paper and starts it unless an attempt is under review.
    void start();
    // Takes in the state's question list: remembers every question seen (the whole paper), fills
    // the subject chips once and applies the opened attempt once. The window calls it before
    // every build.
    void sync();
    // Stops the clock and saves what is unsaved (never after a result).
    void close();

    // --- reading ---
    const std::vector<CadraQuestion>& shown() const; // the state's list, filtered by subject
    const std::vector<CadraQuestion>& paperQuestions() const { return paper_; }
    int index() const { return index_; }
    const CadraQuestion* currentQuestion() const;
    const ExamQuestionState& stateOf(qint64 questionId) const;
    ExamQuestionState& current();
    std::vector<QStatus> statuses() const; // of the shown questions
    int answeredCount() const;
    const std::optional<CadraGradeResult>& result() const { return result_; }
    bool submitting() const { return submitting_; }
    bool reviewing() const;
    bool dirty() const { return dirty_; }
    int secondsLeft() const { return secondsLeft_; }
    bool clockRunning() const { return ticker_ != nullptr; }
    QString timerText() const { return clockText(secondsLeft_); }
    static QString clockText(int seconds);
    const std::optional<QString>& subject() const { return subject_; }
    const QStringList& subjects() const { return subjects_; }
    // The correct option of a question once a result is in; -1 when unknown.
    int correctIndexOf(qint64 questionId) const;
    // Once a result is in: per shown question, whether it was answered right (none without a grade
    // item); empty before.
    std::vector<std::optional<bool>> grades() const;
    // The questions the result counts as missed (no item, or not correct), in paper order.
    std::vector<CadraQuestion> missedQuestions() const;

    // The whole paper's answers: each question's choice, -1 for none.
    CadraAnswers answersMap() const;
    // The whole paper's attempt annotations, kept as text until some question's ink changes.
    CadraJsonText annotations();

    // --- the student's moves ---
    void go(int position);
    void skip();
    void select(int option);
    void commitInk(AnnotPtr annot);
    void undoInk();
    void setRough(std::vector<StrokePtr> strokes);
    void toggleTextMark(const reading::StudentMark& mark);
    bool hasTextMark(const reading::StudentMark& mark) const;
    void setSubject(std::optional<QString> subject);
    void saveProgress();
    void submit();
    void tick();

private:
    struct Alive {};
    void changed();
    // The ink, rough page or marks of this question changed.
    void inkChanged(qint64 questionId);
    void restoreFromAttempt();
    QCoro::Task<void> runSubmit();

    AppState& state_;
    Clock& clock_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::vector<CadraQuestion> paper_; // every question seen, in order of first sight
    std::map<qint64, ExamQuestionState> perQuestion_;
    AttemptAnnotationsCache annotationsCache_;
    int index_ = 0;
    std::optional<QString> subject_;
    QStringList subjects_;
    std::optional<CadraGradeResult> result_;
    bool submitting_ = false;
    bool dirty_ = false;
    bool attemptApplied_ = false;
    bool closed_ = false;
    int secondsLeft_ = kPracticeSeconds;
    std::unique_ptr<TimerHandle> ticker_;
};

} // namespace quirn
