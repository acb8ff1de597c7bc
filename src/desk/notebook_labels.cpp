/*
 * Turns a notebook's name, cover colour, last-opened time and failure reason into what a list
 * shows. The functions keep no state, and just the one-argument relativeTime() reads the clock.
 * The two damage functions recognise a reason by words inside it, so a change to the wording of
 * the reasons has to be matched here.
 */
#include "desk/notebook_labels.h"

#include "platform/clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>

#include <cmath>

namespace quirn {

// Uses the first two words and ignores the rest, so "Intro to Biology" gives "IT". A single word
// gives its first two letters.
QString monogramOf(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList parts = trimmed.split(space);
    QString m;
    if (parts.size() >= 2 && !parts[1].isEmpty())
        m = parts[0].left(1) + parts[1].left(1);
    else
        m = trimmed.left(2);
    return m.toUpper();
}

QColor coverForeground(QRgb cover) {
    // Undoes the sRGB curve, as the luminance weights below apply to linear light. Pure yellow
    // comes to about 0.93 and gets black text; pure red comes to 0.21 and gets white.
    auto lin = [](int c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * lin(qRed(cover)) + 0.7152 * lin(qGreen(cover)) + 0.0722 * lin(qBlue(cover));
    if (l > 0.55) return QColor(0, 0, 0, int(std::round(0.87 * 255)));
    return QColor(Qt::white);
}

QString relativeTime(double t, qint64 nowMs) {
    // Written as a negation so that NaN, for which each comparison is false, also ends up here and
    // not in the integer conversion.
    if (!(t >= 1)) return QString(QChar(0x2014));
    const qint64 ms = qint64(t);
    // A time in the future counts as no time passed and reads "now".
    const qint64 d = std::max<qint64>(0, nowMs - ms);
    // Whole units, rounded down: 90 minutes is 1 h. Days are spans of 24 hours and not calendar
    // days, so 30 hours ago reads "yesterday".
    const qint64 s = d / 1000, min = s / 60, h = min / 60, days = h / 24;
    if (s < 45) return QStringLiteral("now");
    if (min < 60) return QStringLiteral("%1m ago").arg(min);
    if (h < 24) return QStringLiteral("%1h ago").arg(h);
    if (days == 1) return QStringLiteral("yesterday");
    if (days < 7) return QStringLiteral("%1d ago").arg(days);
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    return QStringLiteral("%1 %2").arg(QLatin1String(months[date.month() - 1])).arg(date.day());
}

QString relativeTime(double t) {
    return relativeTime(t, Clock::instance().wallMs());
}

QString damageMark(const QString& why) {
    struct Short {
        const char* mark;
        const char* line;
    };
    static const Short kShort[] = {
        {"damaged", "File damaged"},
        {"in use", "File in use elsewhere"},
        {"can't be read", "File can't be read"},
        {"could not be read", "File can't be read"},
        {"missing", "File missing"},
    };
    QString line = QStringLiteral("Can't be opened");
    // The first mark found in the reason wins, so the order of the table matters. A reason that
    // matches none keeps the general line.
    for (const Short& s : kShort)
        if (why.contains(QLatin1String(s.mark), Qt::CaseInsensitive)) {
            line = QString::fromLatin1(s.line);
            break;
        }
    // For a missing file there is nothing that could have been kept, so the second half is
    // dropped.
    if (why.contains(QLatin1String("missing"), Qt::CaseInsensitive)) return line;
    return line + QStringLiteral(" \u00b7 kept as it was");
}

QString damageSentence(const QString& why) {
    const QString reason = why.isEmpty() ? QStringLiteral("something went wrong") : why;
    QString text = QStringLiteral("This notebook can't be opened: %1.").arg(reason);
    if (!why.contains(QLatin1String("missing"), Qt::CaseInsensitive))
        text += QStringLiteral(" Its file is kept as it was.");
    return text;
}

} // namespace quirn
