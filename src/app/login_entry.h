#pragma once
// The sign-in entry of start-up: shows the sign-in page; once the student is through it stores
// "launched", settles whether onboarding is still due (a signed-in student's account profile may
// settle it, waiting at most 4 s) and replaces the page with the home shell, opened on the
// onboarding window or not.
#include <QtWidgets/QWidget>

#include <functional>

namespace quirn {

class AppState;
class HomeShell;
class LoginPage;

struct LoginEntryHost {
    // Puts a page in place of the current one (the root's setPage).
    std::function<void(QWidget* page)> setPage;
    // Runs with the shell once it is shown.
    std::function<void(HomeShell& shell)> shellShown;
};

// Makes the sign-in page; the host shows it with setPage.
LoginPage* makeLoginEntry(AppState& state, LoginEntryHost host);

} // namespace quirn
