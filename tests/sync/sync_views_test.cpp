// The two sync windows offscreen: "Devices & sync" with sync off (as the application keeps it) and
// on, and the pairing window in both modes against the loopback fake, with pictures of each mode.
#include "auth/device_keys.h"
#include "auth/key_manager.h"
#include "bridge/api/storage_api.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_cadra.h"
#include "state/app_state_library.h"
#include "state/app_state_sync.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_sync_service/fake_sync_service.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "sync/pairing_controller.h"
#include "sync/sync_client.h"
#include "sync/sync_engine.h"
#include "sync/views/pairing_overlay.h"
#include "sync/views/sync_overlay.h"
#include "sync_engine_test_access.h"
#include "theme/mock_palette.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::waitTask;

// The application state and both pairing devices sign in with this one token, so holder and joiner
// meet in the same account of the fake; the stored key wrap is looked up under it too.
constexpr char kViewsToken[] = "token-a";

// Runs the event loop in slices of at most 5 ms until the condition holds or the time is up. The
// condition is asked once more for the result, so it must bear being called repeatedly, and a
// timeout gives false instead of failing by itself. The limit is real time, not the fake clock's.
template <class F> bool until(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Runs the event loop for the whole time given, with no early end. It serves where there is no
// single text to wait for, or where the point is that nothing happened.
void pump(int ms = 150) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Matches a whole entry, not a part of one. Where a test knows just a piece of a text, it joins
// the entries and searches the result instead.
bool shows(const QStringList& texts, const QString& text) {
    return texts.contains(text);
}

// The visibility check leaves out buttons of steps that are hidden and the buttons of a window not
// yet shown. Null means that no such button is on screen now.
QPushButton* button(QWidget& w, const QString& text) {
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// Clicks the visible button with this text once it is there; false when it never came (on a busy
// machine a window can take a moment to draw its next step).
bool clickButton(QWidget& w, const QString& text) {
    if (!until([&] { return button(w, text) != nullptr; })) return false;
    // No events run between the wait and this second lookup, so the button is still there. The
    // click runs directly connected handlers before it returns; on a disabled button it does
    // nothing, yet the function still answers true.
    button(w, text)->click();
    return true;
}

TEST(SyncViewTexts, NamesFiguresSummariesAndTimes) {
    const QString me = QStringLiteral("quirn on Windows");
    EXPECT_EQ(syncDeviceName(me, QString(), false), QStringLiteral("this device"));
    EXPECT_EQ(syncDeviceName(QString(), me, true), QStringLiteral("another device"));
    // This call and the next differ only in the flag, so with equal labels it is the flag that
    // decides between "this device" and "another device".
    EXPECT_EQ(syncDeviceName(me, me, false), QStringLiteral("this device"));
    EXPECT_EQ(syncDeviceName(me, me, true), QStringLiteral("another device")); // both carry the same label
    EXPECT_EQ(syncDeviceName(QStringLiteral("Sam's tablet"), me, true), QStringLiteral("Sam's tablet"));

    // A megabyte here is 1'048'576 bytes: 9'437'184 / 1'048'576 = 9, shown as "9.0". Figures up to
    // 10 keep one decimal, while 90 and 100 have none.
    const std::pair<qint64, const char*> figures[] = {
        {9'437'184, "9.0"}, {10'485'760, "10.0"}, {94'371'840, "90"}, {104'857'600, "100"}, {0, "0.0"}};
    for (const auto& [bytes, text] : figures) EXPECT_EQ(syncMegabytes(bytes), QString::fromLatin1(text)) << bytes;

    // Being signed out outweighs the counts: with 3 and 3 passed in, the text still speaks of
    // signing in.
    EXPECT_EQ(syncSummary(false, 3, 3), QStringLiteral("Your notebooks stay on this device. Sign in to back them up."));
    EXPECT_TRUE(syncSummary(true, 1, 0).startsWith(QStringLiteral("Some of your notebooks")));
    EXPECT_TRUE(syncSummary(true, 0, 0).startsWith(QStringLiteral("Everything on this device is backed up.")));
    // One and two are both tried because noun and verb change with the number.
    EXPECT_EQ(syncSummary(true, 0, 1), QStringLiteral("1 notebook is waiting to upload."));
    EXPECT_EQ(syncSummary(true, 0, 2), QStringLiteral("2 notebooks are waiting to upload."));

    // The argument is in milliseconds: 75'000 is 75 seconds, or 1:15. Parts of a second are
    // dropped, so 9'400 gives 0:09, and a time already past stays at 0:00 instead of going
    // negative.
    EXPECT_EQ(pairingTimeLeft(75'000), QStringLiteral("1:15"));
    EXPECT_EQ(pairingTimeLeft(9'400), QStringLiteral("0:09"));
    EXPECT_EQ(pairingTimeLeft(-5), QStringLiteral("0:00"));
}

// An application state as start-up leaves it, on a fake sync service.
struct AppFixture {
    // The preference source and the service address are set before init runs, so start-up already
    // works with the test's own. The data folder is made first because init and openLibrary are
    // both pointed at it.
    AppFixture() {
        QDir().mkpath(temp.file("data"));
        state.setPreferenceSource([this] { return &prefs; });
        state.cadra().baseUrl = QString::fromStdString(fake.endpoint());
        waitTask(state.init(temp.file("data")));
        state.setCadraToken(QString::fromLatin1(kViewsToken)); // after init, which reads the stored one
        waitTask(state.library().openLibrary(temp.file("data")));
    }
    // A destructor's body runs before the members are destroyed, so the native store closes while
    // the state and the folder it lies in still exist.
    ~AppFixture() { native::storageClose(); }

    // The order of these members matters: the preferences take their path from the folder and the
    // state takes the secure store, so both must be built after what they use. Destruction runs
    // the other way round, with the folder last.
    test::TempDir temp;
    test::FakeSyncService fake;
    test::FakeSecureStorage secure;
    PreferenceStore prefs{temp.file("prefs.json"), QStringLiteral("quirn_test.")};
    AppState state{secure};
};

TEST(SyncOverlayView, SwitchedOffItSaysSoAndAsksTheServiceNothing) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    AppFixture f;
    int links = 0;
    SyncOverlay window(MockPalette::lightBase(), f.state, [&] { ++links; });
    window.resize(700, 640);
    window.show();
    pump();
    const QStringList texts = window.shownTexts();
    EXPECT_TRUE(shows(texts, QStringLiteral("Backup is off")));
    EXPECT_TRUE(shows(texts, QStringLiteral("Your notebooks stay on this device. Sign in to back them up.")));
    EXPECT_TRUE(shows(texts, QStringLiteral("No devices linked yet.")));
    EXPECT_TRUE(shows(texts, QStringLiteral("Set up")));
    EXPECT_FALSE(texts.join('\n').contains(QStringLiteral("Which version")));
    // Covers start-up and opening the library as well as drawing the window, since the fake has
    // been listening since before init.
    EXPECT_TRUE(f.fake.received().empty());
    test::snapshotWidget(window, QStringLiteral("sync_overlay_off"));

    ASSERT_TRUE(clickButton(window, QStringLiteral("Set up")));
    // Read straight after the click, without a wait: the button calls the window's callback
    // directly.
    EXPECT_EQ(links, 1);
    // With a master key present the button offers "Link a device" in place of "Set up". Sync is
    // still off, so the fake must remain without a request after the redraw too.
    waitTask(f.state.keyManager().adopt(QByteArray(32, '\x31')));
    f.state.notifyListeners();
    pump(50);
    EXPECT_TRUE(shows(window.shownTexts(), QStringLiteral("Link a device")));
    EXPECT_TRUE(f.fake.received().empty());
}

TEST(SyncOverlayView, SwitchedOnItShowsTheDecisionsConflictsAndDevices) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    AppFixture f;
    SyncEngine& engine = *f.state.sync().engine();
    SyncEngineTestAccess::enable(engine);
    waitTask(f.state.keyManager().adopt(QByteArray(32, '\x31')));
    SyncClient& client = *f.state.sync().client();
    // Two devices are registered and the second is revoked, which leaves one live. The sentence
    // "Only this device can read your backup" and the "Removed" mark checked below both rest on
    // this.
    waitTask(client.registerDevice(QStringLiteral("quirn on Windows"), QByteArray(32, '\x01')));
    const QString old = waitTask(client.registerDevice(QStringLiteral("Old laptop"), QByteArray(32, '\x02')));
    waitTask(client.revokeDevice(old));

    const QString nb = f.state.library().currentNotebook->id;
    SyncEngineTestAccess::setStatus(engine, nb, SyncStatus::conflict);
    SyncEngineTestAccess::setCounts(engine, 2, 1);
    // Both sides carry the same label on purpose, so the window cannot tell them apart by name and
    // has to write "this device" and "another device".
    native::PendingDecisionDto erasures{};
    erasures.pageId = QStringLiteral("p1");
    erasures.firstDevice = QStringLiteral("quirn on Windows");
    erasures.secondDevice = QStringLiteral("quirn on Windows");
    erasures.kind = native::PendingDecisionKind::erasuresDisagree;
    native::PendingDecisionDto deleted = erasures;
    deleted.pageId = QStringLiteral("p2");
    // An empty label stands for the side without a known name. It should read as "another device",
    // while the first label, copied from the decision above, reads as "this device".
    deleted.secondDevice = QString();
    deleted.kind = native::PendingDecisionKind::pageDeleted;
    f.state.library().pendingPageDecisions = {erasures, deleted};

    SyncOverlay window(MockPalette::lightBase(), f.state, [] {});
    window.resize(700, 1500);
    window.show();
    // The revoked device's name can come only from the service, so seeing it proves that the
    // window's own listing has been answered.
    ASSERT_TRUE(until([&] { return shows(window.shownTexts(), QStringLiteral("Old laptop")); }));
    // The catch-up the window started may replace the decisions; put them back for the picture.
    until([&] { return SyncEngineTestAccess::idle(engine); });
    pump(300);
    f.state.library().pendingPageDecisions = {erasures, deleted};
    SyncEngineTestAccess::setStatus(engine, nb, SyncStatus::conflict);
    SyncEngineTestAccess::setCounts(engine, 2, 1);
    // The last reply's quota headers are the ones the window reads.
    f.fake.script("GET", "/api/v1/sync/devices", 200, R"({"devices":[]})", 0, 1,
                  {{"X-Sync-Quota-Used", "9437184"}, {"X-Sync-Quota-Limit", "10485760"}});
    // The test makes this call itself, so the scripted empty list goes to it and not to the
    // window, which still shows the two devices it loaded earlier. What the window takes from the
    // reply is the quota: 9'437'184 of 10'485'760 bytes, or 9.0 of 10.0 MB.
    waitTask(client.listDevices());
    f.state.notifyListeners();
    pump(50);

    const QStringList texts = window.shownTexts();
    const QString all = texts.join('\n');
    EXPECT_TRUE(shows(texts, QStringLiteral("Backing up your notebooks")));
    EXPECT_TRUE(shows(texts, QStringLiteral("Only this device can read your backup"))) << "one live device of two";
    EXPECT_TRUE(shows(texts, QStringLiteral("Keep this device\u2019s")));
    EXPECT_TRUE(shows(texts, QStringLiteral("Keep another device\u2019s"))) << "equal labels told apart";
    EXPECT_TRUE(all.contains(QStringLiteral("You deleted it on this device, and then wrote on it on another device.")));
    EXPECT_TRUE(shows(texts, f.state.library().notebookNameFor(nb)));
    EXPECT_TRUE(shows(texts, QStringLiteral("Use the other device\u2019s")));
    // The 2 here and the 1 in the next check are the wrong-key and import-failure counts set
    // above; they also cover the plural and the singular wording.
    EXPECT_TRUE(shows(texts, QStringLiteral("2 notebooks were written on your other devices")));
    EXPECT_TRUE(shows(texts, QStringLiteral("1 notebook couldn't be saved on this device")));
    EXPECT_TRUE(all.contains(QStringLiteral("Your backup is nearly full \u2014 9.0 of 10.0 MB.")));
    EXPECT_TRUE(shows(texts, QStringLiteral("Removed")));
    EXPECT_TRUE(shows(texts, QStringLiteral("Link a device")));
    test::snapshotWidget(window, QStringLiteral("sync_overlay_on"));

    // Removing: "Cancel" sends nothing; a listing that fails shows the service's message.
    const size_t before = f.fake.received().size();
    window.revoke(RemoteDevice{QStringLiteral("dev-1"), QStringLiteral("quirn on Windows"), {}, {}}, false);
    pump(50);
    // Compared with an earlier count, not with zero, because registering and listing have already
    // reached the fake.
    EXPECT_EQ(f.fake.received().size(), before);
    f.fake.script("GET", "/api/v1/sync/devices", 503, R"({"code":"down","message":"The service is resting."})");
    window.load();
    ASSERT_TRUE(until([&] { return shows(window.shownTexts(), QStringLiteral("The service is resting.")); }));
    // Lets the engine's work and the remaining events run out before the window and the fixture
    // are destroyed.
    until([&] { return SyncEngineTestAccess::idle(engine); });
    pump(200);
}

// One device for the pairing window: its stores, keys, client and controller.
struct PairedDevice {
    // The client asks for the device id through a getter at the time it needs it, so it sees the
    // id that registration stores later. The lambdas hold this object's address, so it must stay
    // where it was built.
    explicit PairedDevice(test::FakeSyncService& fake)
        : client(QString::fromStdString(fake.endpoint()),
                 SyncClient::Getters{[] { return QString::fromLatin1(kViewsToken); }, [this] { return id; }}),
          pairing(client, deviceKeys, keys, callbacks()) {}
    PairingController::Callbacks callbacks() {
        PairingController::Callbacks c;
        c.onDeviceRegistered = [this](const QString& registered) { id = registered; };
        return c;
    }
    test::FakeSecureStorage secure;
    KeyManager keys{secure};
    DeviceKeys deviceKeys{secure};
    // Empty until the controller reports the registration. Tests that dereference it must first
    // have brought the pairing that far.
    std::optional<QString> id;
    SyncClient client;
    PairingController pairing;
};

class PairingOverlayTest : public testing::Test {
public:
    void SetUp() override {
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        // The service's time is set level with the fake clock, so that an expiry the service hands
        // out and the time left in the window agree.
        fake.setNowMs(clock.clock.wallMs());
        // The holder alone gets a master key; the joiner has to begin without one for the tests to
        // see it arrive.
        waitTask(holder.keys.adopt(QByteArray(32, '\x4d')));
    }
    test::ScopedFakeClock clock;
    test::FakeSyncService fake;
    PairedDevice holder{fake};
    PairedDevice joiner{fake};
};

TEST_F(PairingOverlayTest, JoinModeShowsTheCodeCountsDownAndTakesTheKeyOnlyOnConfirmation) {
    int closed = 0;
    auto window = std::make_unique<PairingOverlay>(MockPalette::lightBase(), joiner.pairing, false,
                                                   QStringLiteral("quirn on Windows"), [&] { ++closed; });
    window->resize(560, 640);
    window->show();
    ASSERT_TRUE(until([&] { return shows(window->shownTexts(), QStringLiteral("This code expires in 10:00.")); }));
    const QStringList texts = window->shownTexts();
    // The code is drawn with a space between its digits, as in "1 2 3 4 5 6": six digits and five
    // spaces make 11 characters, the second a space. The search goes by that shape, since the
    // digits aren't known beforehand.
    QString spaced;
    for (const QString& t : texts)
        if (t.size() == 11 && t[1] == QLatin1Char(' ')) spaced = t;
    ASSERT_FALSE(spaced.isEmpty()) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("Safety words for this device: ")));
    test::snapshotWidget(*window, QStringLiteral("pairing_join_code"));

    // The last 20 seconds, then the expiry: the retry tile in place of the time line.
    clock.clock.advance(fake.options().pairingLifetimeMs - 20'000);
    // The advance left 20'000 ms of the code's lifetime, whatever its full length, hence 0:20. The
    // wait itself is in real time and gives the window a chance to redraw.
    EXPECT_TRUE(until([&] { return shows(window->shownTexts(), QStringLiteral("This code expires in 0:20.")); }));
    test::snapshotWidget(*window, QStringLiteral("pairing_join_last_seconds"));
    clock.clock.advance(20'000);
    EXPECT_TRUE(until([&] {
        return shows(window->shownTexts(), QStringLiteral("That code expired \u2014 get a new one"));
    }));
    EXPECT_TRUE(window->expired());
    EXPECT_FALSE(joiner.pairing.polling());
    test::snapshotWidget(*window, QStringLiteral("pairing_join_expired"));

    // A new code; the holder approves it; the sender's words wait for the student.
    fake.setNowMs(clock.clock.wallMs());
    // Both clocks are level again, so the new code starts with its full ten minutes, as the first
    // one did.
    ASSERT_TRUE(clickButton(*window, QStringLiteral("That code expired \u2014 get a new one")));
    ASSERT_TRUE(until([&] { return shows(window->shownTexts(), QStringLiteral("This code expires in 10:00.")); }));
    QString fresh;
    for (const QString& t : window->shownTexts())
        if (t.size() == 11 && t[1] == QLatin1Char(' ')) fresh = t;
    // Taking the spaces out turns the displayed text back into the six digits that the lookup
    // expects.
    const PairingApproval approval = waitTask(holder.pairing.lookUpCode(QString(fresh).remove(QLatin1Char(' '))));
    waitTask(holder.pairing.approvePairing(approval));
    // One poll interval brings the joiner's next poll due, and that poll is what fetches the
    // approved key.
    clock.clock.advance(PairingController::kPollMs);
    ASSERT_TRUE(until([&] { return shows(window->shownTexts(), QStringLiteral("They match")); }));
    EXPECT_TRUE(shows(window->shownTexts(), waitTask(holder.pairing.ownWords())));
    // The key has been offered by now, but the joiner must not hold it before the student says
    // that the words match.
    EXPECT_FALSE(joiner.keys.hasMasterKey());
    test::snapshotWidget(*window, QStringLiteral("pairing_join_confirm_words"));
    ASSERT_TRUE(clickButton(*window, QStringLiteral("They match")));
    ASSERT_TRUE(until([&] { return joiner.keys.hasMasterKey(); }));
    pump(50);
    EXPECT_TRUE(shows(window->shownTexts(), QStringLiteral("\u2713 Linked")));
    EXPECT_TRUE(shows(window->shownTexts(), QStringLiteral("Done")));
    test::snapshotWidget(*window, QStringLiteral("pairing_join_linked"));
    ASSERT_TRUE(clickButton(*window, QStringLiteral("Done")));
    EXPECT_EQ(closed, 1);
}

TEST_F(PairingOverlayTest, ClosingTheJoinWindowStopsThePollAndWithdrawsTheCode) {
    auto window = std::make_unique<PairingOverlay>(MockPalette::lightBase(), joiner.pairing, false,
                                                   QStringLiteral("quirn on Windows"), [] {});
    window->show();
    // Polling means that the code has been issued, and so that the joiner has the id which the
    // last line reads without a check.
    ASSERT_TRUE(until([&] { return joiner.pairing.polling(); }));
    window.reset();
    EXPECT_FALSE(joiner.pairing.polling());
    // The poll stops at once when the window is destroyed, but the request that withdraws the code
    // needs the event loop, so it is waited for.
    EXPECT_TRUE(until([&] { return fake.received("/api/v1/sync/pairings/" + joiner.id->toStdString()).size() == 1; }));
}

TEST_F(PairingOverlayTest, ApproveModeChecksTheCodeShowsTheWordsAndLinks) {
    // The joiner has no window here: its controller is driven directly, and the returned code and
    // words are what the approving window is checked against.
    const PairingHandshake hand = waitTask(joiner.pairing.startPairing(QStringLiteral("Sam's tablet")));
    PairingOverlay window(MockPalette::lightBase(), holder.pairing, true, QStringLiteral("quirn on Windows"), [] {});
    window.resize(560, 640);
    window.show();
    pump(50);
    test::snapshotWidget(window, QStringLiteral("pairing_approve_enter_code"));

    const size_t before = fake.received().size();
    window.codeField()->setText(QStringLiteral("12345"));
    ASSERT_TRUE(clickButton(window, QStringLiteral("Continue")));
    pump(50);
    EXPECT_TRUE(shows(window.shownTexts(), QStringLiteral("That code is six digits.")));
    // Five digits are refused by the window itself, so the request count has not moved.
    EXPECT_EQ(fake.received().size(), before);

    // The wrong code must differ from the real one, which could by chance be 999999; in that case
    // 999998 is used.
    const QString wrong = hand.code == QStringLiteral("999999") ? QStringLiteral("999998") : QStringLiteral("999999");
    window.codeField()->setText(wrong);
    ASSERT_TRUE(clickButton(window, QStringLiteral("Continue")));
    ASSERT_TRUE(
        until([&] { return shows(window.shownTexts(), QStringLiteral("That code didn't match. Check the digits.")); }));
    test::snapshotWidget(window, QStringLiteral("pairing_approve_wrong_code"));

    window.codeField()->setText(hand.code);
    ASSERT_TRUE(clickButton(window, QStringLiteral("Continue")));
    ASSERT_TRUE(until([&] { return shows(window.shownTexts(), QStringLiteral("Link device")); }));
    EXPECT_TRUE(shows(window.shownTexts(), QStringLiteral("Sam's tablet")));
    EXPECT_TRUE(shows(window.shownTexts(), hand.words));
    test::snapshotWidget(window, QStringLiteral("pairing_approve_words"));

    // A refusal leaves the approval up with the button enabled again.
    fake.script("POST", "/api/v1/sync/key-wraps", 500, R"({"code":"x","message":"The service could not store it."})");
    ASSERT_TRUE(clickButton(window, QStringLiteral("Link device")));
    ASSERT_TRUE(until([&] { return shows(window.shownTexts(), QStringLiteral("The service could not store it.")); }));
    // Stops the test if the button is gone, as the next line dereferences it.
    ASSERT_NE(button(window, QStringLiteral("Link device")), nullptr);
    EXPECT_TRUE(button(window, QStringLiteral("Link device"))->isEnabled());

    // The scripted refusal has been spent on the first click, so this second try gets the fake's
    // normal answer and the key wrap is stored for the joiner's id.
    ASSERT_TRUE(clickButton(window, QStringLiteral("Link device")));
    ASSERT_TRUE(until([&] { return shows(window.shownTexts(), QStringLiteral("\u2713 Linked")); }));
    EXPECT_TRUE(fake.keyWrapFor(kViewsToken, joiner.id->toStdString()).has_value());
    test::snapshotWidget(window, QStringLiteral("pairing_approve_linked"));
    // The joiner's pairing was started without a window whose closing would end it, so the test
    // ends it here.
    joiner.pairing.cancel();
}

} // namespace
} // namespace quirn
