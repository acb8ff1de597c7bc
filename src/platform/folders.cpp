/*
 * Works out the folders this run uses, reads notebook files and restarts the process.
 * QUIRN_DATA_DIR steers three things together: the data folder, the support folder and the
 * preference key prefix. The prefix must be applied before the first PreferenceStore::instance(),
 * because setPrefix does nothing once the store exists.
 */
#include "platform/folders.h"

#include "platform/files.h"
#include "platform/on_pool.h"
#include "platform/preferences.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <variant>

namespace quirn {

namespace {

// An empty variable counts as unset, so "QUIRN_DATA_DIR=" leaves the default folders in force.
std::optional<QString> nonEmptyEnv(const char* name) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> dataDirOverride() {
    return nonEmptyEnv(kDataDirEnv);
}

// The path of the preferences file does not follow the override, so the prefix is what keeps a
// test run's keys apart. The answer is read back because a late call changes nothing.
QString applyPreferencePrefix() {
    PreferenceStore::setPrefix(
        QString::fromLatin1(dataDirOverride() ? PreferenceStore::kTestPrefix : PreferenceStore::kDefaultPrefix));
    return PreferenceStore::prefix();
}

QString resolveDataDir() {
    QString dir;
    if (auto override = dataDirOverride()) {
        dir = *override;
    } else {
        // HOME=/home/u gives /home/u/.config/quirn_app; an override is used as it stands, without
        // that suffix.
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) home = qEnvironmentVariable("USERPROFILE");
        if (home.isEmpty()) home = QStringLiteral(".");
        dir = home + QStringLiteral("/.config/quirn_app");
    }
    makePath(dir);
    return dir;
}

bool claimFreshInstall(const QString& dataDir) {
    const QString marker = dataDir + '/' + kFreshInstallMarker;
    if (QFileInfo::exists(marker)) return false;
    makePath(dataDir);
    QFile file(marker);
    // Opening for writing creates the empty marker; if that fails, the next call still finds it
    // absent.
    if (!file.open(QIODevice::WriteOnly)) throw FileError(marker, "cannot create the marker: " + file.errorString());
    return true;
}

QString resolveLibraryDir(const QString& dataDir, const std::optional<QString>& chosen) {
    if (!chosen || chosen->isEmpty()) return dataDir;
    try {
        if (QFileInfo(*chosen).isDir()) return *chosen;
    } catch (...) {
    }
    return dataDir;
}

QString resolveSupportDir() {
    if (auto override = dataDirOverride()) {
        makePath(*override);
        return *override;
    }
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quirn";
    makePath(dir);
    return dir;
}

bool modelDirExists(const QString& dir) {
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

QCoro::Task<std::optional<QByteArray>> readNotebookBytes(QString path) {
    if (path.isEmpty()) co_return std::nullopt;
    using Result = std::variant<std::optional<QByteArray>, QString>;
    // The job returns a failure as text, and FileError is thrown after the await. An empty file
    // gives an empty array, a missing one nullopt.
    auto work = onPool([path]() -> Result {
        const QFileInfo info(path);
        if (!info.isFile()) return std::optional<QByteArray>();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return "cannot open the notebook: " + file.errorString();
        QByteArray bytes = file.readAll();
        // readAll does not report a failure itself, so error() tells a partial read from a whole
        // one.
        if (file.error() != QFileDevice::NoError) return "cannot read the notebook: " + file.errorString();
        return std::optional<QByteArray>(std::move(bytes));
    });
    const Result result = co_await work;
    if (const auto* why = std::get_if<QString>(&result)) throw FileError(path, *why);
    co_return std::get<std::optional<QByteArray>>(result);
}

std::optional<QString> geminiApiKey() {
    return nonEmptyEnv("GEMINI_API_KEY");
}

void relaunchApp() {
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList args = QCoreApplication::arguments().mid(1);
    QProcess::startDetached(program, args, QDir::currentPath());
    // _Exit emits no aboutToQuit and may drop buffered output, so both kinds of flush are done by
    // hand.
    std::fflush(stdout);
    std::fflush(stderr);
    PreferenceStore::instance().flush(); // what was written behind
    // Every write of ours is complete by now (the store is closed before a folder move), so end at
    // once rather than unwinding a host that still holds the window and the event loop.
    std::_Exit(0);
}

std::optional<QString> pulseDefaultSourceName() {
    return std::nullopt;
}

} // namespace quirn
