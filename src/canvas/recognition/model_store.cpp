/*
 * Manages one downloadable model set through the native core: where it lives, what is absent,
 * fetching it and clearing it. fetch combines the origin from baseUrl with the list from missing
 * and requests those files one at a time. The folder, origin and size are remembered in a shared
 * cache after first use, while the missing list is asked for afresh each time. The functions at
 * the end build the stores for the known sets.
 */
#include "canvas/recognition/model_store.h"

#include "bridge/api/models_api.h"
#include "log/log.h"
#include "platform/folders.h"

#include <exception>
#include <limits>

namespace quirn::recognition {

ModelStore::ModelStore(QString version, QString name, QString supportDir)
    : version_(std::move(version)), name_(std::move(name)), supportDir_(std::move(supportDir)) {}

QString ModelStore::directory() {
    if (!cache_->directory) {
        const QString support = supportDir_.isEmpty() ? resolveSupportDir() : supportDir_;
        cache_->directory = support + QStringLiteral("/models/") + name_;
    }
    return *cache_->directory;
}

QCoro::Task<QStringList> ModelStore::missing() {
    auto pending23 = native::modelsMissing(directory(), version_);
    const QList<QString> names = co_await pending23;
    co_return QStringList(names.begin(), names.end());
}

QCoro::Task<QString> ModelStore::baseUrl() {
    // The coroutine holds its own reference to the cache and uses that, not the member, once the
    // answer arrives, since the store may be gone by then.
    const std::shared_ptr<Cache> cache = cache_;
    if (!cache->baseUrl) {
        auto asking = native::modelsBaseUrl(version_);
        QString url = co_await asking;
        cache->baseUrl = url;
    }
    QString url = *cache->baseUrl;
    co_return url;
}

QCoro::Task<bool> ModelStore::fetch(Progress onProgress) {
    const QString folder = directory();
    const QString version = version_;
    auto pending34 = baseUrl();
    const QString base = co_await pending34;
    auto pending35 = missing();
    const QStringList files = co_await pending35;
    // Nothing to fetch counts as success, and the progress callback is not called at all.
    if (files.isEmpty()) co_return true;
    const int n = int(files.size());
    for (int i = 0; i < n; ++i) {
        // Reports the files finished so far, before the next one starts. Three files give (0, 3),
        // (1, 3), (2, 3), and (3, 3) after the loop; a failure ends the reports early.
        if (onProgress) onProgress(i, n);
        try {
            auto pending41 = native::modelsFetchFile(base, folder, files[i], version);
            co_await pending41;
        } catch (const std::exception& e) {
            debugPrint(QStringLiteral("[models] ") + files[i] + QStringLiteral(" failed: ") + errorText(e));
            co_return false;
        }
    }
    if (onProgress) onProgress(n, n);
    co_return true;
}

QCoro::Task<bool> ModelStore::isReady() {
    auto listing = missing();
    const QStringList files = co_await listing;
    // Not cached, so the answer follows a fetch or a clear made in between.
    co_return files.isEmpty();
}

QCoro::Task<qint64> ModelStore::approximateBytes() {
    const std::shared_ptr<Cache> cache = cache_;
    if (!cache->bytes) {
        auto pending57 = native::modelsApproxBytes(version_);
        const quint64 raw = co_await pending57;
        constexpr auto top = quint64(std::numeric_limits<qint64>::max());
        // The core's count is unsigned; one above the signed maximum is capped, because a plain
        // cast would turn it negative.
        cache->bytes = raw > top ? std::numeric_limits<qint64>::max() : qint64(raw);
    }
    const qint64 bytes = *cache->bytes;
    co_return bytes;
}

QCoro::Task<void> ModelStore::clear() {
    // The cached folder, origin and size are kept.
    auto pending65 = native::modelsClear(directory(), version_);
    co_await pending65;
}

// The folder name leaves out the version, so changing the version label alone keeps the same
// folder.
std::unique_ptr<ModelStore> scriptRouterStore(const QString& supportDir) {
    return std::make_unique<ModelStore>(QStringLiteral("scribane-router-v0.2.1"), QStringLiteral("scribane-router"),
                                        supportDir);
}
std::unique_ptr<ModelStore> latinVisionStore(const QString& supportDir) {
    return std::make_unique<ModelStore>(QStringLiteral("scribane-latin-v0.2.1"), QStringLiteral("scribane-latin"),
                                        supportDir);
}
std::unique_ptr<ModelStore> tamilVisionStore(const QString& supportDir) {
    return std::make_unique<ModelStore>(QStringLiteral("scribane-tamil-v0.2.1"), QStringLiteral("scribane-tamil"),
                                        supportDir);
}
std::unique_ptr<ModelStore> hindiVisionStore(const QString& supportDir) {
    return std::make_unique<ModelStore>(QStringLiteral("scribane-hindi-v0.2.1"), QStringLiteral("scribane-hindi"),
                                        supportDir);
}
std::unique_ptr<ModelStore> mathVisionStore(const QString& supportDir) {
    return std::make_unique<ModelStore>(QStringLiteral("scribane-mathdigits-v0.1.0"),
                                        QStringLiteral("scribane-mathdigits"), supportDir);
}

// The caller owns the store and must check for null. The router and math sets have no script name
// here and are reached only through their own functions.
std::unique_ptr<ModelStore> storeForScript(const QString& script, const QString& supportDir) {
    if (script == QLatin1String("latin")) return latinVisionStore(supportDir);
    if (script == QLatin1String("tamil")) return tamilVisionStore(supportDir);
    if (script == QLatin1String("devanagari")) return hindiVisionStore(supportDir);
    return nullptr;
}

} // namespace quirn::recognition
