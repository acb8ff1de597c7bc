// Sync inside the application state: init builds the client and the engine and keeps the engine
// off, so writing, renaming and signing out send nothing and every notebook reads localOnly.
#include "bridge/api/storage_api.h"
#include "ink/native_ink_store.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_library.h"
#include "state/app_state_strokes.h"
#include "state/app_state_sync.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_sync_service/fake_sync_service.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "sync/sync_client.h"
#include "sync/sync_engine.h"
#include "sync/sync_engine_test_access.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::waitTask;

// The application state over a data folder, preferences and credential store of its own, its
// learning-service address the fake sync service's.
class AppStateSync : public testing::Test {
public:
    void SetUp() override {
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        QDir().mkpath(temp.file("data"));
        state.setPreferenceSource([this] { return &prefs; });
        state.cadra().baseUrl = QString::fromStdString(fake.endpoint());
        waitTask(state.init(temp.file("data")));
        waitTask(state.library().openLibrary(temp.file("data")));
        state.setCadraToken(QStringLiteral("token-a"));
    }
    void TearDown() override { native::storageClose(); }

    test::TempDir temp;
    test::FakeSyncService fake;
    test::FakeSecureStorage secure;
    PreferenceStore prefs{temp.file("prefs.json"), QStringLiteral("quirn_test.")};
    AppState state{secure};
};

TEST_F(AppStateSync, BuiltAndKeptOffNothingReachesTheService) {
    ASSERT_NE(state.sync().engine(), nullptr);
    ASSERT_NE(state.sync().client(), nullptr);
    EXPECT_EQ(state.sync().client()->baseUrl(), QString::fromStdString(fake.endpoint()));
    EXPECT_FALSE(state.sync().engine()->enabled());

    {
        test::ScopedFakeClock clock;
        const QString id = state.library().currentNotebook->id;
        std::vector<SP> points;
        for (int i = 0; i < 8; ++i) points.push_back(SP{20.0 + 6 * i, 60.0, 1.0});
        state.strokes().addCommittedStroke(
            0, CommittedStroke::make(std::move(points), kDefaultInkColor, BrushTool::pen, 1.0));
        waitTask(state.strokes().settle());
        state.markDocumentChanged();
        waitTask(state.library().renameNotebook(id, QStringLiteral("Algebra")));
        state.signOut();
        clock.clock.advance(60'000);

        EXPECT_TRUE(fake.received().empty());
        EXPECT_EQ(state.syncStatusFor(id), SyncStatus::localOnly);
        EXPECT_EQ(state.overallSyncStatus(), SyncStatus::localOnly);
        EXPECT_EQ(state.syncPendingCount(), 0);
    }

    // Registering for pairing keeps this device's id for the client's header.
    state.sync().onDeviceRegistered(QStringLiteral("dev-7"));
    EXPECT_EQ(state.sync().deviceId(), QStringLiteral("dev-7"));
    EXPECT_EQ(prefs.getString(QStringLiteral("sync:this_device_id")), QStringLiteral("dev-7"));
}

// The master key and the sync bookkeeping belong to the account that held them: another account
// signed in on the same device is keyless, cannot upload with them, and pairing cannot overwrite
// the key; the account they belong to finds them again.
TEST_F(AppStateSync, TheKeyBelongsToOneAccountAndAnotherStartsKeyless) {
    const auto user = [](const char* uid) {
        return native::UserInfoDto{QString::fromLatin1(uid), "Student", "google"};
    };

    state.setUser(user("uid-asha"));
    const QByteArray key(32, '\x51');
    waitTask(state.keyManager().adopt(key));
    state.sync().bindAccount(); // as pairing does once the key is adopted
    EXPECT_EQ(prefs.getString(QStringLiteral("sync:account")), QStringLiteral("uid-asha"));
    ASSERT_TRUE(state.canApprovePairing());

    state.setUser(user("uid-ben"));
    EXPECT_FALSE(state.canApprovePairing());
    EXPECT_THROW(state.keyManager().masterKey(), std::logic_error);
    EXPECT_THROW(waitTask(state.keyManager().adopt(QByteArray(32, '\x62'))), std::logic_error);
    EXPECT_EQ(secure.entries.value(kMasterKeyEntry), key.toBase64()) << "the other account's key was replaced";
    SyncEngineTestAccess::enable(*state.sync().engine());
    const QString id = state.library().currentNotebook->id;
    waitTask(state.sync().engine()->syncNow(id));
    EXPECT_EQ(state.syncStatusFor(id), SyncStatus::failed);
    EXPECT_TRUE(fake.received().empty()) << "uploaded with another account's key";

    state.signOut();
    EXPECT_FALSE(state.canApprovePairing());
    state.setUser(user("uid-asha"));
    ASSERT_TRUE(state.canApprovePairing());
    EXPECT_EQ(state.keyManager().masterKey(), key);
}

} // namespace
} // namespace quirn
