/*
 * Narrows a flat list of papers step by step, from exam to subject to year to a single paper, and
 * turns marks, attempt times and subject names into short display text. The functions keep no
 * state between calls and work only on what they are given, so each step filters the full list
 * again. The groups hold copies, but paperFor() returns a pointer into the caller's own vector.
 */
#include "desk/papers_browse.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <algorithm>
#include <map>
#include <set>

namespace quirn {

// Groups are made in the order the exams first appear, and the stable sort keeps that order among
// equal counts: papers of A, B, B, C give B with 2, then A and C with 1 each.
std::vector<ExamGroup> examGroups(const std::vector<CadraPaper>& papers) {
    std::vector<ExamGroup> groups;
    for (const CadraPaper& p : papers) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const ExamGroup& g) { return g.exam == p.exam; });
        if (it == groups.end())
            groups.push_back({p.exam, 1});
        else
            ++it->papers;
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ExamGroup& a, const ExamGroup& b) { return a.papers > b.papers; });
    return groups;
}

// Counts distinct years, not papers: two papers of one subject from the same year add 1. Papers
// without a subject are left out.
std::vector<SubjectGroup> subjectGroups(const std::vector<CadraPaper>& papers, const QString& exam) {
    std::map<QString, std::set<qint64>> years;
    for (const CadraPaper& p : papers)
        if (p.exam == exam && !p.subject.isEmpty()) years[p.subject].insert(p.year);
    std::vector<SubjectGroup> groups;
    for (const auto& [subject, ys] : years) groups.push_back({subject, int(ys.size())});
    // The map already ordered the names by code unit; a stable sort keeps that for equal counts.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const SubjectGroup& a, const SubjectGroup& b) { return a.years > b.years; });
    return groups;
}

// The set drops repeated years and, through std::greater, lists the newest first.
std::vector<qint64> paperYears(const std::vector<CadraPaper>& papers, const QString& exam, const QString& subject) {
    std::set<qint64, std::greater<>> years;
    for (const CadraPaper& p : papers)
        if (p.exam == exam && p.subject == subject) years.insert(p.year);
    return {years.begin(), years.end()};
}

// The first match wins if several papers share exam, subject and year. The pointer is valid only
// while the vector lives and is not changed, so don't pass a temporary.
const CadraPaper* paperFor(const std::vector<CadraPaper>& papers, const QString& exam, const QString& subject,
                           qint64 year) {
    for (const CadraPaper& p : papers)
        if (p.exam == exam && p.subject == subject && p.year == year) return &p;
    return nullptr;
}

// A blank query keeps every group, and the incoming order is preserved.
std::vector<SubjectGroup> matchingSubjects(const std::vector<SubjectGroup>& groups, const QString& query) {
    const QString q = query.trimmed().toLower();
    std::vector<SubjectGroup> out;
    for (const SubjectGroup& g : groups)
        if (q.isEmpty() || g.subject.toLower().contains(q)) out.push_back(g);
    return out;
}

namespace {
QString fixed(double value, int decimals) {
    if (value == std::round(value)) return QString::number(qint64(std::round(value)));
    return QString::number(value, 'f', decimals);
}
} // namespace

QString paperMarkText(double value) {
    return fixed(value, 2);
}

QString attemptNumberText(double value) {
    return fixed(value, 1);
}

// The sets merge equal marks across sections and sort them ascending. Sections of +1 and +2 with
// penalties of 0.25 and 0.5 give "+1 & 2 / −0.25/0.50 marks". Penalties are expected as positive
// numbers; the sign is added here. With neither kind there is no chip.
std::optional<MarksChip> marksChipOf(const CadraPaper& paper) {
    std::set<double> positives, negatives;
    for (const CadraPaperSection& s : paper.sections) {
        if (s.marksEach > 0) positives.insert(s.marksEach);
        if (s.negMark > 0) negatives.insert(s.negMark);
    }
    QStringList plus, minus;
    for (const double v : positives) plus << paperMarkText(v);
    for (const double v : negatives) minus << paperMarkText(v);
    const QString minusSign = QString(QChar(0x2212));
    if (!plus.isEmpty() && !minus.isEmpty())
        return MarksChip{QStringLiteral("+%1 / %2%3 marks")
                             .arg(plus.join(QStringLiteral(" & ")), minusSign, minus.join(QLatin1Char('/'))),
                         false};
    if (!plus.isEmpty()) return MarksChip{QStringLiteral("+%1 marks").arg(plus.join(QStringLiteral(" & "))), false};
    // The flag is true only here, when there are penalties but no positive marks.
    if (!minus.isEmpty()) return MarksChip{minusSign + minus.join(QLatin1Char('/')), true};
    return std::nullopt;
}

QString attemptWhenText(const QString& stamp, const QDateTime& now) {
    QDateTime at = QDateTime::fromString(stamp.trimmed(), Qt::ISODateWithMs);
    // Second try, for stamps the parser with milliseconds does not accept; if this fails too, the
    // result is an empty string.
    if (!at.isValid()) at = QDateTime::fromString(stamp.trimmed(), Qt::ISODate);
    if (!at.isValid()) return {};
    // Whole minutes, with the rest dropped: 59 seconds count as 0 and 119 minutes later show as
    // "1h ago". A stamp in the future gives zero or less and so reads "just now".
    const qint64 minutes = at.secsTo(now) / 60;
    if (minutes < 1) return QStringLiteral("just now");
    if (minutes < 60) return QStringLiteral("%1m ago").arg(minutes);
    if (minutes < 24 * 60) return QStringLiteral("%1h ago").arg(minutes / 60);
    if (minutes < 7 * 24 * 60) return QStringLiteral("%1d ago").arg(minutes / (24 * 60));
    // A zoned stamp is shown on the student's own calendar, as an unzoned one already is.
    const QDate day = at.toLocalTime().date();
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // From seven days on, the day and month stand without a year, as in "5 Mar". QDate counts
    // months from 1, hence the minus one.
    return QStringLiteral("%1 %2").arg(day.day()).arg(QLatin1String(months[day.month() - 1]));
}

QString subjectCode(const QString& subject) {
    // A run of separators counts as one, so "Reasoning & Aptitude" splits into two pieces and
    // gives "RA". A single word gives its first two letters, "Physics" becoming "PH", and pieces
    // after the second are ignored.
    static const QRegularExpression separators(QStringLiteral("[\\s&/\\-]+"));
    const QStringList pieces = subject.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return QStringLiteral("?");
    if (pieces.size() == 1) return pieces[0].left(2).toUpper();
    return (pieces[0].left(1) + pieces[1].left(1)).toUpper();
}

} // namespace quirn
