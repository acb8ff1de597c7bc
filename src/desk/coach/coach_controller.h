#pragma once
// CoachController: the guess-first practice loop over a list of questions. For each question the
// student forms an answer (an option, a written answer or "I don't know") with how sure they are,
// locks it in, sees it revealed, may talk it through with the tutor and rates how it went. Every
// committed, graded, skipped or discussed answer lands in the session's PaperAttempt, which may be
// shared with the papers state (a paper opened for coaching).
//
// Pure: no timers, no service, no views. Every accepted change calls the listeners at once, and
// the window rebuilds from the controller.
#include "cadra/cadra_question_models.h"
#include "cadra/paper_attempt.h"
#include "ui/shared_views.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quirn {

enum class CoachPhase { committing, revealed };

class CoachController {
public:
    // Without an attempt the controller keeps one of its own.
    explicit CoachController(std::vector<CadraQuestion> questions, std::shared_ptr<PaperAttempt> attempt = nullptr);

    // Called after every accepted change; answers an id for removeListener.
    int addListener(std::function<void()> listener);
    void removeListener(int id);

    const std::vector<CadraQuestion>& questions() const { return questions_; }
    PaperAttempt& attempt() const { return *attempt_; }
    const std::shared_ptr<PaperAttempt>& attemptPtr() const { return attempt_; }
    int index() const { return index_; }
    std::optional<int> picked() const { return picked_; }
    AttemptConfidence confidence() const { return confidence_; }
    CoachPhase phase() const { return phase_; }

    const CadraQuestion& question() const { return questions_[std::size_t(index_)]; }
    // The current record, created empty when missing.
    QuestionAttempt& current();
    int total() const { return int(questions_.size()); }
    QString progressLabel() const;
    bool isLast() const { return index_ >= total() - 1; }
    bool wasCorrect();
    // The known correct index, else the first option flagged correct, else none.
    std::optional<int> correctIndex() const;

    void pick(int option);
    void setConfidence(AttemptConfidence confidence);
    void commit(bool grade = true, std::optional<QString> text = std::nullopt);
    void commitDontKnow();
    void applyGrade(bool correct, int correctIndex);
    // A grade for a question that is not (or no longer) shown: written on that question's own
    // record, nothing on screen changes. Answers whether the question is in the list.
    bool applyGradeTo(qint64 questionId, bool correct, int correctIndex);
    void markDiscussed();
    bool markDiscussedFor(qint64 questionId);
    void markOutcome(QuestionOutcome outcome);
    bool skip();
    bool next();
    bool goTo(int index);
    CoachQuestionState stateOf(const CadraQuestion& question) const;

private:
    void notify();

    std::vector<CadraQuestion> questions_;
    std::shared_ptr<PaperAttempt> attempt_;
    int index_ = 0;
    std::optional<int> picked_;
    std::optional<int> correctIndex_;
    AttemptConfidence confidence_ = AttemptConfidence::unsure;
    CoachPhase phase_ = CoachPhase::committing;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextListener_ = 0;
};

// The one-line plain text of a question for the chooser's cards: the text after the last
// "Question 3:"-like marker, else without lower-case lettered option lines; no dollar signs, one
// space between words, at most 120 UTF-16 units (cut at a word when one ends past unit 60, then
// "…").
QString questionPreview(const QString& text);
// The same preview with its formulas kept between single dollar signs (and never cut inside one),
// for a card that typesets them.
QString questionPreviewMarkup(const QString& text);

} // namespace quirn
