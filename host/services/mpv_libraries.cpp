#include "services/mpv_libraries.h"

#include <QtCore/QLibrary>

namespace quirn::host {

MpvLibraries::MpvLibraries() {
#ifdef _WIN32
    const QStringList candidates = {QStringLiteral("libmpv-2"), QStringLiteral("mpv-2"), QStringLiteral("mpv-1")};
#else
    const QStringList candidates = {QStringLiteral("libmpv.so.2"), QStringLiteral("libmpv.so.1")};
#endif
    QStringList errors;
    for (const QString& name : candidates) {
        auto* library = new QLibrary(name); // kept loaded for the whole run
        if (!library->load()) {
            errors << library->errorString();
            delete library;
            continue;
        }
        using ApiVersionFn = unsigned long (*)();
        auto apiVersion = reinterpret_cast<ApiVersionFn>(library->resolve("mpv_client_api_version"));
        if (!apiVersion) {
            errors << QStringLiteral("%1 has no mpv_client_api_version").arg(name);
            library->unload();
            delete library;
            continue;
        }
        const unsigned long v = apiVersion();
        version_ = QStringLiteral("%1.%2").arg(v >> 16).arg(v & 0xFFFF);
        available_ = true;
        return;
    }
    problem_ = QStringLiteral("libmpv not found: ") + errors.join(QStringLiteral("; "));
}

} // namespace quirn::host
