#pragma once
// The papers window's rules, kept apart from its widgets so they can be checked alone: how the
// listed papers group into exams, subjects and years, and how a paper's facts and an attempt's
// score and time read.
#include "cadra/cadra_question_models.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>
#include <vector>

namespace quirn {

struct ExamGroup {
    QString exam;
    int papers = 0;
};
struct SubjectGroup {
    QString subject;
    int years = 0; // distinct years among the exam's papers of this subject
};

// Exams by paper count, most first (an empty name is a group too; ties keep list order).
std::vector<ExamGroup> examGroups(const std::vector<CadraPaper>& papers);
// The exam's subjects by distinct years, most first, ties by name; empty subjects are left out.
std::vector<SubjectGroup> subjectGroups(const std::vector<CadraPaper>& papers, const QString& exam);
// The distinct years of that exam and subject, newest first.
std::vector<qint64> paperYears(const std::vector<CadraPaper>& papers, const QString& exam, const QString& subject);
// The first listed paper with that exam, subject and year.
const CadraPaper* paperFor(const std::vector<CadraPaper>& papers, const QString& exam, const QString& subject,
                           qint64 year);
// Groups whose lower-cased name contains the trimmed, lower-cased query (all for an empty one).
std::vector<SubjectGroup> matchingSubjects(const std::vector<SubjectGroup>& groups, const QString& query);

// A paper's marks value: whole numbers bare, any other with two decimals ("0.33").
QString paperMarkText(double value);
// An attempt's score: whole numbers bare, any other with one decimal ("37.5").
QString attemptNumberText(double value);

// The marks chip of a paper's sections: "+4 / −1 marks", "+1 & 2 marks", "−0.25/0.5"; none
// without any marks. `penaltyOnly` asks for the warning colour and the minus icon.
struct MarksChip {
    QString text;
    bool penaltyOnly = false;
};
std::optional<MarksChip> marksChipOf(const CadraPaper& paper);

// How long ago a service time stamp was: "just now", "5m ago", "3h ago", "6d ago", else day and
// short month ("5 Mar") in local time. Empty for a stamp that does not parse.
QString attemptWhenText(const QString& stamp, const QDateTime& now);

// Two letters for a subject's badge: "PH" for Physics, "CS" for Computer Science, "?" for none.
QString subjectCode(const QString& subject);

} // namespace quirn
