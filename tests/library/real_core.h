#pragma once
// Opens the native core this build made (once per test process) so that tests run against the
// real store. Answers false when the library is not there (the caller skips).
#include "bridge/core_library.h"
#include "bridge/native_core.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace quirn::test {

inline bool openRealCore() {
    NativeCore& core = NativeCore::instance();
    if (core.isInitialised()) return true;
    const QString path = QDir(qEnvironmentVariable("QUIRN_BUILD_DIR")).filePath(QLatin1String(kCoreFileName));
    if (!QFile::exists(path)) return false;
    waitTask(core.init(DynamicCoreLibrary::open(path)));
    return true;
}

} // namespace quirn::test
