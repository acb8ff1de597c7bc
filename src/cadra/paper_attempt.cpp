/*
 * Spells the attempt enums as text and keeps one record per question in a map, with a separate
 * list for the order of first touch. New records come from attemptFor alone, which updates both
 * containers together, so they hold the same ids. The counts are worked out from the map on each
 * call, so writes through a held record show up at once.
 */
#include "cadra/paper_attempt.h"

namespace quirn {

QString attemptConfidenceWire(AttemptConfidence confidence) {
    switch (confidence) {
    case AttemptConfidence::sure:
        return QStringLiteral("sure");
    case AttemptConfidence::unsure:
        return QStringLiteral("unsure");
    case AttemptConfidence::guessing:
        return QStringLiteral("guessing");
    }
    return QStringLiteral("unsure");
}

QString questionOutcomeWire(QuestionOutcome outcome) {
    // By index, not by name: the service spells the first verdict with an underscore.
    static const char* const wire[] = {"none", "got_it", "shaky", "revisit"};
    // The enum value is the index, so the table must keep the enum's order and gain an entry with
    // each new outcome.
    return QLatin1String(wire[int(outcome)]);
}

std::optional<QString> questionOutcomeJournalEvent(QuestionOutcome outcome) {
    static const char* const names[] = {"none", "gotIt", "shaky", "revisit"};
    if (outcome == QuestionOutcome::none) return std::nullopt;
    return QStringLiteral("coach_") + QLatin1String(names[int(outcome)]);
}

bool QuestionAttempt::committed() const {
    // Tests presence, not value: option 0 counts as an answer.
    if (choice) return true;
    return text && !text->trimmed().isEmpty();
}

QuestionAttempt& PaperAttempt::attemptFor(qint64 questionId) {
    const auto [it, added] = records_.try_emplace(questionId);
    // An existing record is left untouched and its id is not listed twice.
    if (added) order_.push_back(questionId);
    return it->second;
}

QuestionAttempt* PaperAttempt::existing(qint64 questionId) {
    const auto it = records_.find(questionId);
    return it == records_.end() ? nullptr : &it->second;
}

const QuestionAttempt* PaperAttempt::existing(qint64 questionId) const {
    const auto it = records_.find(questionId);
    return it == records_.end() ? nullptr : &it->second;
}

int PaperAttempt::correctCount() const {
    int n = 0;
    // An empty verdict compares unequal to true, so an unjudged question is not counted.
    for (const auto& [id, r] : records_) n += r.correct == true;
    return n;
}

int PaperAttempt::dontKnowCount() const {
    int n = 0;
    for (const auto& [id, r] : records_) n += r.choice == -1;
    return n;
}

int PaperAttempt::skippedCount() const {
    int n = 0;
    for (const auto& [id, r] : records_) n += r.skipped;
    return n;
}

} // namespace quirn
