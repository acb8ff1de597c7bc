// The start-up decisions: whether onboarding is still needed, which first screen shows, the library
// step with a missing chosen folder and with a library that cannot open, and the error page.
#include "app/startup.h"
#include "app/startup_error_page.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_settings.h"
#include "bridge/api/storage_api.h"
#include "library/real_core.h"
#include "log/log.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::waitTask;

// Each row is one call of resolveOnboarding with its two callbacks replaced by ones that note they
// were called, so the test sees both the answer and which steps were taken to reach it.
TEST(Startup, ResolveOnboardingAsksTheAccountOnlyForASignedInStudentWhoNeedsIt) {
    // The first three fields are the inputs, with adopted being what the account callback returns.
    // The other three are what is expected.
    struct Row {
        bool needs, guest, adopted;
        bool askedAccount, marked, answer;
    };
    // The third row is a guest who needs onboarding: the account is not asked, even though it
    // would have said yes. In the fourth the account has a profile, so onboarding is marked done
    // and the answer is false. In the fifth it has none, so nothing is marked and the answer stays
    // true.
    const Row rows[] = {
        {false, false, true, false, false, false}, {false, true, true, false, false, false},
        {true, true, true, false, false, true},    {true, false, true, true, true, false},
        {true, false, false, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "needs " << row.needs << " guest " << row.guest << " adopted "
                                        << row.adopted);
        bool asked = false, marked = false;
        // waitTask returns only when the coroutine has finished, so the flags captured by
        // reference are still alive whenever a callback runs.
        const bool answer = waitTask(resolveOnboarding(
            [&]() -> QCoro::Task<bool> {
                asked = true;
                co_return row.adopted;
            },
            row.needs, row.guest,
            [&]() -> QCoro::Task<void> {
                marked = true;
                co_return;
            }));
        EXPECT_EQ(asked, row.askedAccount);
        EXPECT_EQ(marked, row.marked);
        EXPECT_EQ(answer, row.answer);
    }
}

// The store and the state are pointers because they are made in SetUp, after the check that the
// native core is there.
class StartupWithCore : public testing::Test {
protected:
    void SetUp() override {
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        prefs = std::make_unique<PreferenceStore>(temp.file("p.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return prefs.get(); });
        QDir().mkpath(temp.file("data"));
        waitTask(state->init(temp.file("data")));
    }
    void TearDown() override {
        // TearDown also runs when SetUp skipped the test, and then there is no state and no
        // storage to close.
        if (state) native::storageClose();
    }
    // The state is destroyed first, then the preferences it reads and the secure storage it refers
    // to, and the temp folder last.
    test::TempDir temp;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
};

// The steps build on each other: with nothing stored the sign-in shows, "launched" leads on to
// onboarding, and "onboarded" leads on to home.
TEST_F(StartupWithCore, FirstScreensFollowLaunchedOnboardedAndTheSession) {
    EXPECT_EQ(waitTask(chooseFirstScreen(*state)).name(), "sign-in");
    prefs->setBool(QStringLiteral("launched"), true);
    const FirstScreen launched = waitTask(chooseFirstScreen(*state));
    EXPECT_EQ(launched.name(), "onboarding");
    EXPECT_FALSE(launched.showLogin);
    prefs->setBool(QStringLiteral("onboarded"), true);
    EXPECT_EQ(waitTask(chooseFirstScreen(*state)).name(), "home");

    // A signed-in student whose account already has a profile skips both, and "onboarded" is stored.
    prefs->remove(QStringLiteral("launched"));
    // With both flags gone, "home" can only come from the signed-in account. The lookup set below
    // answers at once with a full profile and ignores its time limit.
    prefs->remove(QStringLiteral("onboarded"));
    state->setUser(native::UserInfoDto{QStringLiteral("u1"), QStringLiteral("Ravi"), QStringLiteral("google")});
    state->settings().setAccountLookup([](std::chrono::milliseconds) -> QCoro::Task<AccountProfile> {
        co_return AccountProfile{QStringLiteral("Ravi"), QStringLiteral("JEE"), QStringLiteral("Class 12")};
    });
    EXPECT_EQ(waitTask(chooseFirstScreen(*state)).name(), "home");
    EXPECT_EQ(prefs->getBool(QStringLiteral("onboarded")), true);
}

TEST_F(StartupWithCore, AMissingChosenFolderOpensTheDataFolderLibrary) {
    // This folder is never created. A missing folder is no failure: the library opens in the data
    // folder and starts with a single notebook.
    prefs->setString(QStringLiteral("library.notebooksDir"), temp.file("gone"));
    const auto failure = waitTask(openLibraryAtStart(*state, temp.file("data")));
    EXPECT_FALSE(failure);
    EXPECT_EQ(state->library().libraryRoot(), temp.file("data"));
    ASSERT_EQ(state->library().notebooks.size(), 1);
    EXPECT_EQ(state->library().notebooks.first().name, "Scratchpad");
}

TEST_F(StartupWithCore, ALibraryThatCannotOpenNamesTheFolderItWasOpenedFrom) {
    // The chosen folder exists, but its "notebooks" is a file: the library cannot open there.
    QDir().mkpath(temp.file("chosen"));
    // A file and a folder cannot share a name, so the library cannot make or enter its "notebooks"
    // folder. The chosen folder itself exists, so the fallback of the test above does not apply.
    QFile blocker(temp.file("chosen/notebooks"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    prefs->setString(QStringLiteral("library.notebooksDir"), temp.file("chosen"));
    // The capture must be in place before the library is opened, or the record checked below would
    // be missed.
    ScopedLogCapture log;
    const auto failure = waitTask(openLibraryAtStart(*state, temp.file("data")));
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->error.isEmpty());
    // The folder named is the chosen one, not the data folder, since this is what the error page
    // shows the student.
    EXPECT_EQ(failure->folder, temp.file("chosen"));
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().back().msg, "library open failed");
    EXPECT_EQ(log.records().back().level, LogLevel::error);

    // The page is made without a parent, so the unique_ptr is its owner. It gets the error and the
    // folder just returned, as a real failed start would give them.
    std::unique_ptr<StartupErrorPage> page(StartupErrorPage::libraryUnavailable(failure->error, failure->folder));
    page->resize(900, 600);
    EXPECT_EQ(page->heading(), "quirn can't open your notebooks");
    EXPECT_EQ(page->fieldValue("Error"), failure->error);
    EXPECT_EQ(page->fieldValue("Notebooks are in"), temp.file("chosen"));
    // The values can be selected for copying.
    auto* folderBox = page->findChild<QLabel*>(QStringLiteral("Notebooks are in"));
    // The value's label is found by an object name equal to the field's caption, so renaming the
    // field breaks this lookup too.
    ASSERT_NE(folderBox, nullptr);
    EXPECT_TRUE(folderBox->textInteractionFlags() & Qt::TextSelectableByMouse);
    test::snapshotWidget(*page, QStringLiteral("startup_library_unavailable"));
}

} // namespace
} // namespace quirn
