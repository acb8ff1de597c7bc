/*
 * Builds the version label from three texts fixed at compile time: version, build number and
 * release channel. The formatting functions take their parts as arguments, and appVersionLabel
 * feeds them the built-in values.
 */
#include "app/version_label.h"

#ifndef QUIRN_VERSION_TEXT
// Used only when the build does not define the macro, so the file compiles either way.
#define QUIRN_VERSION_TEXT ""
#endif
#ifndef QUIRN_BUILD_NUMBER_TEXT
#define QUIRN_BUILD_NUMBER_TEXT ""
#endif
#ifndef QUIRN_RELEASE_CHANNEL_TEXT
#define QUIRN_RELEASE_CHANNEL_TEXT ""
#endif

namespace quirn {
namespace {

// The channel as the label shows it, or empty when it is not shown.
QString shownChannel(const QString& channel) {
    // Trimming and lower-casing come before the comparison, so " Stable " is hidden and " Beta "
    // shows as "beta".
    const QString c = channel.trimmed().toLower();
    if (c == QLatin1String("stable") || c == QLatin1String("release")) return {};
    return c;
}

} // namespace

QString releaseChannel() {
    return QStringLiteral(QUIRN_RELEASE_CHANNEL_TEXT);
}

PackageInfo packageInfo() {
    return {QStringLiteral(QUIRN_VERSION_TEXT), QStringLiteral(QUIRN_BUILD_NUMBER_TEXT)};
}

QString formatVersionLabel(const QString& version, const QString& buildNumber) {
    return formatVersionLabel(version, buildNumber, releaseChannel());
}

// For example "1.2", "7" and "Beta" give "1.2.beta (7)", while "1.2", a blank build number and
// "release" give just "1.2".
QString formatVersionLabel(const QString& version, const QString& buildNumber, const QString& channel) {
    QString v = version.trimmed();
    if (v.isEmpty()) v = QStringLiteral("unknown");
    if (const QString c = shownChannel(channel); !c.isEmpty()) v += QLatin1Char('.') + c;
    const QString b = buildNumber.trimmed();
    return b.isEmpty() ? v : v + QStringLiteral(" (") + b + QLatin1Char(')');
}

QString unknownVersionLabel(const QString& channel) {
    const QString c = shownChannel(channel);
    return c.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("unknown (") + c + QLatin1Char(')');
}

QString appVersionLabel() {
    const PackageInfo info = packageInfo();
    // A blank version is caught here, because formatVersionLabel would put the channel after a
    // full stop, as in "unknown.beta", and not in parentheses.
    if (info.version.trimmed().isEmpty()) return unknownVersionLabel(releaseChannel());
    return formatVersionLabel(info.version, info.buildNumber);
}

} // namespace quirn
