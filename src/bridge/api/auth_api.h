#pragma once
// Free wrappers of the sign-in and token operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 1, asynchronous. Guest sign-in with a solved challenge; the caller holds challenge, name, nonce and uid in this
// order, the web API endpoint is added.
QCoro::Task<AuthResultDto> authAnon(const QString& challenge, const QString& suggestedName, quint64 nonce,
                                    const QString& suggestedUid);

// 2, synchronous. Declares no error text.
void authClearCadraToken();

// 3, synchronous. Declares no error text.
void authClearToken();

// 4, synchronous. Declares no error text.
std::optional<UserInfoDto> authDecodeJwt(const QString& sessionToken);

// 5, asynchronous. Fetches a guest proof-of-work challenge from the web API endpoint.
QCoro::Task<ChallengeDto> authFetchChallenge();

// 6, asynchronous. Google sign-in; the core calls `openUrl` with the URL to open while the call is pending.
QCoro::Task<AuthResultDto> authGoogle(const std::optional<QString>& currentToken, const OpenUrlCallback& openUrl);

// 7, asynchronous.
QCoro::Task<QString> authGoogleFreshIdToken();

// 8, synchronous. Declares no error text.
std::optional<QString> authLoadCadraToken();

// 9, synchronous. Declares no error text.
std::optional<QString> authLoadToken();

// 10, synchronous. Declares no error text.
void authSaveCadraToken(const QString& learningServiceToken);

// 11, synchronous. Declares no error text.
void authSaveToken(const QString& sessionToken);

// 12, synchronous. Declares no error text.
void authSetDataDir(const QString& dataFolder);

// 13, asynchronous. Declares no error text. Solves a guest challenge; the difficulty comes first here, the challenge
// first on the wire.
QCoro::Task<quint64> authSolvePow(quint64 bits, const QString& challenge);

// The open-URL callback of authGoogle: parses its argument as a URL and asks the platform to open
// it (the system browser on the desktop), without looking at whether that worked. A URL that does
// not parse fails the callback.
QCoro::Task<void> openUrlInBrowser(QString url);

} // namespace quirn::native
