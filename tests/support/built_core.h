#pragma once
// Opens the native core this build made, once per test process, through the folder named in the
// core's environment variable (as the app finds it). Answers false when the library is not there
// (the caller skips).
#include "bridge/core_library.h"
#include "bridge/native_core.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace quirn::test {

inline bool builtCoreReady() {
    static int state = -1;
    if (state < 0) {
        const QString dir = qEnvironmentVariable("QUIRN_BUILD_DIR");
        if (!QFile::exists(QDir(dir).filePath(QLatin1String(kCoreFileName)))) {
            state = 0;
        } else {
            qputenv(kCoreDirEnv, dir.toUtf8());
            waitTask(NativeCore::instance().init());
            state = 1;
        }
    }
    return state == 1;
}

} // namespace quirn::test
