// Operations of the auth module: sign-in, tokens.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 1: AuthResultDto(Str, Str, Str, Str, U64) // endpoint, suggested uid, suggested name, challenge, nonce
Payload authAnon(wire::Reader&) {
    notAvailable(OpId::authAnon);
}

// 2: Unit()
Payload authClearCadraToken(wire::Reader&) {
    notAvailable(OpId::authClearCadraToken);
}

// 3: Unit()
Payload authClearToken(wire::Reader&) {
    notAvailable(OpId::authClearToken);
}

// 4: Opt<UserInfoDto>(Str) // session token
Payload authDecodeJwt(wire::Reader&) {
    notAvailable(OpId::authDecodeJwt);
}

// 5: ChallengeDto(Str) // endpoint
Payload authFetchChallenge(wire::Reader&) {
    notAvailable(OpId::authFetchChallenge);
}

// 6: AuthResultDto(Str, Opt<Str>, Callback) // endpoint, current token, open-URL callback
Payload authGoogle(wire::Reader&) {
    notAvailable(OpId::authGoogle);
}

// 7: Str()
Payload authGoogleFreshIdToken(wire::Reader&) {
    notAvailable(OpId::authGoogleFreshIdToken);
}

// 8: Opt<Str>()
Payload authLoadCadraToken(wire::Reader&) {
    notAvailable(OpId::authLoadCadraToken);
}

// 9: Opt<Str>()
Payload authLoadToken(wire::Reader&) {
    notAvailable(OpId::authLoadToken);
}

// 10: Unit(Str) // learning-service token
Payload authSaveCadraToken(wire::Reader&) {
    notAvailable(OpId::authSaveCadraToken);
}

// 11: Unit(Str) // session token
Payload authSaveToken(wire::Reader&) {
    notAvailable(OpId::authSaveToken);
}

// 12: Unit(Str) // data folder
Payload authSetDataDir(wire::Reader&) {
    notAvailable(OpId::authSetDataDir);
}

// 13: U64(Str, U64) // challenge, difficulty bits
Payload authSolvePow(wire::Reader&) {
    notAvailable(OpId::authSolvePow);
}

} // namespace

void registerAuthOps(OpRegistry& r) {
    r.add(OpId::authAnon, authAnon);
    r.add(OpId::authClearCadraToken, authClearCadraToken);
    r.add(OpId::authClearToken, authClearToken);
    r.add(OpId::authDecodeJwt, authDecodeJwt);
    r.add(OpId::authFetchChallenge, authFetchChallenge);
    r.add(OpId::authGoogle, authGoogle);
    r.add(OpId::authGoogleFreshIdToken, authGoogleFreshIdToken);
    r.add(OpId::authLoadCadraToken, authLoadCadraToken);
    r.add(OpId::authLoadToken, authLoadToken);
    r.add(OpId::authSaveCadraToken, authSaveCadraToken);
    r.add(OpId::authSaveToken, authSaveToken);
    r.add(OpId::authSetDataDir, authSetDataDir);
    r.add(OpId::authSolvePow, authSolvePow);
}

} // namespace quirn::core
