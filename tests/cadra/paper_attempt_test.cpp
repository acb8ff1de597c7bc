// PaperAttempt's records and counts, and the wire texts of its two enumerations.
#include "cadra/paper_attempt.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(PaperAttempt, RecordsAreMadeOnceAndLookingLeavesNoTrace) {
    PaperAttempt attempt;
    // existing only looks: for an unknown id it returns null and adds no record, unlike
    // attemptFor, which makes one on first use.
    EXPECT_EQ(attempt.existing(7), nullptr);
    EXPECT_EQ(attempt.size(), 0);
    QuestionAttempt& first = attempt.attemptFor(7);
    first.choice = 2;
    // `first` is held as a reference while fifty records join, so the storage must keep addresses
    // stable; a plain vector of records would move them when it grows.
    for (int i = 0; i < 50; ++i) attempt.attemptFor(100 + i); // records never move as others join
    EXPECT_EQ(&attempt.attemptFor(7), &first);
    EXPECT_EQ(attempt.existing(7), &first);
    EXPECT_EQ(attempt.size(), 51);
    EXPECT_EQ(attempt.order().front(), 7);
    EXPECT_FALSE(first.discussed);
    EXPECT_FALSE(first.skipped);
    EXPECT_FALSE(first.correct);
}

TEST(PaperAttempt, CommittedByChoiceOrByNonBlankText) {
    struct Row {
        std::optional<int> choice;
        std::optional<QString> text;
        bool committed;
    };
    // A choice counts by being present, whatever its value, so -1 and 0 both commit. Text counts
    // only if something is left besides blanks.
    const Row rows[] = {
        {std::nullopt, std::nullopt, false},
        {-1, std::nullopt, true},
        {0, std::nullopt, true},
        {std::nullopt, QStringLiteral("   "), false},
        {std::nullopt, QStringLiteral(" 4 m "), true},
        {std::nullopt, QString(), false},
    };
    for (const Row& row : rows) {
        QuestionAttempt r;
        r.choice = row.choice;
        r.text = row.text;
        // A missing choice prints as 99, which keeps it apart from the -1 and 0 used in the rows.
        EXPECT_EQ(r.committed(), row.committed)
            << row.choice.value_or(99) << " " << row.text.value_or("-").toStdString();
    }
}

TEST(PaperAttempt, CountsRightDontKnowAndSkipped) {
    PaperAttempt a;
    a.attemptFor(1).correct = true;
    a.attemptFor(2).correct = false;
    a.attemptFor(3); // correct none
    // -1 is the "don't know" answer, while 0 is an ordinary choice and must not be counted with
    // it.
    a.attemptFor(4).choice = -1;
    a.attemptFor(5).choice = 0;
    a.attemptFor(6).skipped = true;
    QuestionAttempt& later = a.attemptFor(7);
    later.skipped = true;
    // Records 6 and 7; clearing the flag on 7 below brings the count down to 1.
    EXPECT_EQ(a.skippedCount(), 2);
    later.choice = 1; // the coach clears the skip when the answer is committed
    later.skipped = false;
    EXPECT_EQ(a.correctCount(), 1);
    EXPECT_EQ(a.dontKnowCount(), 1);
    EXPECT_EQ(a.skippedCount(), 1);
}

TEST(PaperAttempt, WireTextsGoByIndexAndJournalEventsByName) {
    EXPECT_EQ(questionOutcomeWire(QuestionOutcome::gotIt), QStringLiteral("got_it"));
    EXPECT_EQ(questionOutcomeWire(QuestionOutcome::revisit), QStringLiteral("revisit"));
    // The journal keeps the enumerator's own spelling, "gotIt", where the wire text has "got_it";
    // the two must not be derived from each other.
    EXPECT_EQ(questionOutcomeJournalEvent(QuestionOutcome::gotIt), QStringLiteral("coach_gotIt"));
    EXPECT_EQ(questionOutcomeJournalEvent(QuestionOutcome::shaky), QStringLiteral("coach_shaky"));
    // No outcome means no event at all, rather than an event with an empty name.
    EXPECT_EQ(questionOutcomeJournalEvent(QuestionOutcome::none), std::nullopt);
    EXPECT_EQ(attemptConfidenceWire(AttemptConfidence::guessing), QStringLiteral("guessing"));
}

} // namespace
} // namespace quirn
