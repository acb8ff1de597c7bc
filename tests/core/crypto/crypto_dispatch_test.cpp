// The crypto operations through libquirn_core's C entry points, as the bridge calls them: key
// first on the wire, error texts as action 1, and the byte layouts of the replies.
#include "core_client.h"

#include <gtest/gtest.h>

namespace quirn::test {
namespace {

using core::wire::Reader;
using core::wire::Writer;

// Calls the crypto operations with encoded requests and checks the encoded replies, so argument
// order and reply layout are tested along with the results. Small helpers build the requests and
// unpack successful replies, and the keys made by one call feed the later ones. Wrong keys,
// altered data and bad lengths must come back as a declared error, action 1, and not as bytes.
Bytes8 bytesOf(const std::string& s) {
    return Bytes8(s.begin(), s.end());
}

// The check doesn't stop the test, so reading continues even after a failure. The error text is
// fetched only when the check fails, and only for actions 1 and 3.
Bytes8 okBytes(const CoreReply& reply) {
    EXPECT_EQ(reply.action, 0) << (reply.action == 1 || reply.action == 3 ? reply.text() : "");
    Reader r = reply.reader();
    return r.bytes();
}

struct Pair {
    Bytes8 secret, publicKey;
};

// The secret comes first on the wire. Both halves are 32 bytes long, so reading them in the wrong
// order would raise no error here and would only show as failures in later calls.
Pair readPair(const CoreReply& reply) {
    EXPECT_EQ(reply.action, 0);
    Reader r = reply.reader();
    Pair p;
    p.secret = r.bytes();
    p.publicKey = r.bytes();
    return p;
}

// Covers the operations that take two byte strings. The key leads in each: the shared key for
// encrypt and decrypt, the recipient's public key for sealing, the recipient's secret for
// unsealing.
CoreReply call2(OpId id, const Bytes8& first, const Bytes8& second) {
    return CoreClient::instance().callAsync(id, request([&](Writer& w) {
                                                w.bytes(first);
                                                w.bytes(second);
                                            }));
}

TEST(CryptoDispatch, EncryptDecryptRoundTripWithKeyFirst) {
    auto& core = CoreClient::instance();
    const Bytes8 key = okBytes(core.callAsync(OpId::cryptoGenerateKey, {}));
    ASSERT_EQ(key.size(), 32u);
    // The empty text must survive too: it seals to exactly 40 bytes, all overhead. The
    // 16-character JSON seals to 56.
    for (const std::string plain : {"", "{\"name\":\"Maths\"}"}) {
        const Bytes8 sealed = okBytes(call2(OpId::cryptoEncrypt, key, bytesOf(plain)));
        EXPECT_EQ(sealed.size(), 40 + plain.size());
        EXPECT_EQ(okBytes(call2(OpId::cryptoDecrypt, key, sealed)), bytesOf(plain));
    }
}

TEST(CryptoDispatch, FailuresAreTheOperationsErrorText) {
    auto& core = CoreClient::instance();
    const Bytes8 key = okBytes(core.callAsync(OpId::cryptoGenerateKey, {}));
    const Bytes8 other = okBytes(core.callAsync(OpId::cryptoGenerateKey, {}));
    Bytes8 sealed = okBytes(call2(OpId::cryptoEncrypt, key, bytesOf("dek")));
    const Pair pair = readPair(core.callAsync(OpId::cryptoDeviceKeypair, {}));
    const Pair stranger = readPair(core.callAsync(OpId::cryptoDeviceKeypair, {}));
    const Bytes8 boxed = okBytes(call2(OpId::cryptoSealTo, pair.publicKey, bytesOf("master key")));

    struct Row {
        const char* what;
        CoreReply reply;
    };
    Bytes8 tampered = sealed;
    // Byte 30 lies within the 40 bytes of overhead, ahead of the three bytes of ciphertext, so
    // this damages what protects the message and not the message itself.
    tampered[30] ^= 0xFF;
    // The calls run while this list is built; the loop below only looks at their replies. With
    // swapped arguments the 43 sealed bytes stand where a 32-byte key belongs, so a client that
    // mixes up the order gets an error and not garbage.
    const std::vector<Row> rows = {
        {"decrypt with another key", call2(OpId::cryptoDecrypt, other, sealed)},
        {"decrypt tampered", call2(OpId::cryptoDecrypt, key, tampered)},
        {"decrypt with the arguments swapped", call2(OpId::cryptoDecrypt, sealed, key)},
        {"encrypt with a short key", call2(OpId::cryptoEncrypt, Bytes8(5, 1), bytesOf("x"))},
        {"unseal with another secret", call2(OpId::cryptoUnseal, stranger.secret, boxed)},
        {"seal to a short key", call2(OpId::cryptoSealTo, Bytes8(31, 1), bytesOf("x"))},
        {"pair from a short secret",
         core.callAsync(OpId::cryptoDeviceKeypairFromSecret, request([](Writer& w) { w.bytes(Bytes8(16, 1)); }))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.reply.action, 1);
        // The check above doesn't stop the test, so the text is read only when the reply really is
        // an error.
        if (row.reply.action == 1) {
            EXPECT_FALSE(row.reply.text().empty());
        }
    }
}

TEST(CryptoDispatch, KeypairFromSecretSealAndFingerprint) {
    auto& core = CoreClient::instance();
    const Pair fresh = readPair(core.callAsync(OpId::cryptoDeviceKeypair, {}));
    ASSERT_EQ(fresh.secret.size(), 32u);
    ASSERT_EQ(fresh.publicKey.size(), 32u);
    // The secret alone is enough to restore the pair, so a device needs to keep nothing else to
    // get its public key back.
    const Pair rebuilt = readPair(
        core.callAsync(OpId::cryptoDeviceKeypairFromSecret, request([&](Writer& w) { w.bytes(fresh.secret); })));
    EXPECT_EQ(rebuilt.publicKey, fresh.publicKey);
    EXPECT_EQ(rebuilt.secret, fresh.secret);

    const Bytes8 masterKey(32, 0x5A);
    const Bytes8 boxed = okBytes(call2(OpId::cryptoSealTo, fresh.publicKey, masterKey));
    EXPECT_EQ(okBytes(call2(OpId::cryptoUnseal, fresh.secret, boxed)), masterKey);

    auto fingerprint = [&](const Bytes8& key) {
        // The fingerprint comes back as text, not as bytes, so okBytes can't read this reply.
        const CoreReply reply = core.callAsync(OpId::cryptoFingerprint, request([&](Writer& w) { w.bytes(key); }));
        EXPECT_EQ(reply.action, 0);
        return reply.text();
    };
    EXPECT_EQ(fingerprint(fresh.publicKey), fingerprint(rebuilt.publicKey));
    // Five groups of four characters and the four spaces between them: 20 + 4.
    EXPECT_EQ(fingerprint(fresh.publicKey).size(), 24u);
}

} // namespace
TEST(CryptoDispatch, SealFromOpensOnlyWithTheSendersPublicKey) {
    auto& core = CoreClient::instance();
    const Pair holder = readPair(core.callAsync(OpId::cryptoDeviceKeypair, {}));
    const Pair joiner = readPair(core.callAsync(OpId::cryptoDeviceKeypair, {}));
    const Pair outsider = readPair(core.callAsync(OpId::cryptoDeviceKeypair, {}));
    // Sealing takes the sender's secret, the recipient's public key and the data. Opening takes
    // the recipient's secret, the sender's public key and the sealed bytes.
    auto call3 = [&](OpId id, const Bytes8& a, const Bytes8& b, const Bytes8& c) {
        return core.callAsync(id, request([&](Writer& w) {
                                  w.bytes(a);
                                  w.bytes(b);
                                  w.bytes(c);
                              }));
    };
    const Bytes8 masterKey(32, 0x5A);
    const Bytes8 sealed = okBytes(call3(OpId::cryptoSealFrom, holder.secret, joiner.publicKey, masterKey));
    // The overhead equals that of plain encryption, so 32 bytes become 72.
    EXPECT_EQ(sealed.size(), 40 + masterKey.size());
    EXPECT_EQ(okBytes(call3(OpId::cryptoOpenFrom, joiner.secret, holder.publicKey, sealed)), masterKey);

    // Anyone can seal to the joiner; only what the named sender sealed opens as theirs.
    const Bytes8 forged = okBytes(call3(OpId::cryptoSealFrom, outsider.secret, joiner.publicKey, masterKey));
    const Bytes8 anonymous = okBytes(call2(OpId::cryptoSealTo, joiner.publicKey, masterKey));
    Bytes8 tampered = sealed;
    // The last of the 72 bytes belongs to the ciphertext, beyond the 40 bytes of overhead.
    tampered.back() ^= 0x01;
    // The "another device" row uses the untouched sealed bytes, so only the wrong recipient secret
    // can make it fail. The ten-byte row is shorter than the overhead alone.
    const std::pair<const char*, CoreReply> refused[] = {
        {"sealed by an outsider", call3(OpId::cryptoOpenFrom, joiner.secret, holder.publicKey, forged)},
        {"sealed anonymously", call3(OpId::cryptoOpenFrom, joiner.secret, holder.publicKey, anonymous)},
        {"tampered", call3(OpId::cryptoOpenFrom, joiner.secret, holder.publicKey, tampered)},
        {"opened by another device", call3(OpId::cryptoOpenFrom, outsider.secret, holder.publicKey, sealed)},
        {"too short", call3(OpId::cryptoOpenFrom, joiner.secret, holder.publicKey, Bytes8(10, 1))},
    };
    for (const auto& [what, reply] : refused) {
        SCOPED_TRACE(what);
        EXPECT_EQ(reply.action, 1);
    }
}

} // namespace quirn::test
