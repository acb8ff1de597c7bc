// Operations of the crypto module: encryption, keys, sealing and fingerprints (core/src/crypto/).
// On the wire the key always comes first.
#include "crypto/crypto.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

DeviceKeyPairDto toDto(crypto::KeyPair pair) {
    return DeviceKeyPairDto{std::move(pair.secret), std::move(pair.publicKey)};
}

template <class F> auto cryptoStep(F&& step) {
    try {
        return step();
    } catch (const crypto::CryptoError& e) {
        throw OpError(e.what());
    }
}

// 14: Bytes(Bytes, Bytes) // key, ciphertext
Payload cryptoDecrypt(wire::Reader& in) {
    const Bytes8 key = in.bytes();
    const Bytes8 ciphertext = in.bytes();
    return encode<Bytes>(cryptoStep([&] { return crypto::decrypt(key, ciphertext); }));
}

// 15: DeviceKeyPairDto()
Payload cryptoDeviceKeypair(wire::Reader&) {
    return encode<DeviceKeyPairDto>(toDto(crypto::deviceKeypair()));
}

// 16: DeviceKeyPairDto(Bytes) // secret
Payload cryptoDeviceKeypairFromSecret(wire::Reader& in) {
    const Bytes8 secret = in.bytes();
    return encode<DeviceKeyPairDto>(toDto(cryptoStep([&] { return crypto::deviceKeypairFromSecret(secret); })));
}

// 17: Bytes(Bytes, Bytes) // key, plaintext
Payload cryptoEncrypt(wire::Reader& in) {
    const Bytes8 key = in.bytes();
    const Bytes8 plaintext = in.bytes();
    return encode<Bytes>(cryptoStep([&] { return crypto::encrypt(key, plaintext); }));
}

// 18: Str(Bytes) // public key
Payload cryptoFingerprint(wire::Reader& in) {
    return encode<Str>(crypto::fingerprint(in.bytes()));
}

// 19: Bytes()
Payload cryptoGenerateKey(wire::Reader&) {
    return encode<Bytes>(crypto::generateKey());
}

// 20: Bytes(Bytes, Bytes) // recipient public key, plaintext
Payload cryptoSealTo(wire::Reader& in) {
    const Bytes8 publicKey = in.bytes();
    const Bytes8 plaintext = in.bytes();
    return encode<Bytes>(cryptoStep([&] { return crypto::sealTo(publicKey, plaintext); }));
}

// 21: Bytes(Bytes, Bytes) // own secret, sealed bytes
Payload cryptoUnseal(wire::Reader& in) {
    const Bytes8 secret = in.bytes();
    const Bytes8 sealed = in.bytes();
    return encode<Bytes>(cryptoStep([&] { return crypto::unseal(secret, sealed); }));
}

// 143: Bytes(Bytes, Bytes, Bytes) // own secret, recipient public key, plaintext
Payload cryptoSealFrom(wire::Reader& in) {
    const Bytes8 secret = in.bytes();
    const Bytes8 publicKey = in.bytes();
    const Bytes8 plaintext = in.bytes();
    return encode<Bytes>(cryptoStep([&] { return crypto::sealFrom(secret, publicKey, plaintext); }));
}

// 144: Bytes(Bytes, Bytes, Bytes) // own secret, sender public key, sealed bytes
Payload cryptoOpenFrom(wire::Reader& in) {
    const Bytes8 secret = in.bytes();
    const Bytes8 publicKey = in.bytes();
    const Bytes8 sealed = in.bytes();
    return encode<Bytes>(cryptoStep([&] { return crypto::openFrom(secret, publicKey, sealed); }));
}

} // namespace

void registerCryptoOps(OpRegistry& r) {
    r.add(OpId::cryptoDecrypt, cryptoDecrypt);
    r.add(OpId::cryptoDeviceKeypair, cryptoDeviceKeypair);
    r.add(OpId::cryptoDeviceKeypairFromSecret, cryptoDeviceKeypairFromSecret);
    r.add(OpId::cryptoEncrypt, cryptoEncrypt);
    r.add(OpId::cryptoFingerprint, cryptoFingerprint);
    r.add(OpId::cryptoGenerateKey, cryptoGenerateKey);
    r.add(OpId::cryptoSealTo, cryptoSealTo);
    r.add(OpId::cryptoUnseal, cryptoUnseal);
    r.add(OpId::cryptoSealFrom, cryptoSealFrom);
    r.add(OpId::cryptoOpenFrom, cryptoOpenFrom);
}

} // namespace quirn::core
