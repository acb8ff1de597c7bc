#pragma once
// Loads the built native core once per benchmark program, whatever the working folder: from
// QUIRN_BUILD_DIR when it is set, else from the build tree the benchmark was built in.
#include "bridge/core_library.h"
#include "bridge/native_core.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <qcoro/qcorotask.h>

namespace quirn::bench {

// The build tree whose libquirn_core.so the benchmarks load.
inline QString builtTreeDir() {
    return QDir(qEnvironmentVariable("QUIRN_BUILD_DIR", QStringLiteral(QUIRN_BENCH_BUILD_DIR))).absolutePath();
}

// True once the core is initialised; false when no built library is at hand or it cannot start
// (`why` then says which).
inline bool nativeCoreLoaded(QString* why = nullptr) {
    static QString failure;
    static const bool loaded = [] {
        const QString dir = builtTreeDir();
        if (!QFile::exists(QDir(dir).filePath(QLatin1String(kCoreFileName)))) {
            failure = QStringLiteral("no built core library in ") + dir + QStringLiteral(" (set QUIRN_BUILD_DIR)");
            return false;
        }
        if (qEnvironmentVariableIsEmpty(kCoreDirEnv)) qputenv(kCoreDirEnv, dir.toUtf8());
        if (!NativeCore::instance().isInitialised()) {
            try {
                QCoro::waitFor(NativeCore::instance().init());
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        }
        return NativeCore::instance().isInitialised();
    }();
    if (why) *why = failure;
    return loaded;
}

} // namespace quirn::bench
