/*
 * Takes the student from the sign-in page to the home shell in one coroutine: it records the
 * launch, settles whether onboarding is due, then builds the shell and hands it to the host.
 */
#include "app/login_entry.h"

#include "account/login_page.h"
#include "app/home_shell.h"
#include "app/startup.h"
#include "log/log.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_settings.h"

#include <QtCore/QPointer>

#include <qcoro/qcorotask.h>

namespace quirn {

namespace {

// Both parameters are taken by value so that they live in the coroutine's frame across the wait,
// even after the page whose handler started it is gone.
QCoro::Task<void> enterHome(QPointer<AppState> state, LoginEntryHost host) {
    if (!state) co_return;
    PreferenceStore* store = state->prefs();
    if (store) prefs::write(*store, prefs::kLaunched, true);
    // Without a preference store this is false, so onboarding is passed on as still due.
    const bool onboarded = store && prefs::read(*store, prefs::kOnboarded);
    AppState* s = state.data();
    auto resolving = resolveOnboarding([s]() { return s->settings().adoptRemoteProfile(); }, !onboarded, s->isGuest(),
                                       [s]() -> QCoro::Task<void> {
                                           if (s->prefs()) prefs::write(*s->prefs(), prefs::kOnboarded, true);
                                           co_return;
                                       });
    const bool startWithOnboarding = co_await resolving;
    // The state may have been destroyed during the wait, and the shell takes it by reference.
    if (!state) co_return;
    Log::i("Boot", "entered from sign-in", nlohmann::ordered_json{{"onboarding", startWithOnboarding}});
    auto* shell = new HomeShell(*state, startWithOnboarding);
    if (host.setPage) host.setPage(shell);
    if (host.shellShown) host.shellShown(*shell);
}

} // namespace

LoginPage* makeLoginEntry(AppState& state, LoginEntryHost host) {
    QPointer<AppState> s(&state);
    // The page's button handler is still running when this is called: the page is replaced, and
    // deleted later by the host, after it returns.
    return new LoginPage(state, [s, host] { enterHome(s, host); });
}

} // namespace quirn
