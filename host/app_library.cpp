/*
 * Checks that the folder and the library file exist, loads the file through QLibrary and looks up
 * the symbol the host calls. Any of these steps that fails goes through one helper that sets the
 * error text and gives null, so an AppLibrary handed to a caller has a resolved entry point.
 */
#include "app_library.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>

namespace quirn::host {

QString dataFolderBesideExecutable() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
}

QString appLibraryFileName() {
#ifdef _WIN32
    return QStringLiteral("app.dll");
#else
    return QStringLiteral("app.so");
#endif
}

std::unique_ptr<AppLibrary> AppLibrary::open(const QString& dataDir, QString* error) {
    // A null `error` is allowed: the caller then learns of the failure only from the null result.
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return nullptr;
    };
    if (!QFileInfo(dataDir).isDir()) return fail(QStringLiteral("no folder \"data\" at %1").arg(dataDir));
    const QString path = QDir(dataDir).filePath(appLibraryFileName());
    if (!QFileInfo(path).isFile()) return fail(QStringLiteral("no application library at %1").arg(path));

    std::unique_ptr<AppLibrary> app(new AppLibrary);
    // Never unloaded: see the header. Its symbols stay local so that two libraries of ours can
    // never bind to each other's copies.
    app->library_ = new QLibrary(path);
    // The loader's own message is passed on here, since the file is known to exist by now.
    if (!app->library_->load()) return fail(app->library_->errorString());
    app->entry_ = reinterpret_cast<QuirnAppMainFn>(app->library_->resolve(QUIRN_APP_ENTRY_SYMBOL));
    if (!app->entry_) {
        return fail(QStringLiteral("%1 has no entry point %2").arg(path, QStringLiteral(QUIRN_APP_ENTRY_SYMBOL)));
    }
    return app;
}

AppLibrary::~AppLibrary() = default;

QString AppLibrary::path() const {
    return library_ ? library_->fileName() : QString();
}

} // namespace quirn::host
