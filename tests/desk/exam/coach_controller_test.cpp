// The coach's controller alone: its phases and what each move writes into the attempt, and the
// chooser's one-line question previews.
#include "desk/coach/coach_controller.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

// Drives a CoachController directly, with no window or service around it, and checks the records
// it leaves behind. The builders make option 1 the correct one, so a pick of 2 is wrong and a pick
// of 1 is right. The usual path is a pick and a confidence, then a commit that reveals the
// question, then a grade or an outcome, and a move after which the recorded state must come back.
// A listener counter tells accepted calls from ignored ones. The last test stands apart and
// compares question previews with fixed texts.
CadraQuestion question(qint64 id, int options = 3, int correct = 1) {
    CadraQuestion q;
    q.id = id;
    q.questionText = QStringLiteral("Q%1").arg(id);
    for (int i = 0; i < options; ++i)
        q.options.push_back({QString(QChar('A' + i)), QStringLiteral("o%1").arg(i), i == correct});
    return q;
}

// Ids run from 100, so questions(10) ends at 109. The tests look records up by these ids, while
// goTo and index count positions from 0.
std::vector<CadraQuestion> questions(int n) {
    std::vector<CadraQuestion> out;
    for (int i = 0; i < n; ++i) out.push_back(question(100 + i));
    return out;
}

TEST(CoachController, CommitGradesLocallyAndLocksTheQuestion) {
    CoachController c(questions(3));
    int notes = 0;
    c.addListener([&] { ++notes; });
    EXPECT_EQ(c.progressLabel(), QStringLiteral("Question 1 of 3"));
    c.pick(2);
    c.setConfidence(AttemptConfidence::sure);
    // pick and setConfidence notify once each. commit adds the third notice checked below, and the
    // four refused calls after it add none.
    EXPECT_EQ(notes, 2);
    c.commit();
    EXPECT_EQ(c.phase(), CoachPhase::revealed);
    EXPECT_EQ(c.current().choice, 2);
    EXPECT_EQ(c.current().correct, false);
    EXPECT_EQ(c.current().confidence, AttemptConfidence::sure);
    // Revealed: the answer is locked.
    c.pick(1);
    c.commit();
    c.setConfidence(AttemptConfidence::guessing);
    EXPECT_FALSE(c.skip());
    EXPECT_EQ(c.current().choice, 2);
    EXPECT_EQ(c.picked(), 2);
    EXPECT_EQ(notes, 3);
    // Grading off, and a pick outside the options, leave the verdict unset.
    c.goTo(1);
    // pick makes no range check: 9 is stored as the choice although the options are 0 to 2.
    c.pick(9);
    c.commit(false);
    EXPECT_EQ(c.current().choice, 9);
    EXPECT_EQ(c.current().correct, std::nullopt);
}

TEST(CoachController, WrittenAnswersAndDontKnow) {
    struct Row {
        const char* what;
        std::optional<int> pick;
        std::optional<QString> text;
        bool dontKnow;
        std::optional<int> choice;
        std::optional<QString> stored;
    };
    const Row rows[] = {
        {"blank text, nothing picked: I don't know", std::nullopt, QStringLiteral("   "), false, -1, std::nullopt},
        {"text wins over a pick", 1, QStringLiteral("  v = u + at "), false, std::nullopt,
         QStringLiteral("v = u + at")},
        {"don't know forgets the pick", 1, std::nullopt, true, -1, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CoachController c(questions(1));
        if (row.pick) c.pick(*row.pick);
        if (row.dontKnow)
            c.commitDontKnow();
        else
            c.commit(true, row.text);
        EXPECT_EQ(c.current().choice, row.choice);
        EXPECT_EQ(c.current().text, row.stored);
        // The second row has no choice and the other two have no text, so neither field alone
        // decides whether a question is committed.
        EXPECT_TRUE(c.current().committed());
        EXPECT_EQ(c.phase(), CoachPhase::revealed);
    }
}

TEST(CoachController, MovingRestoresEachQuestionAsRecorded) {
    CoachController c(questions(3));
    c.pick(0);
    c.setConfidence(AttemptConfidence::guessing);
    c.commit(false);
    // commit(false) left the verdict open, so the grade comes separately. Its key, 2, wins over
    // the flag on option 1.
    c.applyGrade(false, 2);
    EXPECT_EQ(c.correctIndex(), 2);
    EXPECT_TRUE(c.skip() == false); // revealed
    EXPECT_TRUE(c.next());
    EXPECT_EQ(c.phase(), CoachPhase::committing);
    EXPECT_TRUE(c.skip()); // question 2 skipped, now on 3
    EXPECT_EQ(c.index(), 2);
    EXPECT_EQ(c.stateOf(c.questions()[1]), CoachQuestionState::skipped);
    EXPECT_EQ(c.stateOf(c.questions()[2]), CoachQuestionState::unread);

    int notes = 0;
    c.addListener([&] { ++notes; });
    // 2 is already the shown question, and -1 and 3 lie outside 0 to 2. A refused move returns
    // false and notifies no one.
    EXPECT_FALSE(c.goTo(2));
    EXPECT_FALSE(c.goTo(-1));
    EXPECT_FALSE(c.goTo(3));
    EXPECT_EQ(notes, 0);
    EXPECT_TRUE(c.goTo(0));
    EXPECT_EQ(c.phase(), CoachPhase::revealed);
    EXPECT_EQ(c.picked(), 0);
    EXPECT_EQ(c.correctIndex(), 2);
    EXPECT_EQ(c.confidence(), AttemptConfidence::guessing);
    EXPECT_TRUE(c.goTo(1));
    EXPECT_EQ(c.phase(), CoachPhase::committing);
    EXPECT_EQ(c.picked(), std::nullopt);
    // The confidence is back at its default and not the guessing chosen for question 0: it belongs
    // to the question, not to the controller.
    EXPECT_EQ(c.confidence(), AttemptConfidence::unsure);
    // A skipped question answered later reads as read.
    c.commitDontKnow();
    EXPECT_FALSE(c.current().skipped);
    EXPECT_EQ(c.stateOf(c.questions()[1]), CoachQuestionState::read);
    // A grade without a key falls back to the options' own flags.
    c.applyGrade(false, -1);
    EXPECT_EQ(c.current().correctIndex, std::nullopt);
    EXPECT_EQ(c.correctIndex(), 1);
}

TEST(CoachController, LastQuestionAndRecordsOnlyForWhatWasTouched) {
    CoachController one(questions(1));
    EXPECT_TRUE(one.isLast());
    EXPECT_FALSE(one.next());
    // The return value reports the move, not the record: with no next question skip returns false,
    // yet the question is marked skipped.
    EXPECT_FALSE(one.skip());
    EXPECT_TRUE(one.current().skipped);
    EXPECT_EQ(one.progressLabel(), QStringLiteral("Question 1 of 1"));

    // Ten questions: answer the first, jump to the last and close it: two records.
    auto shared = std::make_shared<PaperAttempt>();
    CoachController c(questions(10), shared);
    c.pick(1);
    c.commit(false);
    c.markOutcome(QuestionOutcome::gotIt);
    EXPECT_TRUE(c.goTo(9));
    c.markOutcome(QuestionOutcome::revisit);
    // Only ids 100 and 109 have records; jumping from index 0 to 9 makes none for the eight
    // questions between.
    EXPECT_EQ(shared->size(), 2);
    EXPECT_EQ(c.stateOf(c.questions()[9]), CoachQuestionState::unread); // a record without an answer
    EXPECT_EQ(&c.attempt(), shared.get());

    // A late grade lands on its own question's record and leaves the shown one alone.
    int notes = 0;
    c.addListener([&] { ++notes; });
    EXPECT_TRUE(c.applyGradeTo(100, true, 1));
    EXPECT_EQ(shared->existing(100)->correct, true);
    EXPECT_EQ(shared->existing(100)->correctIndex, 1);
    EXPECT_EQ(c.index(), 9);
    EXPECT_EQ(c.current().correct, std::nullopt);
    EXPECT_EQ(notes, 0);
    // No question has id 555, so the grade is refused. 101 is in the paper but had no record, and
    // markDiscussedFor makes one.
    EXPECT_FALSE(c.applyGradeTo(555, true, 0));
    EXPECT_TRUE(c.markDiscussedFor(101));
    EXPECT_TRUE(shared->existing(101)->discussed);
    EXPECT_FALSE(c.current().discussed);
}

TEST(QuestionPreview, MarkersOptionLinesMathAndCuts) {
    const QString word50 = QString(49, u'w') + u' ';
    // The limit is 120 UTF-16 units before the ellipsis, so 120 letters stay whole. A cut goes
    // back to a space if one lies far enough along: at index 100 it does, at index 49 it does not,
    // and the word is cut at 50 + 70 = 120. Option lines with small letters are dropped after a
    // stem but kept when nothing else would be left.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Question 3: Find the speed."), QStringLiteral("Find the speed.")},
        {QStringLiteral("Q1. Intro\nQ no. 2) Find $x$ now"), QStringLiteral("Find x now")},
        {QStringLiteral("Pick one\n(a) red\nb) blue\n(C) green"), QStringLiteral("Pick one (C) green")},
        {QStringLiteral("(a) red\n(b) blue"), QStringLiteral("(a) red (b) blue")},
        {QStringLiteral("Area is $$\\pi r^2$$ here"), QStringLiteral("Area is \\pi r^2 here")},
        {QStringLiteral("   \n\t "), QString()},
        {QString(120, u'x'), QString(120, u'x')},
        {QString(100, u'a') + u' ' + QString(40, u'b'), QString(100, u'a') + QChar(0x2026)},
        {word50 + QString(100, u'c'), word50 + QString(70, u'c') + QChar(0x2026)},
    };
    for (const auto& [text, preview] : rows) EXPECT_EQ(questionPreview(text), preview) << text.toStdString();
    // The typesetting card's preview keeps its formulas between single dollars, never cut inside.
    EXPECT_EQ(questionPreviewMarkup(QStringLiteral("Solve $x^2 - 5x + 6 = 0$ for x")),
              QStringLiteral("Solve $x^2 - 5x + 6 = 0$ for x"));
    EXPECT_EQ(questionPreviewMarkup(QStringLiteral("Area is $$\\pi r^2$$ here")),
              QStringLiteral("Area is $\\pi r^2$ here"));
    // The formula with its dollars runs from 101 to 143 and straddles the limit, so the cut moves
    // in front of it.
    const QString longFormula = QString(100, u'a') + QStringLiteral(" $") + QString(40, u'x') + QStringLiteral("$ end");
    EXPECT_EQ(questionPreviewMarkup(longFormula), QString(100, u'a') + QChar(0x2026));
    // This formula has spaces of its own. Cutting at one of them would leave a dollar unclosed, so
    // the preview ends at index 70, before the formula.
    const QString cutInside = QString(70, u'a') + QStringLiteral(" $") + QStringLiteral("x + ").repeated(20) + u'$';
    EXPECT_EQ(questionPreviewMarkup(cutInside), QString(70, u'a') + QChar(0x2026));
    // UTF-16 units: a character outside the basic plane counts twice.
    const QString emoji = QString::fromUtf8("\U0001F600");
    // 60 letters and 31 pairs make 122 units. The cut at 120 keeps 30 whole pairs, and the
    // ellipsis makes 121.
    EXPECT_EQ(questionPreview(QString(60, u'e') + emoji.repeated(31)).size(), 121);
}

} // namespace
} // namespace quirn
