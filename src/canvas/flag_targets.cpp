/*
 * Turns a page flag into the action that opening it should take, without carrying the action out.
 * flagOpenAt checks the index and hands the flag to flagOpenFor, which picks the action by kind
 * and passes link targets through linkFlagUrl. A refusal at any step comes back as a default
 * FlagOpen, whose kind is nothing, so callers need no separate error path.
 */
#include "canvas/flag_targets.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace quirn {

QUrl linkFlagUrl(const QString& target) {
    const QString text = target.trimmed();
    if (text.isEmpty()) return {};
    // Another scheme ("file:", "javascript:", "mailto:") is refused rather than given "https://";
    // a host with a port ("localhost:8080") is not a scheme.
    static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?![0-9])"));
    if (!text.startsWith(QLatin1String("http"), Qt::CaseInsensitive) && otherScheme.match(text).hasMatch()) return {};
    const QString full = text.startsWith(QLatin1String("http"), Qt::CaseInsensitive) ? text : "https://" + text;
    QUrl url(full, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return {};
    return url;
}

FlagOpen flagOpenFor(const PageFlag& flag, int pageCount) {
    using K = FlagOpen::Kind;
    switch (flag.kind) {
    case FlagKind::link: {
        QUrl url = linkFlagUrl(QString::fromStdString(flag.target.value_or("")));
        if (!url.isValid()) return {};
        return {K::openUrl, url, 0};
    }
    case FlagKind::chat:
        return {K::openChat, {}, 0};
    case FlagKind::page: {
        bool ok = false;
        const int n = QString::fromStdString(flag.target.value_or("")).trimmed().toInt(&ok);
        if (!ok || pageCount < 1) return {};
        // Targets count pages from 1, indices from 0, and out-of-range numbers go to the nearest
        // page: with 10 pages, "3" gives 2, "0" gives 0 and "99" gives 9.
        return {K::goToPage, {}, std::clamp(n - 1, 0, pageCount - 1)};
    }
    case FlagKind::book:
        return {K::bookNotice, {}, 0};
    }
    return {};
}

FlagOpen flagOpenAt(std::span<const PageFlag> flags, int index, int pageCount) {
    if (index < 0 || index >= static_cast<int>(flags.size())) return {};
    return flagOpenFor(flags[static_cast<std::size_t>(index)], pageCount);
}

} // namespace quirn
