#pragma once
// The version label of the preferences window: "0.4.3.beta (4003)" in this build.
#include <QtCore/QString>

namespace quirn {

// The release channel fixed when the application is built ("beta").
QString releaseChannel();

// The version and build number built into the application.
struct PackageInfo {
    QString version;
    QString buildNumber;
};
PackageInfo packageInfo();

// The trimmed version ("unknown" when empty), then a full stop and the channel (trimmed, lower
// case) unless the channel is empty, "stable" or "release", then a space and the trimmed build
// number in parentheses when there is one.
QString formatVersionLabel(const QString& version, const QString& buildNumber);
QString formatVersionLabel(const QString& version, const QString& buildNumber, const QString& channel);

// What the label reads when the package information cannot be had: "unknown", with the channel
// in parentheses when it is shown ("unknown (beta)").
QString unknownVersionLabel(const QString& channel);

// formatVersionLabel of packageInfo().
QString appVersionLabel();

} // namespace quirn
