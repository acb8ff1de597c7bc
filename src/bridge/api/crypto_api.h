#pragma once
// Free wrappers of the crypto operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 14, asynchronous. Data first, key second (the wire sends the key first).
QCoro::Task<QByteArray> cryptoDecrypt(const QByteArray& ciphertext, const QByteArray& key);

// 15, asynchronous. Declares no error text.
QCoro::Task<DeviceKeyPairDto> cryptoDeviceKeypair();

// 16, asynchronous.
QCoro::Task<DeviceKeyPairDto> cryptoDeviceKeypairFromSecret(const QByteArray& secret);

// 17, asynchronous.
QCoro::Task<QByteArray> cryptoEncrypt(const QByteArray& key, const QByteArray& plaintext);

// 18, asynchronous. Declares no error text.
QCoro::Task<QString> cryptoFingerprint(const QByteArray& publicKey);

// 19, asynchronous. Declares no error text.
QCoro::Task<QByteArray> cryptoGenerateKey();

// 20, asynchronous. Data first, key second (the wire sends the key first).
QCoro::Task<QByteArray> cryptoSealTo(const QByteArray& plaintext, const QByteArray& publicKey);

// 21, asynchronous. Data first, key second (the wire sends the key first).
QCoro::Task<QByteArray> cryptoUnseal(const QByteArray& sealed, const QByteArray& secret);

// 143, asynchronous. Seals to a recipient so that it opens only with the sender's public key.
QCoro::Task<QByteArray> cryptoSealFrom(const QByteArray& plaintext, const QByteArray& recipientPublicKey,
                                       const QByteArray& ownSecret);

// 144, asynchronous. Opens what cryptoSealFrom made; fails unless `senderPublicKey` sent it.
QCoro::Task<QByteArray> cryptoOpenFrom(const QByteArray& sealed, const QByteArray& senderPublicKey,
                                       const QByteArray& ownSecret);

} // namespace quirn::native
