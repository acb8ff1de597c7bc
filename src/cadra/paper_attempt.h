#pragma once
// The in-memory answers of one past-paper attempt or one coach session: per question touched,
// what was chosen or typed, how sure the student was, the service's verdict, and whether the
// question was skipped or discussed with the tutor. Nothing here is stored; the papers state and
// the coach build the service's requests from these records.
//
// A PaperAttempt only grows, and a record keeps its address for the attempt's life, so the coach
// can hold a record and write into it while the papers state sees the same object.
#include <QtCore/QString>

#include <deque>
#include <map>
#include <optional>

namespace quirn {

enum class AttemptConfidence { sure, unsure, guessing };
// The wire text of the review request and the tutor's coach context: "sure", "unsure", "guessing".
QString attemptConfidenceWire(AttemptConfidence confidence);

// The student's own verdict after an answer is revealed.
enum class QuestionOutcome { none, gotIt, shaky, revisit };
// The review request's outcome text by index: "none", "got_it", "shaky", "revisit".
QString questionOutcomeWire(QuestionOutcome outcome);
// The journal event type: "coach_" and the value's name ("coach_gotIt"); none for `none`.
std::optional<QString> questionOutcomeJournalEvent(QuestionOutcome outcome);

struct QuestionAttempt {
    std::optional<int> choice; // option index; -1: "I don't know"
    std::optional<QString> text;
    std::optional<bool> correct;
    std::optional<int> correctIndex;
    std::optional<AttemptConfidence> confidence;
    bool discussed = false;
    bool skipped = false;

    // A choice (-1 included), or else a typed answer that is not blank.
    bool committed() const;
};

class PaperAttempt {
public:
    // The record of that question, created with every field at its default when there is none.
    QuestionAttempt& attemptFor(qint64 questionId);
    // The record or nullptr; never creates one, so looking leaves no trace.
    QuestionAttempt* existing(qint64 questionId);
    const QuestionAttempt* existing(qint64 questionId) const;

    int size() const { return int(order_.size()); }
    // Question ids in the order they were first touched.
    const std::deque<qint64>& order() const { return order_; }

    int correctCount() const;
    int dontKnowCount() const;
    int skippedCount() const;

private:
    std::map<qint64, QuestionAttempt> records_; // node-based: a record never moves
    std::deque<qint64> order_;
};

} // namespace quirn
