#pragma once
// Loads the built native core once per benchmark program (QUIRN_BUILD_DIR, default "build"), for
// benchmarks that smooth strokes as the app does. The canvas page's and the exam's benchmarks share
// one program and this one attempt.
#include "bridge/core_library.h"
#include "bridge/native_core.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>

namespace quirn::bench {

// True once the core is initialised; false when no built library is at hand.
inline bool nativeCoreLoaded() {
    static const bool loaded = [] {
        const QString dir = qEnvironmentVariable("QUIRN_BUILD_DIR", QStringLiteral("build"));
        if (!QFile::exists(QDir(dir).filePath(QLatin1String(kCoreFileName)))) return false;
        qputenv(kCoreDirEnv, dir.toUtf8());
        if (!NativeCore::instance().isInitialised()) {
            auto init = NativeCore::instance().init();
            QEventLoop loop;
            while (!init.isReady()) loop.processEvents(QEventLoop::AllEvents, 10);
        }
        return NativeCore::instance().isInitialised();
    }();
    return loaded;
}

} // namespace quirn::bench
