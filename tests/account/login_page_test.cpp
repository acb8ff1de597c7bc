// The sign-in page offscreen: its layout by window size, the dots, "Continue as Guest", and
// Google sign-in run through the native core against the loopback web API fake (failure, then
// success); and the start-up entry that stores "launched" and opens the home shell.
#include "account/login_page.h"
#include "app/home_shell.h"
#include "app/login_entry.h"
#include "app/startup.h"
#include "bridge/native_core.h"
#include "library/real_core.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/sign_in_opener.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/fake_web_api/fake_web_api.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// Several passes, because handling one batch of events can post further ones, such as a layout
// request after a show.
void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Waits in real time, not on the fake clock, and keeps the event loop turning so that queued work
// can finish. The condition is tested before the time limit, so one that already holds succeeds at
// once.
bool until(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Member order matters: the page goes first on destruction, while the clock and state it was given
// still exist, and the temporary directory that holds the preference file goes last.
struct LoginFixture {
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    std::unique_ptr<AppState> state;
    test::FakeClock clock;
    int entered = 0;
    std::unique_ptr<LoginPage> page;

    // With init false the state is never initialised, which is enough for layout and guest tests
    // and needs no native core. The size is applied before show, so the first layout already uses
    // it.
    void start(bool init = true, QSize size = {1280, 800}) {
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return &prefs; });
        if (init) test::waitTask(state->init(temp.file("data")));
        page = std::make_unique<LoginPage>(
            *state, [this] { ++entered; }, nullptr, clock);
        page->resize(size);
        page->show();
        settle();
    }
};

} // namespace

TEST(LoginPage, TheTextColumnAndTheAnimationFollowTheWindow) {
    struct Case {
        int width, column;
    };
    // From 720 up the column is 620; below that it is the window less 64, so 719 gives 655 and is
    // wider than at 720.
    for (const Case& c : {Case{1280, 620}, Case{720, 620}, Case{719, 655}, Case{300, 236}})
        EXPECT_EQ(LoginPage::textColumnWidth(c.width), c.column) << c.width;

    // 800 x 600 into 1280 x 800 covers at 1.6 and is drawn at 80 % of that: 1024 x 768.
    const QRectF first = LoginPage::animationRect({1280, 800}, {800, 600}, 0);
    // Centred: (1280 - 1024) / 2 = 128 and (800 - 768) / 2 = 16. The later slides have the same
    // size but sit 80 higher.
    EXPECT_EQ(first, QRectF(128, 16, 1024, 768));
    for (int i = 1; i < LoginCarousel::kSlideCount; ++i)
        EXPECT_EQ(LoginPage::animationRect({1280, 800}, {800, 600}, i), first.translated(0, -80)) << i;
    // In a tall window the height decides the cover scale: 1000 / 600 beats 600 / 800, and 80 % of
    // it turns 800 x 600 into about 1066.7 x 800.
    EXPECT_EQ(LoginPage::animationRect({600, 1000}, {800, 600}, 0).size(), QSizeF(1066.6666666666667, 800));
}

TEST(LoginPage, ShowsTheSlideOverItsAnimationAndTheDotsJump) {
    LoginFixture f;
    f.start(false);
    EXPECT_TRUE(f.page->animationLoaded()) << "the packaged slide animations are readable";
    test::snapshotWidget(*f.page, QStringLiteral("login_page_slide1"));
    EXPECT_EQ(f.page->dotRect(0).size(), QSizeF(20, 7)) << "the current dot is the pill";
    EXPECT_EQ(f.page->dotRect(3).size(), QSizeF(7, 7));
    EXPECT_EQ(f.page->dotRect(0).bottom(), 800 - LoginPage::kDotsBottom);
    // The middle of the whole row, from the first dot's left edge to the last one's right, lies at
    // half of 1280 even though one dot is a wide pill.
    EXPECT_NEAR(f.page->dotRect(0).left() + (f.page->dotRect(6).right() - f.page->dotRect(0).left()) / 2, 640, 0.01);

    // A tap on dot 4 fades out, shows slide 4 and fades in; its dot grows into the pill.
    QTest::mouseClick(f.page.get(), Qt::LeftButton, {}, f.page->dotRect(3).center().toPoint());
    // The first fade period ends the fade-out, where the index changes; the second ends the
    // fade-in, after which the pill has its full width.
    f.clock.advance(LoginCarousel::kFadeMs);
    EXPECT_EQ(f.page->carousel().index(), 3);
    f.clock.advance(LoginCarousel::kFadeMs);
    EXPECT_EQ(f.page->dotRect(3).size(), QSizeF(20, 7));
    EXPECT_EQ(f.page->dotRect(0).size(), QSizeF(7, 7));
    EXPECT_TRUE(f.page->animationLoaded());
    test::snapshotWidget(*f.page, QStringLiteral("login_page_slide4"));

    f.page->resize(719, 900);
    settle();
    test::snapshotWidget(*f.page, QStringLiteral("login_page_narrow"));
    // QRect::right() and bottom() are one less than the true edge, hence the + 1 here. The dot
    // checks above use QRectF, which has no such offset.
    EXPECT_EQ(f.page->guestButton()->geometry().right() + 1, 719 - LoginPage::kEdge);
    EXPECT_EQ(f.page->guestButton()->geometry().bottom() + 1, 900 - LoginPage::kEdge);
    EXPECT_EQ(f.page->googleButton()->geometry().bottom() + 1 + 10, f.page->guestButton()->y());
}

TEST(LoginPage, GuestEntersAtOnceAndOnlyOnce) {
    LoginFixture f;
    f.start(false);
    QTest::mouseClick(f.page->guestButton(), Qt::LeftButton);
    // The fixture's callback only counts and leaves the page in place, so this second click
    // reaches the same button.
    QTest::mouseClick(f.page->guestButton(), Qt::LeftButton);
    EXPECT_EQ(f.entered, 1);
    EXPECT_TRUE(f.state->isGuest()) << "no sign-in happens for a guest";
}

TEST(LoginPage, GoogleSignInFailsWithANoticeThenSucceeds) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::FakeWebApi::Options denying;
    denying.denyWith = "access_denied";
    test::FakeWebApi api(denying);
    // Set before the fixture starts, so the core already points at the fake when the sign-in
    // begins.
    NativeCore::instance().setWebApiEndpoint(QString::fromStdString(api.endpoint()));
    LoginFixture f;
    f.start();
    int opened = 0;
    // The opener is shared beyond this test and captures a local by reference. A destructor clears
    // it even when a failed ASSERT returns early.
    struct OpenerReset {
        ~OpenerReset() { setSignInUrlOpener({}); }
    } resetOpener;
    // The browser: follow the address and its redirects, off the UI thread as a browser would.
    setSignInUrlOpener([&opened](QString url) -> QCoro::Task<void> {
        ++opened;
        auto following = QtConcurrent::run([url] { return test::followLikeBrowser(url.toStdString()); });
        co_await following;
    });

    QTest::mouseClick(f.page->googleButton(), Qt::LeftButton);
    // Checked before any events are processed, so the click itself must have made the page busy.
    EXPECT_TRUE(f.page->busy());
    EXPECT_EQ(f.page->googleButton()->text(), QString::fromUtf8("Signing in\u2026"));
    EXPECT_FALSE(f.page->googleButton()->isEnabled()) << "a second tap does nothing";
    test::snapshotWidget(*f.page, QStringLiteral("login_page_signing_in"));
    ASSERT_TRUE(until([&] { return !f.page->busy(); }));
    EXPECT_EQ(f.page->errorText(), LoginPage::kFailed);
    EXPECT_EQ(f.entered, 0);
    EXPECT_TRUE(f.page->googleButton()->isEnabled());
    EXPECT_TRUE(f.state->isGuest());
    test::snapshotWidget(*f.page, QStringLiteral("login_page_failed"));

    // Changes the running fake, so the same page and endpoint now get a successful answer.
    api.options().denyWith.clear();
    QTest::mouseClick(f.page->googleButton(), Qt::LeftButton);
    EXPECT_TRUE(f.page->errorText().isEmpty()) << "a new attempt clears the notice";
    // Waits for the entry callback, not for busy to clear, because busy stays set after a success.
    ASSERT_TRUE(until([&] { return f.entered == 1; }));
    EXPECT_TRUE(f.page->busy()) << "busy stays: the page is about to be replaced";
    EXPECT_EQ(opened, 2);
    // An ASSERT, since the next line dereferences the user.
    ASSERT_TRUE(f.state->user());
    EXPECT_EQ(f.state->user()->name, "Ada Lovelace");
    EXPECT_FALSE(f.state->isGuest());
}

TEST(LoginPage, ABrowserThatCannotStartOffersTheAddressToOpenByHand) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::FakeWebApi api;
    NativeCore::instance().setWebApiEndpoint(QString::fromStdString(api.endpoint()));
    LoginFixture f;
    f.start();
    struct OpenerReset {
        ~OpenerReset() { setSignInUrlOpener({}); }
    } resetOpener;
    QString handed;
    setSignInUrlOpener([&handed](QString url) -> QCoro::Task<void> {
        handed = url;
        throw std::runtime_error("no browser could be started");
        // Never reached, but the keyword makes the lambda a coroutine, so the exception is carried
        // by the returned task instead of leaving the call directly.
        co_return;
    });
    QTest::mouseClick(f.page->googleButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return !f.page->manualAddressMessage().isEmpty(); }, 5000))
        << "the page says what happened instead of spinning";
    EXPECT_TRUE(f.page->busy()) << "the sign-in still waits for the address to be opened";
    auto* address = f.page->findChild<QLineEdit*>(QStringLiteral("manualSignInAddress"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), handed) << "the address offered is the one the sign-in waits on";
    EXPECT_TRUE(address->isReadOnly());
    test::snapshotWidget(*f.page, QStringLiteral("login_page_no_browser"));

    // The student opens it in a browser of their own; the sign-in then goes through.
    auto following = QtConcurrent::run([url = address->text()] { return test::followLikeBrowser(url.toStdString()); });
    ASSERT_TRUE(until([&] { return f.entered == 1; }));
    // result() blocks without processing events, so it comes after until() has let the sign-in
    // finish. A non-empty result is printed as the reason for the failure.
    EXPECT_TRUE(following.result().empty()) << following.result();
    EXPECT_FALSE(f.state->isGuest());
}

TEST(LoginPage, WorksFromTheKeyboard) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    LoginFixture f;
    f.start();
    // hasFocus() is true only in the active window, so the page is activated before its focus is
    // checked.
    f.page->activateWindow();
    f.page->setFocus();
    settle();
    EXPECT_TRUE(f.page->googleButton()->hasFocus()) << "the Google button takes the page's focus";
    QTest::keyClick(f.page->googleButton(), Qt::Key_Tab);
    settle();
    // keyClick delivers to the widget it is given, focused or not, so the focus has to be asserted
    // before Return is sent.
    ASSERT_TRUE(f.page->guestButton()->hasFocus()) << "Tab goes on to the guest button";
    test::snapshotWidget(*f.page, QStringLiteral("login_page_guest_focused"));
    QTest::keyClick(f.page->guestButton(), Qt::Key_Return);
    EXPECT_EQ(f.entered, 1) << "Enter presses the focused button";
}

TEST(LoginEntry, EnteringStoresLaunchedAndOpensTheShellOnOnboarding) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    LoginFixture f;
    f.start();
    // Declared after the fixture, so the window and the pages parented to it are destroyed while
    // the fixture's state still exists.
    QWidget window;
    window.resize(1280, 800);
    window.show();
    QWidget* shown = nullptr;
    HomeShell* shell = nullptr;
    LoginEntryHost host;
    host.setPage = [&](QWidget* page) {
        // The old page may be the one whose click started the swap, so its deletion waits for the
        // event loop. Passing the page already shown must not delete it.
        if (shown && shown != page) shown->deleteLater();
        page->setParent(&window);
        page->setGeometry(window.rect());
        // setParent() hides a widget, so it has to be shown again.
        page->show();
        shown = page;
    };
    host.shellShown = [&](HomeShell& s) { shell = &s; };
    LoginPage* page = makeLoginEntry(*f.state, host);
    host.setPage(page);
    // Asked before the click, while "launched" is not yet stored; the same question below gets the
    // other answer.
    EXPECT_TRUE(test::waitTask(chooseFirstScreen(*f.state)).showLogin) << "a fresh guest meets the sign-in page";
    QTest::mouseClick(page->guestButton(), Qt::LeftButton);
    // The shell may arrive after the click returns, and stopping here on a timeout keeps the next
    // line from using a null pointer.
    ASSERT_TRUE(until([&] { return shell != nullptr; }, 5000));
    EXPECT_EQ(shell->stack(), QList<WindowKind>{WindowKind::onboarding});
    EXPECT_TRUE(prefs::read(f.prefs, prefs::kLaunched));
    // The next start goes past the sign-in page.
    const FirstScreen next = test::waitTask(chooseFirstScreen(*f.state));
    EXPECT_FALSE(next.showLogin);
    EXPECT_TRUE(next.startWithOnboarding);
}
