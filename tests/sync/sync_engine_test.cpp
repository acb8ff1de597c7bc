// The sync engine on the fake clock, against the loopback fake of the sync service, with the real
// native core doing the crypto and the merge of real notebook files.
#include "sync_engine_fixture.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

using namespace synctest;

TEST(SyncHelpers, AggregateMetadataAndKeyReading) {
    using S = SyncStatus;
    // Read as a ranking, the most pressing status wins: conflict beats failed and tooLarge,
    // tooLarge beats dirty, and syncing beats dirty. No notebooks at all gives localOnly.
    const std::pair<std::vector<S>, S> aggregates[] = {
        {{}, S::localOnly},
        {{S::synced}, S::synced},
        {{S::synced, S::dirty, S::tooLarge}, S::tooLarge},
        {{S::failed, S::conflict, S::tooLarge}, S::conflict},
        {{S::dirty, S::syncing}, S::syncing},
        {{S::localOnly, S::localOnly}, S::localOnly},
    };
    for (const auto& [in, out] : aggregates) EXPECT_EQ(aggregateSyncStatus(in), out);

    // No value means nothing was sent yet, so even an empty object has to go up.
    EXPECT_TRUE(metadataNeedsPatch(std::nullopt, QStringLiteral("{}")));
    EXPECT_FALSE(metadataNeedsPatch(QStringLiteral("{\"a\":1}"), QStringLiteral("{\"a\":1}")));

    // An id is what stands between "sync:" and the suffix, and may hold a colon itself, as "nb:3"
    // does. Empty ids, other prefixes and keys that start with "sync:server:" are passed over, the
    // last even when the suffix fits.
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
    // The colour is written unsigned: 0xFF6C8EF5 is 4285304565, where a signed 32-bit value would
    // come out negative. Key order and spacing must stay steady, because metadata is compared as
    // text to decide whether to send it.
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
    // Marks fall at 0, 2000 and 4000 ms and the loop ends at 6000. The 3000 more reach 9000, five
    // seconds after the last mark; a timer that was not restarted would have come due at 5000.
    for (int i = 0; i < 3; ++i) {
        engine->markDirty(QStringLiteral("nb1"));
        EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::dirty);
        clock.clock.advance(2000);
    }
    EXPECT_EQ(count("POST"), 0u);
    clock.clock.advance(3000);
    // The fake clock only starts the upload; its network traffic runs on the real event loop.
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
    // A PUT and not a second POST, because the server id is now kept. The body goes up even though
    // the file did not change.
    EXPECT_EQ(count("PUT"), 1u);
    EXPECT_EQ(count("PATCH"), 0u);
    metas["nb1"].name = QStringLiteral("Renamed");
    upload("nb1");
    EXPECT_EQ(count("PUT"), 2u);
    EXPECT_EQ(count("PATCH"), 1u);
    EXPECT_EQ(fake.received().back().method, "PATCH");
    // The kept etag has to be the one after the PATCH, the last write, or the next put could be
    // refused as stale.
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
    // On a create, 409 is treated like 413: both end in tooLarge, while 500 ends in failed.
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
        // A new id for each row: the statuses stay apart, and they remain for the two checks after
        // the loop.
        const QString id = add(QStringLiteral("f%1").arg(++n));
        k.arrange(*this, id);
        upload(id);
        EXPECT_EQ(engine->statusFor(id), k.expected);
        fake.options().maxNotebookBytes = 8 << 20;
    }
    EXPECT_EQ(engine->aggregateStatus(), SyncStatus::tooLarge);
    // Two rows ended in failed and three in tooLarge; the failed ones count as pending, tooLarge
    // and localOnly do not.
    EXPECT_EQ(engine->pendingCount(), 2);
}

TEST_F(SyncEngineTest, WithoutAMasterKeyEveryUploadFails) {
    test::FakeSecureStorage emptyStore;
    KeyManager keyless(emptyStore);
    // Shares the fixture's hooks, client and preferences, so the empty key manager is the one
    // difference. The failure comes before any request.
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
    // Marks the notebook as open, which is why the merge below must reload the document once.
    openId = QStringLiteral("nb1");
    upload("nb1");
    ASSERT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::synced);

    // Another device adds a stroke and stores its version: this device's etag is now stale.
    const QString theirs = temp.file("library/theirs.quirn");
    // Copied after the upload, so both files share the same two strokes and the merge can
    // recognise them. With one stroke added on each side the result is 2 + 1 + 1 = 4, not 6.
    QFile::copy(paths["nb1"], theirs);
    books->open(theirs);
    books->addStroke(300);
    waitTask(native::storageCheckpoint());
    const std::string serverId = pref("nb1", "server_id").toStdString();
    const QByteArray dek = waitTask(
        native::cryptoDecrypt(QByteArray::fromStdString(fake.notebooks(kToken)[0].wrappedDek), keys.masterKey()));
    // Encrypted under the notebook's own DEK, as another device would do it, so the engine can
    // open it.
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
    // A copy that cannot be opened must not cost the local file anything: nothing was written over
    // it.
    EXPECT_TRUE(written.empty());

    // An upload that is not forced leaves it alone; with force (the keep-mine choice drops the etag
    // first) it goes up over the service's copy.
    const size_t requests = fake.received().size();
    upload("nb1");
    // Not even a fetch is sent while the conflict stands.
    EXPECT_EQ(fake.received().size(), requests);
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::conflict);
    const size_t puts = count("PUT");
    // Force and the missing etag work together: force gets past the conflict status, and without
    // an etag the put names no version that could be refused.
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
    // Started but not awaited. The task runs up to its first suspension, and turning the event
    // loop once leaves the upload in flight.
    auto uploading = engine->syncNow(QStringLiteral("nb1"));
    QCoreApplication::processEvents();
    ASSERT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::syncing);
    engine->markDirty(QStringLiteral("nb1")); // a stroke while the bytes are on their way
    waitTask(std::move(uploading));
    // The bytes on their way were read before the change, so their success must not turn the
    // status to synced.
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
    // Has to come back to nb1: the stroke added from onRead goes to the open document, which was
    // the other device's copy.
    books->open(paths["nb1"]);

    // Reads: 1 the upload, 2 the merge's first look; before the third (the look after merging) the
    // student writes a stroke.
    onRead = [this](int read) {
        // `reads` also counts the first upload, so the target is relative: with readsBefore at 1
        // it is read 4. Just that one read adds a stroke; adding at each one would change the file
        // under every merge.
        if (read == reads && read == 3 + readsBefore) {
            books->addStroke(500);
            waitTask(native::storageCheckpoint());
        }
    };
    readsBefore = reads;
    upload("nb1");
    EXPECT_EQ(engine->statusFor(QStringLiteral("nb1")), SyncStatus::synced);
    // Writing back the result merged from the earlier look would lose the late stroke and leave 3.
    EXPECT_EQ(books->strokesIn(written[QStringLiteral("nb1")]), 4); // 2 shared, theirs, the late one
}

} // namespace
} // namespace quirn
