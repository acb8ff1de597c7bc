// Pairing two devices of one account through the loopback fake of the sync service, on the fake
// clock, with the real native core sealing and opening the master key.
#include "auth/device_keys.h"
#include "auth/key_manager.h"
#include "bridge/api/crypto_api.h"
#include "library/real_core.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_sync_service/fake_sync_service.h"
#include "support/wait_task.h"
#include "sync/pairing_controller.h"
#include "sync/sync_client.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::FakeSyncService;
using test::waitTask;

constexpr char kToken[] = "token-a";
const std::string kWrapsMe = "/api/v1/sync/key-wraps/me";

// One device: its credential store, keys, client and controller.
struct Device {
    explicit Device(FakeSyncService& fake)
        : client(QString::fromStdString(fake.endpoint()),
                 SyncClient::Getters{[] { return QString::fromLatin1(kToken); }, [this] { return id; }}),
          pairing(client, deviceKeys, keys, callbacks()) {}

    PairingController::Callbacks callbacks() {
        PairingController::Callbacks c;
        c.onPaired = [this] { ++paired; };
        c.onDeviceRegistered = [this](const QString& registered) { id = registered; };
        c.onMasterKey = [this](QByteArray key) -> QCoro::Task<bool> {
            offered.push_back(key);
            co_return moveKeys;
        };
        c.onChange = [this] { ++changes; };
        return c;
    }

    test::FakeSecureStorage secure;
    KeyManager keys{secure};
    DeviceKeys deviceKeys{secure};
    std::optional<QString> id;
    SyncClient client;
    PairingController pairing;
    int paired = 0, changes = 0;
    bool moveKeys = true;
    std::vector<QByteArray> offered;
};

class PairingControllerTest : public testing::Test {
public:
    void SetUp() override {
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        fake.setNowMs(clock.clock.wallMs());
        waitTask(holder.keys.adopt(master));
    }

    // Runs the event loop until `done` holds (or 10 s pass).
    template <class F> bool until(F done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
    // One poll tick, run to its end.
    void tick() {
        const size_t before = fake.received(kWrapsMe).size();
        clock.clock.advance(PairingController::kPollMs);
        until([&] { return fake.received(kWrapsMe).size() > before; });
        // Let its reply (and what the controller does with it) land.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    size_t deletes(const QString& deviceId) const {
        return fake.received("/api/v1/sync/pairings/" + deviceId.toStdString()).size();
    }

    test::ScopedFakeClock clock;
    FakeSyncService fake;
    const QByteArray master = QByteArray(32, '\x4d');
    Device holder{fake};
    Device joiner{fake};
};

TEST_F(PairingControllerTest, TheKeyIsAdoptedOnlyAfterTheStudentConfirmsTheHoldersWords) {
    const PairingHandshake hand = waitTask(joiner.pairing.startPairing(QStringLiteral("quirn on Windows")));
    ASSERT_TRUE(joiner.id.has_value());
    EXPECT_EQ(hand.code.size(), 6);
    EXPECT_EQ(hand.words.size(), 24); // five groups of four hex digits
    EXPECT_TRUE(joiner.pairing.polling());

    // The holder finds the joining device by its code (blanks ignored) and sees the same words.
    const PairingApproval approval = waitTask(holder.pairing.lookUpCode(QStringLiteral("  ") + hand.code + " "));
    EXPECT_EQ(fake.received("/api/v1/sync/pairings/claim").back().body,
              R"({"code":")" + hand.code.toStdString() + R"("})");
    EXPECT_EQ(approval.target.deviceId, *joiner.id);
    EXPECT_EQ(approval.words, hand.words);

    tick(); // nothing waits yet: the poll goes on quietly
    EXPECT_TRUE(joiner.pairing.polling());
    EXPECT_FALSE(joiner.pairing.offer());

    waitTask(holder.pairing.approvePairing(approval));
    const auto wrap = fake.keyWrapFor(kToken, joiner.id->toStdString());
    ASSERT_TRUE(wrap.has_value());
    EXPECT_EQ(wrap->sealed.find(master.toStdString()), std::string::npos);

    tick();
    ASSERT_TRUE(joiner.pairing.offer().has_value());
    EXPECT_FALSE(joiner.pairing.polling());
    EXPECT_EQ(joiner.pairing.offer()->words, waitTask(holder.pairing.ownWords()));
    EXPECT_NE(joiner.pairing.offer()->words, hand.words);
    EXPECT_FALSE(joiner.keys.hasMasterKey()) << "adopted before the words were confirmed";
    EXPECT_EQ(joiner.paired, 0);

    EXPECT_TRUE(waitTask(joiner.pairing.confirmOffer()));
    ASSERT_TRUE(joiner.keys.hasMasterKey());
    EXPECT_EQ(joiner.keys.masterKey(), master);
    EXPECT_EQ(joiner.offered, std::vector<QByteArray>{master});
    EXPECT_EQ(joiner.secure.entries.value(kMasterKeyEntry), master.toBase64());
    EXPECT_EQ(joiner.paired, 1);
    EXPECT_TRUE(joiner.pairing.problem().isEmpty());
    EXPECT_EQ(deletes(*joiner.id), 0u);
}

TEST_F(PairingControllerTest, AWrapFromAnyoneButAPairedDeviceIsRefused) {
    struct Case {
        const char* what;
        // The bytes an outsider posts for the joining device, given its public key.
        std::function<QByteArray(const QByteArray& joinerKey)> forge;
        bool offered; // it opens, as from the outsider: the student sees strange words
    };
    test::FakeSecureStorage outsiderStore;
    DeviceKeys stranger(outsiderStore);
    waitTask(stranger.load());
    waitTask(holder.deviceKeys.load());
    const Case cases[] = {
        {"sealed anonymously, claiming the holder's key",
         [&](const QByteArray& joinerKey) {
             return holder.deviceKeys.publicKey() + waitTask(native::cryptoSealTo(master, joinerKey));
         },
         false},
        {"sealed by a stranger, claiming the holder's key",
         [&](const QByteArray& joinerKey) {
             return holder.deviceKeys.publicKey() + waitTask(stranger.sealFrom(master, joinerKey));
         },
         false},
        {"too short", [](const QByteArray&) { return QByteArray(20, 'x'); }, false},
        {"sealed by a stranger under its own key",
         [&](const QByteArray& joinerKey) {
             return stranger.publicKey() + waitTask(stranger.sealFrom(QByteArray(32, '\x66'), joinerKey));
         },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        waitTask(joiner.pairing.startPairing(QStringLiteral("quirn on Windows")));
        waitTask(joiner.deviceKeys.load());
        fake.postWrapAsAttacker(kToken, joiner.id->toStdString(), k.forge(joiner.deviceKeys.publicKey()).toStdString());
        tick();
        EXPECT_FALSE(joiner.pairing.polling());
        EXPECT_EQ(joiner.pairing.offer().has_value(), k.offered);
        if (k.offered) {
            EXPECT_EQ(joiner.pairing.offer()->words, waitTask(native::cryptoFingerprint(stranger.publicKey())));
            joiner.pairing.rejectOffer();
        }
        EXPECT_FALSE(joiner.pairing.offer().has_value());
        EXPECT_FALSE(joiner.pairing.problem().isEmpty());
        EXPECT_TRUE(until([&] { return deletes(*joiner.id) == 1; })) << "the pairing was not withdrawn";
        EXPECT_FALSE(joiner.keys.hasMasterKey());
        EXPECT_EQ(joiner.paired, 0);
    }
}

TEST_F(PairingControllerTest, ThePollsAnswersDecideWhetherItGoesOn) {
    struct Case {
        int status;
        bool goesOn;
    };
    for (const Case k : {Case{404, true}, Case{500, true}, Case{429, true}, Case{401, false}, Case{403, false}}) {
        SCOPED_TRACE(k.status);
        waitTask(joiner.pairing.startPairing(QStringLiteral("quirn on Windows")));
        fake.script("GET", kWrapsMe, k.status, R"({"code":"x","message":"scripted"})");
        tick();
        EXPECT_EQ(joiner.pairing.polling(), k.goesOn);
        if (!k.goesOn) {
            EXPECT_TRUE(until([&] { return deletes(*joiner.id) == 1; }));
            EXPECT_EQ(joiner.pairing.problem(), QStringLiteral("Sign in again to link devices."));
        }
        joiner.pairing.cancel();
    }
}

TEST_F(PairingControllerTest, ThePollEndsAtTheCodesExpiryAndRunsOneCollectionAtATime) {
    // The clock jumps minutes here: requests merely not answered yet in real time must not time out
    // on it (the withdrawal among them).
    joiner.client.setStallTimeoutMs(0);
    const PairingHandshake hand = waitTask(joiner.pairing.startPairing(QStringLiteral("quirn on Windows")));
    EXPECT_EQ(hand.expiresAt, clock.clock.wallMs() + fake.options().pairingLifetimeMs);

    // A slow reply: the ticks that fall due meanwhile start no second collection.
    fake.script("GET", kWrapsMe, 0, {}, 400);
    clock.clock.advance(PairingController::kPollMs);
    clock.clock.advance(PairingController::kPollMs);
    clock.clock.advance(PairingController::kPollMs);
    until([&] { return !fake.received(kWrapsMe).empty(); });
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(fake.received(kWrapsMe).size(), 1u);
    // The slow reply is in before the clock jumps, or the jump would time it (and the withdrawal
    // sent meanwhile) out on the test clock.
    ASSERT_TRUE(until([&] { return !joiner.pairing.collecting(); }));

    // Past the expiry nothing can arrive: the poll stops and withdraws the pairing.
    clock.clock.advance(hand.expiresAt - clock.clock.wallMs());
    EXPECT_FALSE(joiner.pairing.polling());
    EXPECT_TRUE(until([&] { return deletes(*joiner.id) == 1; }));
    const size_t polls = fake.received(kWrapsMe).size();
    clock.clock.advance(10 * PairingController::kPollMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.received(kWrapsMe).size(), polls);
}

TEST_F(PairingControllerTest, AHeldKeyStaysWhenTheDataKeysCannotMoveTheWordsAreRefusedOrItIsAnotherAccounts) {
    const QByteArray own(32, '\x11');
    waitTask(joiner.keys.adopt(own));
    joiner.moveKeys = false;
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed, but the data keys did not move" : "refused");
        const PairingHandshake hand = waitTask(joiner.pairing.startPairing(QStringLiteral("quirn on Windows")));
        waitTask(holder.pairing.approvePairing(waitTask(holder.pairing.lookUpCode(hand.code))));
        tick();
        ASSERT_TRUE(joiner.pairing.offer().has_value());
        EXPECT_EQ(joiner.keys.masterKey(), own);
        if (confirm)
            EXPECT_FALSE(waitTask(joiner.pairing.confirmOffer()));
        else
            joiner.pairing.rejectOffer();
        EXPECT_EQ(joiner.keys.masterKey(), own);
        EXPECT_EQ(joiner.secure.entries.value(kMasterKeyEntry), own.toBase64());
        EXPECT_FALSE(joiner.pairing.problem().isEmpty());
        EXPECT_EQ(joiner.paired, 0);
    }
    EXPECT_EQ(joiner.offered.size(), 1u); // the refused key never reached the engine

    // The key held belongs to another account than the one signed in: confirming the new one
    // fails and says so, and the other account's key is neither used nor written over.
    joiner.moveKeys = true;
    joiner.keys.setWithheld(true);
    const PairingHandshake hand = waitTask(joiner.pairing.startPairing(QStringLiteral("quirn on Windows")));
    waitTask(holder.pairing.approvePairing(waitTask(holder.pairing.lookUpCode(hand.code))));
    tick();
    ASSERT_TRUE(joiner.pairing.offer().has_value());
    EXPECT_FALSE(waitTask(joiner.pairing.confirmOffer()));
    EXPECT_TRUE(joiner.pairing.problem().contains(QStringLiteral("another account")));
    EXPECT_FALSE(joiner.keys.hasMasterKey());
    EXPECT_EQ(joiner.secure.entries.value(kMasterKeyEntry), own.toBase64());
    EXPECT_EQ(joiner.paired, 0);
    joiner.keys.setWithheld(false);
    EXPECT_EQ(joiner.keys.masterKey(), own);
}

TEST_F(PairingControllerTest, AKeylessDeviceCannotApproveAndCancelBeforeRegisteringSendsNothing) {
    const PairingTarget target{QStringLiteral("dev-9"), QStringLiteral("x"), QByteArray(32, '\x01')};
    try {
        waitTask(joiner.pairing.approvePairing(PairingApproval{target, QString()}));
        ADD_FAILURE() << "a keyless device approved";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "this device has no master key to share \xe2\x80\x94 it is not paired itself");
    }
    joiner.pairing.cancel();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.received().empty());
}

} // namespace
} // namespace quirn
