#pragma once
// The answer key of a written (not option) question, read from its worked solution, and the
// verdict on a written answer. The learning service grades chosen options; a written answer is
// judged here against the key its solution states: the phrases the solution sets in bold ("the
// **cell membrane**"), else its last number (a numerical answer, units and spacing aside).
// A solution that states neither gives no verdict, and the window says only what is known.
#include "cadra/cadra_question_models.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace quirn {

struct AnswerKey {
    QStringList phrases;          // accepted answers, as written in the solution
    std::optional<double> number; // a numerical answer
    bool empty() const { return phrases.isEmpty() && !number; }
};

// The key a solution states (bold phrases as "**x**", "__x__", "<b>x</b>" or "<strong>x</strong>",
// else its last number); empty for none.
AnswerKey answerKeyOf(const std::optional<QString>& solution);

// Right, wrong, or none when the key says nothing. A phrase is right when the answer holds it as
// whole words (case, punctuation and a leading "the", "a" or "an" aside); a number when it is
// within 1 % of the key's (or 1e-9 of a zero key).
std::optional<bool> writtenAnswerVerdict(const AnswerKey& key, const QString& answer);
std::optional<bool> writtenAnswerVerdict(const CadraQuestion& question, const QString& answer);

} // namespace quirn
