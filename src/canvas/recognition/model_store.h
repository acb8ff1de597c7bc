#pragma once
// A downloadable model set: its version label (which the native core knows the files and origin
// of) and its folder under "<support folder>/models". The core does the file work and checks each
// file's size and SHA-256 before it lands.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quirn::recognition {

class ModelStore {
public:
    using Progress = std::function<void(int done, int total)>;

    // `supportDir` empty: the application-support folder, looked up on first use.
    ModelStore(QString version, QString name, QString supportDir = {});

    const QString& version() const { return version_; }
    const QString& name() const { return name_; }
    // "<support folder>/models/<name>".
    QString directory();
    QCoro::Task<QStringList> missing();
    // Fetches every missing file in order; false at the first that fails (printed), true otherwise.
    QCoro::Task<bool> fetch(Progress onProgress = {});
    QCoro::Task<QString> baseUrl();
    QCoro::Task<bool> isReady();
    QCoro::Task<qint64> approximateBytes();
    QCoro::Task<void> clear();

private:
    QString version_;
    QString name_;
    QString supportDir_;
    // Filled on first use. Shared with the coroutines that fill it, so an answer that arrives after
    // the store is gone writes into memory that is still alive.
    struct Cache {
        std::optional<QString> directory;
        std::optional<QString> baseUrl;
        std::optional<qint64> bytes;
    };
    std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

std::unique_ptr<ModelStore> scriptRouterStore(const QString& supportDir = {});
std::unique_ptr<ModelStore> latinVisionStore(const QString& supportDir = {});
std::unique_ptr<ModelStore> tamilVisionStore(const QString& supportDir = {});
std::unique_ptr<ModelStore> hindiVisionStore(const QString& supportDir = {});
std::unique_ptr<ModelStore> mathVisionStore(const QString& supportDir = {});
// "latin", "tamil" and "devanagari" (exactly); none for any other name.
std::unique_ptr<ModelStore> storeForScript(const QString& script, const QString& supportDir = {});

} // namespace quirn::recognition
