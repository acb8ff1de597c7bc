// AppState: defaults, the saving indicator on the fake clock, the settings with their stored
// values, and the session across sign-out and a restart against the real native core.
#include "bridge/api/auth_api.h"
#include "library/real_core.h"
#include "log/log.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_settings.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::waitTask;

// Neither init nor a preference source is used here, so these values come from construction alone.
// prefs() is null in that state, and code that runs before the source is set has to allow for it.
TEST(AppState, StartsWithItsDefaultsAndNeutralSyncViews) {
    test::FakeSecureStorage secure;
    AppState state(secure);
    EXPECT_TRUE(state.isGuest());
    EXPECT_EQ(state.displayName(), "Guest");
    EXPECT_EQ(state.prefs(), nullptr);
    EXPECT_FALSE(state.saving());
    EXPECT_EQ(state.pageCount, 1);
    EXPECT_EQ(state.currentPage, 0);
    EXPECT_EQ(state.syncPendingCount(), 0);
    EXPECT_EQ(state.overallSyncStatus(), SyncStatus::localOnly);
    EXPECT_EQ(state.syncStatusFor(QStringLiteral("x")), SyncStatus::localOnly);
    EXPECT_FALSE(state.canApprovePairing());
    EXPECT_FALSE(state.authoringServerRunning());
    const auto& s = state.settings();
    EXPECT_EQ(s.brioLanguage, "en");
    EXPECT_EQ(s.replyMode, BrioReplyMode::subtitle);
    EXPECT_TRUE(s.rememberLastPage);
    EXPECT_FALSE(s.touchDrawDefault);
    EXPECT_EQ(s.themeMode, ThemeMode::system);
    EXPECT_EQ(s.accent, ThemeAccent::marigold);
    EXPECT_TRUE(state.library().notebooks.isEmpty());
    EXPECT_FALSE(state.library().currentNotebook);
}

TEST(AppState, TenSavingMarksAHundredMillisecondsApartNotifyTwice) {
    // The fake clock is installed before the state is built and outlives it, so the saving timer
    // runs on fake time and the test waits for nothing.
    test::ScopedFakeClock fake;
    test::FakeSecureStorage secure;
    AppState state(secure);
    QSignalSpy notified(&state, &AppState::changed);
    // The marks fall at 0, 100, up to 900 ms. The first turns the indicator on and notifies; the
    // other nine push its end back without a notification. The loop leaves the clock at 1000 ms.
    for (int i = 0; i < 10; ++i) {
        state.markSaving();
        EXPECT_TRUE(state.saving());
        fake.clock.advance(100);
    }
    EXPECT_EQ(notified.count(), 1);
    fake.clock.advance(499); // 599 ms after the last mark
    EXPECT_TRUE(state.saving());
    // The indicator ends 600 ms after the last mark: 900 + 600 = 1500 ms. Switching off is the
    // second notification.
    fake.clock.advance(1);
    EXPECT_FALSE(state.saving());
    EXPECT_EQ(notified.count(), 2);
    // The earlier marks leave no timers behind that would notify later.
    fake.clock.advance(5000);
    EXPECT_EQ(notified.count(), 2);
}

TEST(AppStateSettings, LoadsClampedValuesAndItsSettersStoreAndNotify) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::TempDir temp;
    PreferenceStore prefs(temp.file("p.json"), QStringLiteral("quirn_test."));
    // Out-of-range numbers go to the nearest end of the enum and not to the default: 5 becomes off
    // although the default is subtitle, and accent 7 becomes sky although the default is marigold.
    // Theme -3 becomes the lowest value, system.
    prefs.setInt(QStringLiteral("pref_reply_mode"), 5);
    prefs.setInt(QStringLiteral("pref_accent"), 7);
    prefs.setInt(QStringLiteral("pref_theme_mode"), -3);
    prefs.setBool(QStringLiteral("pref_remember_page"), false);
    prefs.setString(QStringLiteral("pref_brio_lang"), QStringLiteral("ta"));
    prefs.setString(QStringLiteral("profile_name"), QStringLiteral("Asha"));
    prefs.setInt(QStringLiteral("profile_age"), 14);

    test::FakeSecureStorage secure;
    AppState state(secure);
    state.setPreferenceSource([&] { return &prefs; });
    waitTask(state.init(temp.file("data")));
    auto& s = state.settings();
    EXPECT_EQ(s.replyMode, BrioReplyMode::off);
    EXPECT_EQ(s.accent, ThemeAccent::sky);
    EXPECT_EQ(s.themeMode, ThemeMode::system);
    EXPECT_FALSE(s.rememberLastPage);
    EXPECT_EQ(s.brioLanguage, "ta");
    EXPECT_EQ(state.displayName(), "Asha");
    // The age was stored above, so its absence shows that loading the settings deletes the key.
    EXPECT_FALSE(prefs.contains(QStringLiteral("profile_age")));

    int hidden = 0;
    std::vector<QString> sent;
    bool connected = false;
    // These hooks are how the settings reach the subtitle and the tutor link. They capture locals
    // by reference, so a later change to connected takes effect at the next setter call.
    s.hideSubtitle = [&] { ++hidden; };
    s.tutorConnected = [&] { return connected; };
    s.sendTutorControl = [&](const QString& json) { sent.push_back(json); };
    QSignalSpy notified(&state, &AppState::changed);

    // Off is the last mode, so the cycle wraps round to text, which is stored as 0. Entering text
    // mode hides the subtitle; entering subtitle mode below does not, so the count stays at 1.
    s.cycleReplyMode(); // off -> text
    EXPECT_EQ(s.replyMode, BrioReplyMode::text);
    EXPECT_EQ(prefs.getInt(QStringLiteral("pref_reply_mode")), 0);
    EXPECT_EQ(hidden, 1);
    s.setReplyMode(BrioReplyMode::subtitle);
    EXPECT_EQ(hidden, 1);
    s.setAccent(ThemeAccent::teal);
    s.setAccent(ThemeAccent::teal); // the same value still notifies
    EXPECT_EQ(prefs.getInt(QStringLiteral("pref_accent")), 1);
    s.setBrioLanguage(QStringLiteral("hi")); // disconnected: stored, nothing sent
    EXPECT_TRUE(sent.empty());
    connected = true;
    // With the tutor connected, the setter sends the new language as compact JSON. The earlier
    // change to "hi" was not queued, so this is the one message sent.
    s.setBrioLanguage(QStringLiteral("en"));
    EXPECT_EQ(sent, std::vector<QString>{R"({"type":"set_language","lang":"en"})"});
    // The overlay switch notifies like the other setters but lives in memory alone: no key is
    // written for it.
    s.setPerfOverlay(true);
    EXPECT_FALSE(prefs.contains(QStringLiteral("pref_perf_overlay")));
    // One for the cycle, one for the reply mode, two for the accent, two for the language and one
    // for the overlay make seven.
    EXPECT_EQ(notified.count(), 7);

    // The name is trimmed before it is kept and stored, so "  Ravi  " becomes "Ravi" in both
    // places. The third argument is the one stored as the stage.
    waitTask(s.saveOnboardingProfile(QStringLiteral("JEE"), QStringLiteral("  Ravi  "), QStringLiteral("Class 11")));
    EXPECT_EQ(s.profileName, QString("Ravi"));
    EXPECT_EQ(prefs.getString(QStringLiteral("profile_name")), QString("Ravi"));
    EXPECT_EQ(prefs.getString(QStringLiteral("profile_stage")), QString("Class 11"));

    // Lesson ink: a list of numbers is no lesson ink.
    prefs.setString(QStringLiteral("lesson_ann_12"), QStringLiteral("[1,2,3]"));
    // Lesson 12 holds valid JSON of the wrong shape and lesson 13 has no key; both give an empty
    // result, not an exception.
    EXPECT_TRUE(s.loadLessonInk(12).empty());
    EXPECT_TRUE(s.loadLessonInk(13).empty());
}

// No preference source or native core is needed: adoption works on the settings in memory, with
// the account lookup replaced by lambdas.
TEST(AppStateSettings, AdoptsOnlyACompleteAccountProfile) {
    test::TempDir temp;
    test::FakeSecureStorage secure;
    AppState state(secure);
    auto& s = state.settings();
    ScopedLogCapture log;
    s.setAccountLookup({}); // without a lookup (the learning-service state wires its own in)
    EXPECT_FALSE(waitTask(s.adoptRemoteProfile()));

    s.profileName = QStringLiteral("Kept");
    s.setAccountLookup([](std::chrono::milliseconds) -> QCoro::Task<AccountProfile> {
        // The empty stage makes this profile incomplete, so nothing is adopted and the caller
        // still has to ask.
        co_return AccountProfile{QStringLiteral("Ada"), QStringLiteral("NEET"), QString()};
    });
    EXPECT_FALSE(waitTask(s.adoptRemoteProfile()));
    // What the account does hold is kept for onboarding to start from.
    EXPECT_EQ(s.accountPrefill.name, QStringLiteral("Ada"));
    EXPECT_EQ(s.accountPrefill.goal, QStringLiteral("NEET"));
    s.setAccountLookup([](std::chrono::milliseconds) -> QCoro::Task<AccountProfile> {
        throw std::runtime_error("timed out");
        // Unreachable, but the co_return makes the lambda a coroutine. Its exception then arrives
        // when the task is awaited, as a failing lookup's would, and adoption turns it into false.
        co_return AccountProfile{};
    });
    EXPECT_FALSE(waitTask(s.adoptRemoteProfile()));
    s.setAccountLookup([](std::chrono::milliseconds timeout) -> QCoro::Task<AccountProfile> {
        // Adoption passes its own limit of four seconds to the lookup.
        EXPECT_EQ(timeout, std::chrono::seconds(4));
        co_return AccountProfile{std::nullopt, QStringLiteral("NEET"), QStringLiteral("Class 12")};
    });
    EXPECT_TRUE(waitTask(s.adoptRemoteProfile()));
    // A name is not required for a complete profile: goal and stage are enough, and a missing name
    // leaves the local one in place.
    EXPECT_EQ(s.profileName, QString("Kept"));
    EXPECT_EQ(s.profileGoal, QString("NEET"));

    std::vector<std::string> messages;
    for (const auto& r : log.records()) messages.push_back(r.msg.toStdString());
    // Four calls give three messages, because the call without a lookup logs nothing.
    EXPECT_EQ(messages,
              (std::vector<std::string>{"the account has no profile yet — asking", "could not read the account profile",
                                        "adopted the account profile — skipping the questions"}));
}

// Three AppStates in turn act as three runs of the program. They share one preferences file, one
// secure storage and one data folder, so whatever a later run sees must have been stored by an
// earlier one.
TEST(AppState, SignOutThenARestartStartsAsAGuestWithoutTheServiceToken) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::TempDir temp;
    PreferenceStore prefs(temp.file("p.json"), QStringLiteral("quirn_test."));
    test::FakeSecureStorage secure;
    {
        AppState first(secure);
        first.setPreferenceSource([&] { return &prefs; });
        waitTask(first.init(temp.file("data")));
        // Both tokens go straight to the native store, after init and past the AppState, so the
        // second run has to load them itself.
        native::authSaveToken(QStringLiteral("not-a-jwt"));
        native::authSaveCadraToken(QStringLiteral("service-token"));
    }
    {
        // A stored session token that does not decode: a guest, but the service token loads.
        AppState second(secure);
        second.setPreferenceSource([&] { return &prefs; });
        waitTask(second.init(temp.file("data")));
        EXPECT_TRUE(second.isGuest());
        EXPECT_EQ(second.cadraToken(), QString("service-token"));
        QSignalSpy notified(&second, &AppState::changed);
        // Signing out drops the tokens from memory and from the store with a single notification.
        // The third run checks the stored side, which this state could not show.
        second.signOut();
        EXPECT_EQ(notified.count(), 1);
        EXPECT_FALSE(second.cadraToken());
    }
    AppState third(secure);
    third.setPreferenceSource([&] { return &prefs; });
    waitTask(third.init(temp.file("data")));
    EXPECT_TRUE(third.isGuest());
    EXPECT_FALSE(third.cadraToken());
    EXPECT_FALSE(native::authLoadToken());
    // The device keys were made once and kept in the credential store.
    EXPECT_TRUE(third.deviceKeys().loaded());
    EXPECT_TRUE(secure.entries.contains(QString::fromLatin1(kDeviceSecretEntry)));
}

} // namespace
} // namespace quirn
