// The sync engine on the fake clock, against the loopback fake of the sync service, with the real
// native core doing the crypto and the merge of real notebook files.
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

namespace quirn {
namespace {

using test::FakeSyncService;
using test::waitTask;

constexpr char kToken[] = "token-a";
const QString kDevice = QString::fromLatin1(SyncEngine::kDeviceLabel);

native::RawStrokeDto stroke(float y) {
    native::RawStrokeDto s{};
    s.colorR = 20;
    s.baseRadius = 2;
    s.toolIndex = 1;
    for (int i = 0; i < 12; ++i) s.points.push_back({float(30 + 8 * i), y + float(i % 3), 0.5f});
    return s;
}

QByteArray fileBytes(const QString& path) {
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
        waitTask(native::storageOpen(nb.path));
        for (int i = 0; i < strokes; ++i) addStroke(40.0f + 20 * i);
        waitTask(native::storageCheckpoint());
        return nb.path;
    }
    void open(const QString& path) { waitTask(native::storageOpen(path)); }
    void addStroke(float y) { waitTask(native::storageSaveStroke(0, stroke(y), 1000.0 + y, kDevice)); }
    int strokesIn(const QByteArray& bytes) {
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
        h.writeNotebookBytes = [this](QString id, QByteArray bytes) -> QCoro::Task<bool> {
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
        while (!SyncEngineTestAccess::idle(*engine) && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(SyncEngineTestAccess::idle(*engine)) << "an upload never finished";
    }
    void upload(const QString& id, bool force = false) { waitTask(engine->syncNow(id, force)); }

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
    std::unique_ptr<SyncEngine> engine;
    std::map<QString, QString> paths;
    std::map<QString, native::NotebookMetaDto> metas;
    std::map<QString, QByteArray> written;
    std::optional<QString> openId;
    std::function<void(int)> onRead;
    int reads = 0, readsBefore = 0, checkpoints = 0, notifications = 0, reloads = 0;
};

TEST(SyncHelpers, AggregateMetadataAndKeyReading) {
    using S = SyncStatus;
    const std::pair<std::vector<S>, S> aggregates[] = {
        {{}, S::localOnly},
        {{S::synced}, S::synced},
        {{S::synced, S::dirty, S::tooLarge}, S::tooLarge},
        {{S::failed, S::conflict, S::tooLarge}, S::conflict},
        {{S::dirty, S::syncing}, S::syncing},
        {{S::localOnly, S::localOnly}, S::localOnly},
    };
    for (const auto& [in, out] : aggregates) EXPECT_EQ(aggregateSyncStatus(in), out);

    EXPECT_TRUE(metadataNeedsPatch(std::nullopt, QStringLiteral("{}")));
    EXPECT_FALSE(metadataNeedsPatch(QStringLiteral("{\"a\":1}"), QStringLiteral("{\"a\":1}")));

    const QStringList keys = {"sync:nb1:wrapped_dek",
                              "sync::wrapped_dek",
                              "sync:server:s1",
                              "sync:nb2:etag",
                              "sync:nb:3:wrapped_dek",
                              "other:nb4:wrapped_dek",
                              "sync:server:s2:wrapped_dek"};
    EXPECT_EQ(syncIdsWithSuffix(keys, QStringLiteral("wrapped_dek")), (QStringList{"nb1", "nb:3"}));

    native::NotebookMetaDto meta{};
    meta.name = QStringLiteral("Físíca \"2\"");
    meta.color = 0xFF6C8EF5u;
    meta.subject = QStringLiteral("Physics");
    EXPECT_EQ(syncMetadataJson(meta),
              QStringLiteral(R"({"name":"Físíca \"2\"","color":4285304565,"subject":"Physics"})"));
}

TEST_F(SyncEngineTest, SwitchedOffItHoldsNothingAndSendsNothing) {
    add("nb1");
    engine->markDirty(QStringLiteral("nb1"));
    EXPECT_EQ(clock.clock.pending(), 0);
    upload("nb1");
    EXPECT_TRUE(fake.received().empty());
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::localOnly);
    EXPECT_EQ(engine->aggregateStatus(), SyncStatus::localOnly);
    EXPECT_EQ(engine->pendingCount(), 0);
    EXPECT_FALSE(engine->quotaNearlyFull());
    EXPECT_EQ(notifications, 0);
}

TEST_F(SyncEngineTest, UploadsOnceFiveSecondsAfterTheLastChangeAndOnlyWhatChanged) {
    enable();
    add("nb1");
    for (int i = 0; i < 3; ++i) {
        engine->markDirty(QStringLiteral("nb1"));
        EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::dirty);
        clock.clock.advance(2000);
    }
    EXPECT_EQ(count("POST"), 0u);
    clock.clock.advance(3000);
    settle();
    EXPECT_EQ(count("POST"), 1u);
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::synced);
    EXPECT_EQ(engine->aggregateStatus(), SyncStatus::synced);
    EXPECT_GE(checkpoints, 1);

    // The service holds ciphertext only: no name, no SQLite header; the bookkeeping is kept.
    const auto stored = fake.notebooks(kToken);
    ASSERT_EQ(stored.size(), 1u);
    for (const std::string& blob : {stored[0].ciphertext, stored[0].encryptedMeta, stored[0].wrappedDek}) {
        EXPECT_EQ(blob.find("SQLite format 3"), std::string::npos);
        EXPECT_EQ(blob.find("Notebook nb1"), std::string::npos);
    }
    const QString server = pref("nb1", "server_id");
    EXPECT_EQ(server.toStdString(), stored[0].id);
    EXPECT_EQ(prefs->getString(SyncEngine::serverKey(server)), QStringLiteral("nb1"));
    EXPECT_EQ(pref("nb1", "etag").toStdString(), stored[0].etag);
    EXPECT_FALSE(pref("nb1", "wrapped_dek").isEmpty());

    // The ciphertext opens under the DEK that opens under the master key, to the very file.
    const QByteArray dek =
        waitTask(native::cryptoDecrypt(QByteArray::fromStdString(stored[0].wrappedDek), keys.masterKey()));
    EXPECT_EQ(waitTask(native::cryptoDecrypt(QByteArray::fromStdString(stored[0].ciphertext), dek)),
              fileBytes(paths["nb1"]));

    // Unchanged metadata: the body only. A rename: the body, then one metadata request.
    upload("nb1");
    EXPECT_EQ(count("PUT"), 1u);
    EXPECT_EQ(count("PATCH"), 0u);
    metas["nb1"].name = QStringLiteral("Renamed");
    upload("nb1");
    EXPECT_EQ(count("PUT"), 2u);
    EXPECT_EQ(count("PATCH"), 1u);
    EXPECT_EQ(fake.received().back().method, "PATCH");
    EXPECT_EQ(pref("nb1", "etag").toStdString(), fake.notebooks(kToken)[0].etag);
    EXPECT_TRUE(pref("nb1", "meta_sent").contains("Renamed"));
}

TEST_F(SyncEngineTest, EachFailureEndsInItsOwnStatus) {
    enable();
    struct Case {
        const char* what;
        std::function<void(SyncEngineTest&, const QString&)> arrange;
        SyncStatus expected;
    };
    const Case cases[] = {
        {"the file is gone", [](SyncEngineTest& t, const QString& id) { QFile::remove(t.paths[id]); },
         SyncStatus::localOnly},
        {"no metadata", [](SyncEngineTest& t, const QString& id) { t.metas.erase(id); }, SyncStatus::failed},
        {"413 on create",
         [](SyncEngineTest& t, const QString&) { t.fake.script("POST", "/api/v1/sync/notebooks", 413); },
         SyncStatus::tooLarge},
        {"409 on create",
         [](SyncEngineTest& t, const QString&) { t.fake.script("POST", "/api/v1/sync/notebooks", 409); },
         SyncStatus::tooLarge},
        {"500 on create",
         [](SyncEngineTest& t, const QString&) { t.fake.script("POST", "/api/v1/sync/notebooks", 500); },
         SyncStatus::failed},
        {"the service is too small for it",
         [](SyncEngineTest& t, const QString&) { t.fake.options().maxNotebookBytes = 100; }, SyncStatus::tooLarge},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QString id = add(QStringLiteral("f%1").arg(++n));
        k.arrange(*this, id);
        upload(id);
        EXPECT_EQ(engine->statusFor(id), k.expected);
        fake.options().maxNotebookBytes = 8 << 20;
    }
    EXPECT_EQ(engine->aggregateStatus(), SyncStatus::tooLarge);
    EXPECT_EQ(engine->pendingCount(), 2);
}

TEST_F(SyncEngineTest, WithoutAMasterKeyEveryUploadFails) {
    test::FakeSecureStorage emptyStore;
    KeyManager keyless(emptyStore);
    SyncEngine bare(hooks(), *client, keyless, *prefs);
    SyncEngineTestAccess::enable(bare);
    add("nb1");
    waitTask(bare.syncNow(QStringLiteral("nb1")));
    EXPECT_EQ(bare.statusFor(QStringLiteral("nb1")), SyncStatus::failed);
    EXPECT_TRUE(fake.received().empty());
}

TEST_F(SyncEngineTest, ANewerServiceVersionIsMergedStoredLocallyAndSentBack) {
    enable();
    add("nb1", 2);
    openId = QStringLiteral("nb1");
    upload("nb1");
    ASSERT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::synced);

    // Another device adds a stroke and stores its version: this device's etag is now stale.
    const QString theirs = temp.file("library/theirs.quirn");
    QFile::copy(paths["nb1"], theirs);
    books->open(theirs);
    books->addStroke(300);
    waitTask(native::storageCheckpoint());
    const std::string serverId = pref("nb1", "server_id").toStdString();
    const QByteArray dek = waitTask(
        native::cryptoDecrypt(QByteArray::fromStdString(fake.notebooks(kToken)[0].wrappedDek), keys.masterKey()));
    fake.replaceBody(kToken, serverId, waitTask(native::cryptoEncrypt(dek, fileBytes(theirs))).toStdString());

    // This device adds one of its own.
    books->open(paths["nb1"]);
    books->addStroke(400);
    waitTask(native::storageCheckpoint());

    upload("nb1");
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::synced);
    ASSERT_EQ(written.count(QStringLiteral("nb1")), 1u);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(books->strokesIn(written[QStringLiteral("nb1")]), 4);
    const auto stored = fake.notebooks(kToken)[0];
    EXPECT_EQ(waitTask(native::cryptoDecrypt(QByteArray::fromStdString(stored.ciphertext), dek)),
              written[QStringLiteral("nb1")]);
    EXPECT_EQ(pref("nb1", "etag").toStdString(), stored.etag);
}

TEST_F(SyncEngineTest, AServiceCopyThatDoesNotOpenIsAConflictUploadedOnlyWhenForced) {
    enable();
    add("nb1");
    upload("nb1");
    fake.replaceBody(kToken, pref("nb1", "server_id").toStdString(), "not under this key");
    upload("nb1");
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::conflict);
    EXPECT_EQ(engine->conflictedIds(), QStringList{"nb1"});
    EXPECT_TRUE(written.empty());

    // An upload that is not forced leaves it alone; with force (the keep-mine choice drops the etag
    // first) it goes up over the service's copy.
    const size_t requests = fake.received().size();
    upload("nb1");
    EXPECT_EQ(fake.received().size(), requests);
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::conflict);
    const size_t puts = count("PUT");
    prefs->remove(SyncEngine::key(QStringLiteral("nb1"), "etag"));
    upload("nb1", true);
    EXPECT_EQ(count("PUT"), puts + 1);
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::synced);

    // A later change makes it dirty again, to meet the service's version on its next upload.
    engine->markDirty(QStringLiteral("nb1"));
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::dirty);
}

TEST_F(SyncEngineTest, AChangeDuringAnUploadLeavesTheNotebookDirtyAndSendsItAgain) {
    enable();
    add("nb1");
    upload("nb1");
    fake.script("PUT", "/api/v1/sync/notebooks/" + pref("nb1", "server_id").toStdString(), 0, {}, 300);
    auto uploading = engine->syncNow(QStringLiteral("nb1"));
    QCoreApplication::processEvents();
    ASSERT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::syncing);
    engine->markDirty(QStringLiteral("nb1")); // a stroke while the bytes are on their way
    waitTask(std::move(uploading));
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::dirty);
    EXPECT_EQ(engine->pendingCount(), 1);

    const size_t puts = count("PUT");
    clock.clock.advance(SyncEngine::kDebounceMs);
    settle();
    EXPECT_EQ(count("PUT"), puts + 1);
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::synced);
}

TEST_F(SyncEngineTest, InkWrittenDuringAMergeIsMergedNotOverwritten) {
    enable();
    add("nb1", 2);
    upload("nb1");
    const std::string serverId = pref("nb1", "server_id").toStdString();
    const QByteArray dek = waitTask(
        native::cryptoDecrypt(QByteArray::fromStdString(fake.notebooks(kToken)[0].wrappedDek), keys.masterKey()));
    const QString theirs = temp.file("library/theirs.quirn");
    QFile::copy(paths["nb1"], theirs);
    books->open(theirs);
    books->addStroke(300);
    waitTask(native::storageCheckpoint());
    fake.replaceBody(kToken, serverId, waitTask(native::cryptoEncrypt(dek, fileBytes(theirs))).toStdString());
    books->open(paths["nb1"]);

    // Reads: 1 the upload, 2 the merge's first look; before the third (the look after merging) the
    // student writes a stroke.
    onRead = [this](int read) {
        if (read == reads && read == 3 + readsBefore) {
            books->addStroke(500);
            waitTask(native::storageCheckpoint());
        }
    };
    readsBefore = reads;
    upload("nb1");
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::synced);
    EXPECT_EQ(books->strokesIn(written[QStringLiteral("nb1")]), 4); // 2 shared, theirs, the late one
}

} // namespace
} // namespace quirn
