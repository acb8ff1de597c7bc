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

#include <QtCore/QDir>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::waitTask;

TEST(AppStateSync, BuiltAndKeptOffNothingReachesTheService) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::TempDir temp;
    test::FakeSyncService fake;
    test::FakeSecureStorage secure;
    QDir().mkpath(temp.file("data"));
    PreferenceStore prefs(temp.file("prefs.json"), QStringLiteral("quirn_test."));
    AppState state(secure);
    state.setPreferenceSource([&] { return &prefs; });
    state.cadra().baseUrl = QString::fromStdString(fake.endpoint());
    state.setCadraToken(QStringLiteral("token-a"));
    waitTask(state.init(temp.file("data")));
    waitTask(state.library().openLibrary(temp.file("data")));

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
    native::storageClose();
}

} // namespace
} // namespace quirn
