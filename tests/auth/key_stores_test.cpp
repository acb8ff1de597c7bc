// KeyManager and DeviceKeys over the in-memory credential store: what each stored value leads to,
// what is printed, and that a passing keyring failure never replaces the stored device secret.
#include "auth/device_keys.h"
#include "auth/key_manager.h"
#include "support/fake_services/fake_services.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quirn {
namespace {

using test::FakeSecureStorage;
using test::waitTask;

// Captures what the key stores print to stderr.
class StderrCapture {
public:
    // gtest allows one stderr capture at a time, so take() has to run before the next
    // StderrCapture is built. The row loops below build and take one per row.
    StderrCapture() { testing::internal::CaptureStderr(); }
    std::string take() { return testing::internal::GetCapturedStderr(); }
};

// Key material whose length is what matters; the fill character tells one value from another when
// a test compares results.
QByteArray bytes(int n, char fill = 'k') {
    return QByteArray(n, fill);
}

TEST(KeyManager, StoredValuesGiveAKeyOrStayKeylessWithTheirLine) {
    struct Row {
        const char* name;
        // std::nullopt inserts no entry at all, while an empty QByteArray inserts an entry with an
        // empty value. Both must end keyless and silent.
        std::optional<QByteArray> stored; // none: no entry
        std::optional<SecretStatus> failure;
        bool keyed;
        const char* printed; // "" for nothing
    };
    // The length rule applies to the decoded value: 16 bytes become 24 base64 characters, yet the
    // line must report 16. The locked row stores a perfectly good key, so only the failure can
    // keep it keyless.
    const Row rows[] = {
        {"no entry", std::nullopt, std::nullopt, false, ""},
        {"empty entry", QByteArray(), std::nullopt, false, ""},
        {"32 bytes", bytes(32).toBase64(), std::nullopt, true, ""},
        {"16 bytes", bytes(16).toBase64(), std::nullopt, false, "[KeyManager] stored master key wrong length (16)"},
        {"not base64", QByteArray("@@not*base64@@"), std::nullopt, false,
         "[KeyManager] stored master key unreadable: "},
        {"store locked", bytes(32).toBase64(), SecretStatus::unavailable, false,
         "[KeyManager] keystore unavailable, staying keyless: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSecureStorage storage;
        if (row.stored) storage.entries.insert(QString::fromLatin1(kMasterKeyEntry), *row.stored);
        storage.nextFailure = row.failure;
        KeyManager keys(storage);
        // Capturing starts after construction and setup, so the text checked comes from load()
        // alone.
        StderrCapture err;
        waitTask(keys.load());
        const std::string printed = err.take();
        EXPECT_EQ(keys.hasMasterKey(), row.keyed);
        // Tests the first character, so "" selects the silent branch. That branch only forbids the
        // "[KeyManager]" prefix; other stderr output does not fail the row.
        if (*row.printed)
            EXPECT_NE(printed.find(row.printed), std::string::npos) << printed;
        else
            EXPECT_EQ(printed.find("[KeyManager]"), std::string::npos) << printed;
        // Having called load() is not enough: without a usable key, masterKey() must throw the
        // same logic_error as before any load.
        if (!row.keyed) {
            try {
                (void)keys.masterKey();
                // ADD_FAILURE does not throw, so it is recorded when masterKey() returns instead
                // of throwing.
                ADD_FAILURE() << "masterKey gave a key";
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "KeyManager.masterKey read before load(); call await load() first");
            }
        }
    }
}

// Refusal must come before any change: after the 31-byte attempt neither the held key nor the
// store may differ from the start.
TEST(KeyManager, AdoptRefusesAWrongLengthAndStoresAGoodKey) {
    FakeSecureStorage storage;
    KeyManager keys(storage);
    try {
        waitTask(keys.adopt(bytes(31)));
        ADD_FAILURE() << "a 31-byte key was adopted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "master key must be 32 bytes, got 31");
    }
    EXPECT_FALSE(keys.hasMasterKey());
    EXPECT_TRUE(storage.entries.isEmpty());

    waitTask(keys.adopt(bytes(32, 'm')));
    EXPECT_EQ(keys.masterKey(), bytes(32, 'm'));
    // The key is held raw but stored as base64, the form the load() rows above start from.
    EXPECT_EQ(storage.entries.value(QString::fromLatin1(kMasterKeyEntry)), bytes(32, 'm').toBase64());

    // A later load keeps the held key and does not read again.
    storage.nextFailure = SecretStatus::failed;
    waitTask(keys.load());
    EXPECT_EQ(keys.masterKey(), bytes(32, 'm'));
}

// Unlike a wrong length, a failed write leaves the key adopted. A caller that catches this
// exception has a working key that will not be there on the next start.
TEST(KeyManager, AFailedWriteKeepsTheKeyForThisRunAndReachesTheCaller) {
    FakeSecureStorage storage;
    storage.nextFailure = SecretStatus::denied;
    KeyManager keys(storage);
    EXPECT_THROW(waitTask(keys.adopt(bytes(32))), std::runtime_error);
    EXPECT_TRUE(keys.hasMasterKey());
}

// Fake core key-pair operations: a new pair is "secret n" with public key "public n"; a pair rebuilt
// from a secret has the public key "public of " + secret.
struct FakeOps {
    // Numbers the pairs and also supplies the secret: pair 1 has 32 '1' characters as its secret
    // and "public 1" as its public key. One digit is used, so it holds up to nine pairs.
    int made = 0;
    int rebuilt = 0;
    bool rebuildFails = false;
    // The operations capture this, so the FakeOps must outlive the DeviceKeys using them; the
    // tests declare it first for that reason.
    DeviceKeyOps ops() {
        DeviceKeyOps o;
        o.makePair = [this]() -> QCoro::Task<native::DeviceKeyPairDto> {
            ++made;
            co_return native::DeviceKeyPairDto{QByteArray(32, char('0' + made)), "public " + QByteArray::number(made)};
        };
        o.pairFromSecret = [this](QByteArray secret) -> QCoro::Task<native::DeviceKeyPairDto> {
            ++rebuilt;
            if (rebuildFails) throw std::runtime_error("bad secret");
            co_return native::DeviceKeyPairDto{secret, "public of " + secret};
        };
        // Sealed data here is the secret followed by the plain text. With the secret "ab",
        // "abmaster" opens to "master" and "xymaster" throws.
        o.unseal = [](QByteArray sealed, QByteArray secret) -> QCoro::Task<QByteArray> {
            if (!sealed.startsWith(secret)) throw std::runtime_error("does not open");
            co_return sealed.mid(secret.size());
        };
        return o;
    }
};

TEST(DeviceKeys, StoredSecretsAreRebuiltOrReplaced) {
    const QString entry = QString::fromLatin1(kDeviceSecretEntry);
    struct Row {
        const char* name;
        std::optional<QByteArray> stored;
        bool rebuildFails;
        bool newPair;
        const char* printed;
    };
    // Wrong length and unreadable both lead to a new pair, but the 33-byte row must do so
    // silently. The last row decodes to a good length and fails only in pairFromSecret, whose
    // message must end the printed line.
    const Row rows[] = {
        {"no entry", std::nullopt, false, true, ""},
        {"good secret", bytes(32, 's').toBase64(), false, false, ""},
        {"33 bytes", bytes(33).toBase64(), false, true, ""},
        {"not base64", QByteArray("%%%"), false, true, "[DeviceKeys] stored secret unusable, regenerating: "},
        {"core refuses it", bytes(32, 's').toBase64(), true, true,
         "[DeviceKeys] stored secret unusable, regenerating: bad secret"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSecureStorage storage;
        if (row.stored) storage.entries.insert(entry, *row.stored);
        FakeOps fake;
        fake.rebuildFails = row.rebuildFails;
        DeviceKeys keys(storage, fake.ops());
        StderrCapture err;
        waitTask(keys.load());
        const std::string printed = err.take();
        // Counting makePair calls shows that a good secret never costs a new pair and a bad one
        // costs exactly one.
        EXPECT_EQ(fake.made, row.newPair ? 1 : 0);
        if (row.newPair) {
            EXPECT_EQ(keys.publicKey(), QByteArray("public 1"));
            // The new secret must replace the bad entry; otherwise the next start would regenerate
            // again and the public key would keep changing.
            EXPECT_EQ(storage.entries.value(entry), QByteArray(32, '1').toBase64());
        } else {
            EXPECT_EQ(keys.publicKey(), "public of " + bytes(32, 's'));
            EXPECT_EQ(storage.entries.value(entry), *row.stored);
        }
        if (*row.printed)
            EXPECT_NE(printed.find(row.printed), std::string::npos) << printed;
        else
            EXPECT_EQ(printed.find("[DeviceKeys]"), std::string::npos) << printed;
        // The store works in every row, so even a regenerated pair is saved and outlives the
        // session.
        EXPECT_FALSE(keys.sessionOnly());
    }
}

// A failed read says nothing about the entry itself. Treating it like a missing one would write a
// new secret over the good one and lose the device's public key for good.
TEST(DeviceKeys, ALockedKeyringNeverOverwritesTheStoredSecret) {
    const QString entry = QString::fromLatin1(kDeviceSecretEntry);
    for (SecretStatus failure : {SecretStatus::unavailable, SecretStatus::denied, SecretStatus::failed}) {
        FakeSecureStorage storage;
        storage.entries.insert(entry, bytes(32, 's').toBase64());
        storage.nextFailure = failure;
        FakeOps fake;
        DeviceKeys keys(storage, fake.ops());
        StderrCapture err;
        waitTask(keys.load());
        EXPECT_NE(err.take().find("[DeviceKeys] keystore unavailable on read: "), std::string::npos);
        // A pair for this session, and the stored secret untouched for the next start.
        EXPECT_EQ(fake.made, 1);
        EXPECT_TRUE(keys.sessionOnly());
        EXPECT_EQ(storage.entries.value(entry), bytes(32, 's').toBase64());
        storage.nextFailure.reset();
        // A second object stands for the next start. "public of " proves the key was rebuilt from
        // the stored secret, since a fresh pair would read "public 2".
        DeviceKeys nextStart(storage, fake.ops());
        waitTask(nextStart.load());
        EXPECT_EQ(nextStart.publicKey(), "public of " + bytes(32, 's'));
    }
}

TEST(DeviceKeys, LoadsOnceAndUnsealsWithItsSecret) {
    FakeSecureStorage storage;
    FakeOps fake;
    DeviceKeys keys(storage, fake.ops());
    EXPECT_THROW((void)keys.publicKey(), std::logic_error);
    // The error may come from the call or from awaiting its task; waitTask inside EXPECT_THROW
    // covers both.
    EXPECT_THROW(waitTask(keys.unseal("x")), std::logic_error);
    waitTask(keys.load());
    waitTask(keys.load());
    EXPECT_EQ(fake.made, 1);
    // The store was empty, so load() made pair 1, and 32 '1' characters are the secret the fake
    // expects in front.
    EXPECT_EQ(waitTask(keys.unseal(QByteArray(32, '1') + "master")), QByteArray("master"));
    EXPECT_THROW(waitTask(keys.unseal("sealed to someone else")), std::runtime_error);
}

TEST(DeviceKeys, AFailedWriteKeepsThePairForThisSession) {
    FakeSecureStorage storage;
    FakeOps fake;
    DeviceKeys keys(storage, fake.ops());
    // Reading answers "no entry"; only the write fails.
    struct WriteFails final : SecureStorageService {
        QCoro::Task<SecretResult> read(QString) override { co_return SecretResult{SecretStatus::notFound, {}, {}}; }
        QCoro::Task<SecretResult> write(QString, QByteArray) override {
            co_return SecretResult{SecretStatus::denied, {}, QStringLiteral("denied by policy")};
        }
        QCoro::Task<SecretResult> remove(QString) override { co_return SecretResult{SecretStatus::notFound, {}, {}}; }
    } failing;
    DeviceKeys session(failing, fake.ops());
    StderrCapture err;
    waitTask(session.load());
    EXPECT_NE(err.take().find("[DeviceKeys] could not store the secret, this session only: denied by policy"),
              std::string::npos);
    // Loaded and session-only go together here: the pair can be used now but was not saved.
    EXPECT_TRUE(session.loaded());
    EXPECT_TRUE(session.sessionOnly());
}

} // namespace
} // namespace quirn
