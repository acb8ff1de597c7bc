#pragma once
// Finding and loading the application library: the folder "data" beside the executable (never
// the current folder) holds "app.so" ("app.dll" on Windows), whose entry point the host calls.
#include "platform/services/host_contract.h"

#include <QtCore/QString>

#include <memory>

class QLibrary;

namespace quirn::host {

// "<folder of the executable>/data".
QString dataFolderBesideExecutable();

// "app.dll" on Windows, "app.so" elsewhere.
QString appLibraryFileName();

class AppLibrary {
public:
    // Loads the library in `dataDir` and resolves its entry point. On failure answers null and
    // says why in `error`. The library stays loaded for the rest of the process, since widgets
    // it made may outlive the host's own objects.
    static std::unique_ptr<AppLibrary> open(const QString& dataDir, QString* error);
    ~AppLibrary();

    QuirnAppMainFn entry() const { return entry_; }
    QString path() const;

private:
    AppLibrary() = default;
    QLibrary* library_ = nullptr;
    QuirnAppMainFn entry_ = nullptr;
};

} // namespace quirn::host
