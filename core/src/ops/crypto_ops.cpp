// Operations of the crypto module: encryption, keys, sealing and fingerprints.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 14: Bytes(Bytes, Bytes) // key, ciphertext
Payload cryptoDecrypt(wire::Reader&) {
    notAvailable(OpId::cryptoDecrypt);
}

// 15: DeviceKeyPairDto()
Payload cryptoDeviceKeypair(wire::Reader&) {
    notAvailable(OpId::cryptoDeviceKeypair);
}

// 16: DeviceKeyPairDto(Bytes) // secret
Payload cryptoDeviceKeypairFromSecret(wire::Reader&) {
    notAvailable(OpId::cryptoDeviceKeypairFromSecret);
}

// 17: Bytes(Bytes, Bytes) // key, plaintext
Payload cryptoEncrypt(wire::Reader&) {
    notAvailable(OpId::cryptoEncrypt);
}

// 18: Str(Bytes) // public key
Payload cryptoFingerprint(wire::Reader&) {
    notAvailable(OpId::cryptoFingerprint);
}

// 19: Bytes()
Payload cryptoGenerateKey(wire::Reader&) {
    notAvailable(OpId::cryptoGenerateKey);
}

// 20: Bytes(Bytes, Bytes) // recipient public key, plaintext
Payload cryptoSealTo(wire::Reader&) {
    notAvailable(OpId::cryptoSealTo);
}

// 21: Bytes(Bytes, Bytes) // own secret, sealed bytes
Payload cryptoUnseal(wire::Reader&) {
    notAvailable(OpId::cryptoUnseal);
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
}

} // namespace quirn::core
