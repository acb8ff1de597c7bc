// Catching up with the service, the student's conflict choices and moving data keys to a new
// master key, against the loopback fake with real notebook files and the real core's crypto.
#include "sync_engine_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using namespace synctest;

class SyncCatchUpTest : public SyncEngineTest {
public:
    // A notebook that another device of the account stored: its file, `meta` as the details, all
    // under a fresh data key wrapped under `master`. Its server id.
    QString storeFromAnotherDevice(const QString& name, const std::string& meta, const QByteArray& master) {
        const QString path = books->make(name, 1);
        const QByteArray dek = waitTask(native::cryptoGenerateKey());
        const QByteArray wrapped = waitTask(native::cryptoEncrypt(master, dek));
        const QByteArray body = waitTask(native::cryptoEncrypt(dek, fileBytes(path)));
        const QByteArray encryptedMeta = waitTask(native::cryptoEncrypt(dek, QByteArray::fromStdString(meta)));
        return waitTask(client->createNotebook(body, encryptedMeta, wrapped)).id;
    }
    QByteArray dekOf(const std::string& serverId) {
        const auto row = fake.notebook(kToken, serverId);
        return waitTask(native::cryptoDecrypt(QByteArray::fromStdString(row->wrappedDek), keys.masterKey()));
    }
    size_t lists() const {
        size_t n = 0;
        for (const auto& r : fake.received("/api/v1/sync/notebooks"))
            if (r.method == "GET") ++n;
        return n;
    }
};

TEST_F(SyncCatchUpTest, SwitchedOffItSendsNothing) {
    add("nb1");
    storeFromAnotherDevice("theirs", R"({"name":"Physics"})", keys.masterKey());
    fake.clearReceived();
    waitTask(engine->catchUp());
    EXPECT_EQ(waitTask(engine->pullMissing()), 0);
    EXPECT_TRUE(fake.received().empty());
    EXPECT_TRUE(imports.empty());
}

TEST_F(SyncCatchUpTest, PushesWhatWasNeverUploadedAndImportsWhatOtherDevicesStored) {
    enable();
    add("nb1");
    const QString physics = storeFromAnotherDevice(
        "physics", R"({"name":"Physics","color":4278190335.75,"subject":"Science"})", keys.masterKey());
    const QString bare = storeFromAnotherDevice("bare", R"({"subject":null})", keys.masterKey());
    const QString gone = storeFromAnotherDevice("gone", R"({"name":"Gone"})", keys.masterKey());
    fake.markDeleted(kToken, gone.toStdString(), 5);
    const QString locked = storeFromAnotherDevice("locked", R"({"name":"Locked"})", QByteArray(32, '\x07'));

    waitTask(engine->catchUp());
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::synced);
    EXPECT_FALSE(pref("nb1", "server_id").isEmpty());
    ASSERT_EQ(imports.size(), 2u);
    EXPECT_EQ(imports[0].name, QStringLiteral("Physics"));
    EXPECT_EQ(imports[0].color, std::optional<quint32>(4278190335u));
    EXPECT_EQ(imports[0].subject, QStringLiteral("Science"));
    EXPECT_EQ(imports[1].name, QStringLiteral("Notebook"));
    EXPECT_EQ(imports[1].color, std::nullopt);
    EXPECT_EQ(imports[1].subject, QString());
    EXPECT_EQ(canImportCalls, 1);
    EXPECT_EQ(engine->wrongKeyCount(), 1);
    EXPECT_EQ(engine->importFailures(), 0);

    // The imported copies read synced, are known by their server ids, and hold the very files.
    EXPECT_EQ(prefs->getString(SyncEngine::serverKey(physics)), QStringLiteral("imported1"));
    EXPECT_EQ(engine->statusFor(QStringLiteral("imported1")), SyncStatus::synced);
    EXPECT_EQ(pref("imported1", "etag").toStdString(), fake.notebook(kToken, physics.toStdString())->etag);
    EXPECT_EQ(books->strokesIn(fileBytes(paths[QStringLiteral("imported1")])), 1);

    // Pulled again: nothing new, the locked one counted afresh (still 1).
    waitTask(engine->catchUp());
    EXPECT_EQ(imports.size(), 2u);
    EXPECT_EQ(engine->wrongKeyCount(), 1);

    // An import the library refuses is a failure, tried again; once nothing is missing the failure
    // count goes back to 0 and the wrong-key count stays.
    storeFromAnotherDevice("refused", R"({"name":"Refused"})", keys.masterKey());
    refuseImports = true;
    EXPECT_EQ(waitTask(engine->pullMissing()), 0);
    EXPECT_EQ(engine->importFailures(), 1);
    refuseImports = false;
    EXPECT_EQ(waitTask(engine->pullMissing()), 1);
    fake.markDeleted(kToken, locked.toStdString(), 9);
    EXPECT_EQ(waitTask(engine->pullMissing()), 0);
    EXPECT_EQ(engine->importFailures(), 0);
    EXPECT_EQ(engine->wrongKeyCount(), 1);

    // An imported notebook's first change sends the body with the stored etag, then its details.
    const std::string storedEtag = pref("imported2", "etag").toStdString();
    ASSERT_FALSE(storedEtag.empty());
    const auto before = fake.received().size();
    upload(QStringLiteral("imported2"));
    const auto all = fake.received();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before].method, "PUT");
    EXPECT_EQ(all[before].header("if-match"), storedEtag);
    EXPECT_EQ(all[before].path, "/api/v1/sync/notebooks/" + bare.toStdString());
    EXPECT_EQ(all[before + 1].method, "PATCH");
    EXPECT_EQ(engine->statusFor(QStringLiteral("imported2")), SyncStatus::synced);
}

TEST_F(SyncCatchUpTest, ASecondCatchUpJoinsTheOneRunning) {
    enable();
    storeFromAnotherDevice("theirs", R"({"name":"Theirs"})", keys.masterKey());
    fake.clearReceived();
    fake.script("GET", "/api/v1/sync/notebooks", 0, {}, 300);
    auto first = engine->catchUp();
    auto second = engine->catchUp();
    waitTask(std::move(second));
    EXPECT_EQ(imports.size(), 1u) << "the second call ended before the one it joined";
    waitTask(std::move(first));
    EXPECT_EQ(lists(), 1u);
    EXPECT_EQ(imports.size(), 1u);
    waitTask(engine->catchUp()); // a later one runs afresh
    EXPECT_EQ(lists(), 2u);
}

TEST_F(SyncCatchUpTest, KeepMineOverwritesTheServiceAndUseCloudKeepsTheOldCopyDetached) {
    enable();
    for (const QString& id : {QStringLiteral("mine"), QStringLiteral("cloud")}) {
        add(id);
        upload(id);
        fake.replaceBody(kToken, pref(id, "server_id").toStdString(), "not under this key");
        upload(id);
        ASSERT_EQ(engine->statusFor(id), SyncStatus::conflict);
    }
    // Nothing to settle for a notebook not in conflict.
    add("calm");
    const size_t requests = fake.received().size();
    waitTask(engine->resolveConflict(QStringLiteral("calm"), ConflictChoice::useCloud));
    EXPECT_EQ(fake.received().size(), requests);

    waitTask(engine->resolveConflict(QStringLiteral("mine"), ConflictChoice::keepMine));
    const auto put = fake.received().back();
    // Sent with an empty If-Match (the client's wire test sees the header itself): unconditional.
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("if-match"), "");
    EXPECT_EQ(engine->statusFor(QStringLiteral("mine")), SyncStatus::synced);
    const std::string mineServer = pref("mine", "server_id").toStdString();
    EXPECT_EQ(waitTask(native::cryptoDecrypt(QByteArray::fromStdString(fake.notebook(kToken, mineServer)->ciphertext),
                                             dekOf(mineServer))),
              fileBytes(paths["mine"]));

    // The other device's copy of "cloud" opens now; a service that no longer lists it fails first.
    const std::string cloudServer = pref("cloud", "server_id").toStdString();
    const QString theirs = books->make("cloud-theirs", 3);
    fake.replaceBody(kToken, cloudServer,
                     waitTask(native::cryptoEncrypt(dekOf(cloudServer), fileBytes(theirs))).toStdString());
    fake.script("GET", "/api/v1/sync/notebooks", 200, R"({"notebooks":[]})");
    waitTask(engine->resolveConflict(QStringLiteral("cloud"), ConflictChoice::useCloud));
    EXPECT_EQ(engine->statusFor(QStringLiteral("cloud")), SyncStatus::conflict);
    EXPECT_TRUE(imports.empty());

    waitTask(engine->resolveConflict(QStringLiteral("cloud"), ConflictChoice::useCloud));
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(books->strokesIn(imports[0].bytes), 3);
    EXPECT_EQ(prefs->getString(SyncEngine::serverKey(QString::fromStdString(cloudServer))),
              QStringLiteral("imported1"));
    EXPECT_EQ(engine->statusFor(QStringLiteral("imported1")), SyncStatus::synced);
    // The old copy stays, as this device's own: never uploaded over the service's copy again.
    EXPECT_TRUE(QFile::exists(paths["cloud"]));
    EXPECT_EQ(engine->statusFor(QStringLiteral("cloud")), SyncStatus::localOnly);
    EXPECT_TRUE(pref("cloud", "server_id").isEmpty());
    EXPECT_TRUE(engine->conflictedIds().isEmpty());
}

TEST_F(SyncCatchUpTest, DataKeysMoveToANewMasterKeyAllTogetherOrNotAtAll) {
    enable();
    add("up1");
    add("up2");
    add("never");
    upload("up1");
    upload("up2");
    fake.script("POST", "/api/v1/sync/notebooks", 500);
    upload("never"); // its data key was made, its upload failed
    ASSERT_FALSE(pref("never", "wrapped_dek").isEmpty());
    const QByteArray fresh(32, '\x5e');

    // One data key that does not open: nothing is rewritten, and the caller keeps the old key.
    const QString goodWrap = pref("up1", "wrapped_dek");
    const QString up2Wrap = pref("up2", "wrapped_dek");
    prefs->setString(SyncEngine::key(QStringLiteral("up2"), "wrapped_dek"),
                     QString::fromLatin1(QByteArray(72, 'z').toBase64()));
    EXPECT_FALSE(waitTask(engine->rewrapDeksForNewMasterKey(fresh)));
    EXPECT_EQ(pref("up1", "wrapped_dek"), goodWrap);
    EXPECT_EQ(engine->statusFor(QStringLiteral("up2")), SyncStatus::failed);
    EXPECT_TRUE(syncIdsWithSuffix(prefs->keys(), QStringLiteral("dek_republish")).isEmpty());

    // All open: every one moves, and those on the service are marked to be sent again.
    prefs->setString(SyncEngine::key(QStringLiteral("up2"), "wrapped_dek"), up2Wrap);
    const QByteArray dek1 = dekOf(pref("up1", "server_id").toStdString());
    EXPECT_TRUE(waitTask(engine->rewrapDeksForNewMasterKey(fresh)));
    EXPECT_EQ(waitTask(native::cryptoDecrypt(QByteArray::fromBase64(pref("up1", "wrapped_dek").toLatin1()), fresh)),
              dek1);
    EXPECT_EQ(syncIdsWithSuffix(prefs->keys(), QStringLiteral("dek_republish")), (QStringList{"up1", "up2"}));

    waitTask(keys.adopt(fresh));
    waitTask(engine->catchUp());
    EXPECT_TRUE(syncIdsWithSuffix(prefs->keys(), QStringLiteral("dek_republish")).isEmpty());
    const auto row = fake.notebook(kToken, pref("up1", "server_id").toStdString());
    EXPECT_EQ(waitTask(native::cryptoDecrypt(QByteArray::fromStdString(row->wrappedDek), fresh)), dek1);
    EXPECT_EQ(pref("up1", "etag").toStdString(), row->etag);
    EXPECT_EQ(engine->statusFor(QStringLiteral("never")), SyncStatus::synced); // pushed by the catch-up

    // A keyless device has no data keys to keep.
    test::FakeSecureStorage emptyStore;
    KeyManager keyless(emptyStore);
    SyncEngine bare(hooks(), *client, keyless, *prefs);
    const int before = notifications;
    EXPECT_TRUE(waitTask(bare.rewrapDeksForNewMasterKey(fresh)));
    EXPECT_EQ(notifications, before);
}

} // namespace
} // namespace quirn
