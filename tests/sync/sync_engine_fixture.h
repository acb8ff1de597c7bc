/*
 * Gives a sync engine test a working setup: notebook files made by the native core, a key manager
 * holding a test key, and an engine whose client talks to a fake service on loopback. The maps of
 * paths and metadata are the library as the hooks see it; add() fills them. A test then calls
 * enable(), without which the engine sends nothing, and starts uploads with upload() or lets a
 * timer start them and calls settle(). The engine comes back through the hooks, which read or
 * write the real files and keep counters and copies for the test to check.
 */
#pragma once
// The sync engine's test fixture: real notebook files made through the native core, the engine's
// hooks over them, and the loopback fake of the sync service.
#include "auth/key_manager.h"
#include "bridge/api/crypto_api.h"
#include "bridge/api/library_api.h"
#include "bridge/api/storage_api.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_sync_service/fake_sync_service.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "sync/sync_client.h"
#include "sync/sync_engine.h"
#include "sync/sync_engine_test_access.h"
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <gtest/gtest.h>
#include <map>

namespace quirn::synctest {

using test::FakeSyncService;
using test::waitTask;

inline constexpr char kToken[] = "token-a";
inline const QString kDevice = QString::fromLatin1(SyncEngine::kDeviceLabel);

// Twelve points from x 30 to 118 in steps of 8, with y wobbling by 0, 1 and 2; `y` sets the
// height, so strokes at different y are distinct.
inline native::RawStrokeDto stroke(float y) {
    native::RawStrokeDto s{};
    s.colorR = 20;
    s.baseRadius = 2;
    s.toolIndex = 1;
    for (int i = 0; i < 12; ++i) s.points.push_back({float(30 + 8 * i), y + float(i % 3), 0.5f});
    return s;
}

// An unreadable file and an empty one both give an empty array; a caller that must tell a missing
// file apart checks first, as bytesForNotebook does.
inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Real notebook files, made and read through the store (which holds one open document).
class Notebooks {
public:
    explicit Notebooks(const QString& folder) : folder_(folder) {
        QDir().mkpath(folder);
        waitTask(native::libraryOpen(folder));
    }

    // A new notebook file with `strokes` strokes on its first page; its path.
    QString make(const QString& name, int strokes) {
        const native::NotebookMetaDto nb = waitTask(native::libraryCreate(name, 0xFF336699u, QStringLiteral("Maths")));
        // Saving a stroke names no file: it goes to the open document. The new notebook is still
        // open when make() returns, so a following addStroke lands in it.
        waitTask(native::storageOpen(nb.path));
        for (int i = 0; i < strokes; ++i) addStroke(40.0f + 20 * i);
        // The tests and hooks read the file directly, so the strokes must be in it and not just in
        // the open store.
        waitTask(native::storageCheckpoint());
        return nb.path;
    }
    void open(const QString& path) { waitTask(native::storageOpen(path)); }
    void addStroke(float y) { waitTask(native::storageSaveStroke(0, stroke(y), 1000.0 + y, kDevice)); }
    int strokesIn(const QByteArray& bytes) {
        // A fresh name each time, so a probe the store still has open is not overwritten. The
        // probe stays open afterwards; call open() before adding strokes to a notebook again.
        const QString path = QDir(folder_).filePath(QStringLiteral("probe-%1.quirn").arg(++probes_));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        waitTask(native::storageOpen(path));
        return int(waitTask(native::storageLoadStrokes(0)).size());
    }

private:
    QString folder_;
    int probes_ = 0;
};

class SyncEngineTest : public testing::Test {
public:
    void SetUp() override {
        // A skip in SetUp also skips the test body, so the pointers left null below are not used.
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        books = std::make_unique<Notebooks>(temp.file("library"));
        waitTask(keys.adopt(QByteArray(32, '\x2a')));
        client = std::make_unique<SyncClient>(QString::fromStdString(fake.endpoint()),
                                              SyncClient::Getters{[] { return QString::fromLatin1(kToken); }, {}});
        engine = std::make_unique<SyncEngine>(hooks(), *client, keys, *prefs);
    }

    SyncEngine::Hooks hooks() {
        SyncEngine::Hooks h;
        h.bytesForNotebook = [this](QString id) -> QCoro::Task<std::optional<QByteArray>> {
            // Counted first and then handed to onRead, so a test can change the file just before
            // the read with that number takes its bytes.
            ++reads;
            if (onRead) onRead(reads);
            const auto it = paths.find(id);
            if (it == paths.end() || !QFile::exists(it->second)) co_return std::nullopt;
            co_return fileBytes(it->second);
        };
        h.checkpoint = [this]() -> QCoro::Task<void> {
            ++checkpoints;
            co_return;
        };
        h.metaForNotebook = [this](const QString& id) -> std::optional<native::NotebookMetaDto> {
            const auto it = metas.find(id);
            if (it == metas.end()) return std::nullopt;
            return it->second;
        };
        h.notify = [this] { ++notifications; };
        h.openNotebookId = [this] { return openId; };
        h.reloadOpenDocument = [this]() -> QCoro::Task<void> {
            ++reloads;
            co_return;
        };
        h.syncableNotebookIds = [this] {
            QStringList ids;
            for (const auto& [id, path] : paths) ids << id;
            return ids;
        };
        h.canImportNotebook = [this] {
            ++canImportCalls;
            return true;
        };
        // A new library notebook from a received one, as the library makes it.
        h.importNotebook = [this](IncomingNotebook in) -> QCoro::Task<std::optional<QString>> {
            if (refuseImports) co_return std::nullopt;
            const QString id = QStringLiteral("imported%1").arg(++importsMade);
            paths[id] = temp.file(QStringLiteral("library/%1.quirn").arg(id));
            QFile f(paths[id]);
            if (!f.open(QIODevice::WriteOnly) || f.write(in.bytes) != in.bytes.size()) co_return std::nullopt;
            native::NotebookMetaDto meta{};
            meta.id = id;
            meta.path = paths[id];
            meta.name = in.name;
            meta.color = in.color.value_or(kDefaultColor);
            meta.subject = in.subject;
            metas[id] = meta;
            // Moved last, after the name, colour and subject have been taken from it.
            imports.push_back(std::move(in));
            co_return id;
        };
        h.writeNotebookBytes = [this](QString id, QByteArray bytes) -> QCoro::Task<bool> {
            // Kept before the write, so a test sees the bytes even if the file write fails; at()
            // throws for an id not in `paths`.
            written[id] = bytes;
            QFile f(paths.at(id));
            co_return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        return h;
    }

    // A library notebook known to the hooks, with `strokes` strokes.
    QString add(const QString& id, int strokes = 2) {
        paths[id] = books->make(id, strokes);
        native::NotebookMetaDto meta{};
        meta.id = id;
        meta.path = paths[id];
        meta.name = QStringLiteral("Notebook ") + id;
        meta.color = 0xFF336699u;
        meta.subject = QStringLiteral("Maths");
        metas[id] = meta;
        return id;
    }

    void enable() { SyncEngineTestAccess::enable(*engine); }

    // Runs the event loop until no upload is in flight.
    void settle() {
        QElapsedTimer t;
        t.start();
        // An upload started by the debounce timer gives the test no task to wait for, so the loop
        // is turned until the engine is idle, for about 20 seconds of real time at most.
        while (!SyncEngineTestAccess::idle(*engine) && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(SyncEngineTestAccess::idle(*engine)) << "an upload never finished";
    }
    void upload(const QString& id, bool force = false) { waitTask(engine->syncNow(id, force)); }

    // rfind from position 0 is a starts-with test, so requests below the given path, such as a put
    // to one notebook, count too.
    size_t count(const std::string& method, const std::string& path = "/api/v1/sync/notebooks") const {
        size_t n = 0;
        for (const auto& r : fake.received())
            if (r.method == method && r.path.rfind(path, 0) == 0) ++n;
        return n;
    }
    QString pref(const QString& id, const char* suffix) const {
        return prefs->getString(SyncEngine::key(id, suffix)).value_or(QString());
    }

    test::TempDir temp;
    test::ScopedFakeClock clock;
    test::FakeSecureStorage secure;
    KeyManager keys{secure};
    FakeSyncService fake;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<Notebooks> books;
    std::unique_ptr<SyncClient> client;
    // Declared after the client, keys and preferences it was given, so it is destroyed before
    // them.
    std::unique_ptr<SyncEngine> engine;
    std::map<QString, QString> paths;
    std::map<QString, native::NotebookMetaDto> metas;
    std::map<QString, QByteArray> written;
    std::optional<QString> openId;
    std::function<void(int)> onRead;
    int reads = 0, readsBefore = 0, checkpoints = 0, notifications = 0, reloads = 0;
    static constexpr quint32 kDefaultColor = 0xFF8A8F98u;
    std::vector<IncomingNotebook> imports;
    bool refuseImports = false;
    int importsMade = 0, canImportCalls = 0;
};

} // namespace quirn::synctest
