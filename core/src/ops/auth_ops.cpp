// Operations of the auth module: sign-in and the saved tokens (core/src/auth/).
//
// The saved-token operations declare no error text: a save that can't write its file panics (with
// the file's name and the system's reason, never the token). The sign-in operations fail with the
// sign-in's own text.
#include "auth/google_sign_in.h"
#include "auth/jwt.h"
#include "auth/proof_of_work.h"
#include "auth/token_store.h"
#include "auth/web_api.h"
#include "frame/callbacks.h"
#include "frame/frame.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

using auth::TokenKind;
using auth::TokenStore;

TokenStore& tokens() {
    return TokenStore::instance();
}

UserInfoDto toDto(const auth::UserInfo& user) {
    return UserInfoDto{user.uid, user.name, user.provider};
}

AuthResultDto toDto(const auth::AuthResult& result) {
    return AuthResultDto{result.token, toDto(result.user)};
}

// Runs a sign-in step, turning its failure into the operation's error text.
template <class F> auto signInStep(F&& step) {
    try {
        return step();
    } catch (const auth::AuthError& e) {
        throw OpError(e.what());
    }
}

// 1: AuthResultDto(Str, Str, Str, Str, U64) // endpoint, suggested uid, suggested name, challenge, nonce
Payload authAnon(wire::Reader& in) {
    const std::string endpoint = in.str();
    const std::string uid = in.str();
    const std::string name = in.str();
    const std::string challenge = in.str();
    const uint64_t nonce = in.u64();
    return encode<AuthResultDto>(
        toDto(signInStep([&] { return auth::signInAnonymously(endpoint, uid, name, challenge, nonce); })));
}

// 2: Unit()
Payload authClearCadraToken(wire::Reader&) {
    tokens().clear(TokenKind::Cadra);
    return unit();
}

// 3: Unit() — the sign-out: the Google credential behind fresh identity tokens goes with it.
Payload authClearToken(wire::Reader&) {
    tokens().clear(TokenKind::Session);
    tokens().clear(TokenKind::Google);
    return unit();
}

// 4: Opt<UserInfoDto>(Str) // session token
Payload authDecodeJwt(wire::Reader& in) {
    const std::optional<auth::UserInfo> user = auth::decodeJwt(in.str());
    return encode<Opt<UserInfoDto>>(user ? std::optional<UserInfoDto>(toDto(*user)) : std::nullopt);
}

// 5: ChallengeDto(Str) // endpoint
Payload authFetchChallenge(wire::Reader& in) {
    const std::string endpoint = in.str();
    const auth::Challenge c = signInStep([&] { return auth::fetchChallenge(endpoint); });
    return encode<ChallengeDto>(ChallengeDto{c.challenge, c.bits, c.suggestedName, c.suggestedUid});
}

// 6: AuthResultDto(Str, Opt<Str>, Callback) // endpoint, current token, open-URL callback
Payload authGoogle(wire::Reader& in) {
    const std::string endpoint = in.str();
    const std::optional<std::string> current = in.read<Opt<Str>>();
    const uint64_t handle = in.u64();
    Frame* frame = Frame::current();
    std::shared_ptr<AppCallback> openUrl = frame ? AppCallback::fromHandle(handle, *frame) : nullptr;
    if (!openUrl) throw OpError("the open-URL callback handle is not valid");
    const auth::AuthResult result = signInStep([&] {
        return auth::signInWithGoogle(
            endpoint, current, [&](const std::string& url) { return openUrl->invoke(url); }, tokens());
    });
    return encode<AuthResultDto>(toDto(result));
}

// 7: Str()
Payload authGoogleFreshIdToken(wire::Reader&) {
    return encode<Str>(signInStep([] { return auth::freshGoogleIdToken(tokens()); }));
}

// 8: Opt<Str>()
Payload authLoadCadraToken(wire::Reader&) {
    return encode<Opt<Str>>(tokens().load(TokenKind::Cadra));
}

// 9: Opt<Str>()
Payload authLoadToken(wire::Reader&) {
    return encode<Opt<Str>>(tokens().load(TokenKind::Session));
}

// 10: Unit(Str) // learning-service token
Payload authSaveCadraToken(wire::Reader& in) {
    tokens().save(TokenKind::Cadra, in.str());
    return unit();
}

// 11: Unit(Str) // session token
Payload authSaveToken(wire::Reader& in) {
    tokens().save(TokenKind::Session, in.str());
    return unit();
}

// 12: Unit(Str) // data folder
Payload authSetDataDir(wire::Reader& in) {
    tokens().setDataDir(in.str());
    return unit();
}

// 13: U64(Str, U64) // challenge, difficulty bits
Payload authSolvePow(wire::Reader& in) {
    const std::string challenge = in.str();
    const uint64_t bits = in.u64();
    return encode<U64>(auth::solvePow(challenge, bits));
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
