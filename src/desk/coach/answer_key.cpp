#include "desk/coach/answer_key.h"

#include <QtCore/QRegularExpression>

#include <cmath>

namespace quirn {

namespace {

// Lower case, letters and digits kept, everything else a space, runs of spaces one, and no
// leading article.
QString normalisedWords(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toLower()) out += c.isLetterOrNumber() ? c : QChar(u' ');
    out = out.simplified();
    for (const char* article : {"the ", "a ", "an "})
        if (out.startsWith(QLatin1String(article))) return out.mid(int(qstrlen(article)));
    return out;
}

std::optional<double> lastNumber(const QString& text) {
    // Digits with an optional decimal part, a sign when it stands before them ("−" as well).
    static const QRegularExpression number(QStringLiteral("([-\\x{2212}]?)(\\d+(?:[.,]\\d+)?)"));
    std::optional<double> last;
    for (auto it = number.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        bool ok = false;
        double v = QString(m.captured(2)).replace(u',', u'.').toDouble(&ok);
        if (!ok) continue;
        if (!m.captured(1).isEmpty()) v = -v;
        last = v;
    }
    return last;
}

} // namespace

AnswerKey answerKeyOf(const std::optional<QString>& solution) {
    AnswerKey key;
    if (!solution || solution->trimmed().isEmpty()) return key;
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*|__(.+?)__|<(b|strong)>(.+?)</\\3>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (auto it = bold.globalMatch(*solution); it.hasNext();) {
        const auto m = it.next();
        const QString phrase = (m.captured(1) + m.captured(2) + m.captured(4)).trimmed();
        if (!normalisedWords(phrase).isEmpty()) key.phrases << phrase;
    }
    if (key.phrases.isEmpty()) key.number = lastNumber(*solution);
    return key;
}

std::optional<bool> writtenAnswerVerdict(const AnswerKey& key, const QString& answer) {
    if (key.empty()) return std::nullopt;
    const QString words = normalisedWords(answer);
    if (words.isEmpty()) return false;
    for (const QString& phrase : key.phrases) {
        const QString wanted = normalisedWords(phrase);
        if ((u' ' + words + u' ').contains(u' ' + wanted + u' ')) return true;
    }
    if (key.number) {
        const std::optional<double> given = lastNumber(answer);
        if (!given) return false;
        const double tolerance = *key.number == 0 ? 1e-9 : std::abs(*key.number) * 0.01;
        return std::abs(*given - *key.number) <= tolerance;
    }
    return false;
}

std::optional<bool> writtenAnswerVerdict(const CadraQuestion& question, const QString& answer) {
    return writtenAnswerVerdict(answerKeyOf(question.solution), answer);
}

} // namespace quirn
