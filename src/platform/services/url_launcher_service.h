#pragma once
// Opens web addresses in the student's browser (sign-in pages, links in lessons).
#include <QtCore/QUrl>

namespace quirn {

class UrlLauncherService {
public:
    virtual ~UrlLauncherService() = default;
    // Whether `url` is one the launcher opens: an absolute http, https or mailto address. Local
    // files and other schemes are refused, since links come from lesson content and the network.
    static bool isLaunchable(const QUrl& url) {
        if (!url.isValid() || url.isRelative()) return false;
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
        return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    }
    // Answers whether the system took the address; refused addresses answer false.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace quirn
