#pragma once
// A fresh temporary folder per test, removed afterwards (kept when QUIRN_KEEP_TEMP is set).
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace quirn::test {

class TempDir {
public:
    TempDir() : dir_(QDir::tempPath() + "/quirn-test-XXXXXX") {
        dir_.setAutoRemove(qEnvironmentVariableIsEmpty("QUIRN_KEEP_TEMP"));
    }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    std::string pathStd() const { return path().toStdString(); }

private:
    QTemporaryDir dir_;
};

} // namespace quirn::test
