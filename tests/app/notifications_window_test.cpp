// The notifications window through the shell: what its panel shows for each state of the load,
// the cards with their count, dismissal and actions, the tutor's prompt card, and the forced load
// of a guest that ends on the sign-in panel.
#include "account/notifications_overlay.h"
#include "app/home_shell.h"
#include "app/window_routes.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_cadra.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "ui/shared_views.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quirn;
using K = WindowKind;

namespace {

bool until(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

CadraNotification notice(const char* id, const char* kind, const char* title, const char* action,
                         std::optional<qint64> item = std::nullopt) {
    CadraNotification n;
    n.id = QString::fromLatin1(id);
    n.kind = QString::fromLatin1(kind);
    n.title = QString::fromLatin1(title);
    n.body = QStringLiteral("Body of ") + n.title;
    n.time = QStringLiteral("2h");
    n.itemId = item;
    n.action = QString::fromLatin1(action);
    return n;
}

struct AlertsShell {
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    std::unique_ptr<AppState> state;
    QWidget window;
    HomeShell* shell = nullptr;
    QList<K> built; // what the recording builders made

    // The shell's conversations are kept in the fixture's own folder, not beside other tests'.
    ~AlertsShell() { qunsetenv("QUIRN_DATA_DIR"); }
    void start() {
        qputenv("QUIRN_DATA_DIR", temp.path().toUtf8());
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return &prefs; });
        test::waitTask(state->init(temp.file("data")));
        // No identity token for a guest: the sign-in gate refuses at once.
        state->cadra().native.freshIdToken = []() -> QCoro::Task<QString> {
            throw std::runtime_error("no Google session");
            co_return QString();
        };
        state->cadra().baseUrl = QStringLiteral("http://127.0.0.1:1"); // nothing listens there
        state->cadra().notificationsLoaded = true;
        window.resize(1280, 800);
        shell = new HomeShell(*state, false, &window);
        for (K k : {K::exam, K::lesson, K::diagnostic}) {
            shell->setBuilder(k, [this, k](HomeShell&, QWidget* parent) {
                built << k;
                return new QWidget(parent);
            });
        }
        shell->setGeometry(window.rect());
        shell->show();
        window.show();
        test::settle(4);
        // The shell opens on the desk; these checks start from the bare canvas with nothing
        // loaded. The desk's own (unforced) notifications load stays a no-op meanwhile, so no
        // refusal of it lands in a check later.
        shell->closeAll();
        test::settle(4);
        // The closed desk goes with its veil, whose deletion a test's own turns never run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state->cadra().notificationsLoaded = false;
    }
    // Holds the list still: a load that runs already makes the window's own forced load a no-op.
    void list(std::vector<CadraNotification> items) {
        state->cadra().notificationsLoading = true;
        state->cadra().notifications = std::move(items);
        state->notifyListeners();
        test::settle(4);
    }
    NotificationsOverlay* alerts() const { return dynamic_cast<NotificationsOverlay*>(shell->topView()); }
};

} // namespace

TEST(NotificationsWindow, AGuestsForcedLoadEndsOnTheSignInPanel) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    AlertsShell f;
    f.start();
    int signIns = 0;
    f.shell->setSignInRunner([&signIns]() -> QCoro::Task<bool> {
        ++signIns;
        co_return false;
    });
    ASSERT_TRUE(f.shell->open(K::alerts));
    EXPECT_EQ(f.shell->cornerButton()->accessibleName(), QStringLiteral("Back"));
    ASSERT_TRUE(until([&] { return f.state->cadra().notificationsError.has_value(); }));
    test::settle(4);
    EXPECT_EQ(f.state->cadra().notificationsError, QStringLiteral("sign in for reminders"));
    auto* status = f.alerts()->findChild<SurfaceStatus*>(QStringLiteral("status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->kind(), SurfaceStatusKind::signIn);
    EXPECT_GE(status->height(), 232);
    test::snapshotWidget(f.window, QStringLiteral("notifications_sign_in"));
    // Its sign-in action runs the shell's sign-in; a failed one changes nothing more.
    for (QAbstractButton* b : status->findChildren<QAbstractButton*>())
        if (b->text().contains(QStringLiteral("Sign in"), Qt::CaseInsensitive)) QTest::mouseClick(b, Qt::LeftButton);
    test::settle(4);
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(f.shell->stack(), QList<K>{K::alerts});
}

TEST(NotificationsWindow, ThePanelShowsTheLoadTheListOrTheCaughtUpLine) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    AlertsShell f;
    f.start();
    ASSERT_TRUE(f.shell->open(K::alerts));
    f.list({});
    EXPECT_NE(f.alerts()->findChild<QWidget*>(QStringLiteral("spinner")), nullptr) << "loading, nothing listed";
    f.state->cadra().notificationsLoading = false;
    f.state->cadra().notificationsError.reset();
    f.state->notifyListeners();
    test::settle(4);
    EXPECT_EQ(f.alerts()->shownTexts(), (QStringList{"Notifications", "YOUR REMINDERS", "You're all caught up."}));

    f.list({notice("todos", "nudge", "Today's plan", "todos"), notice("r1", "result", "Paper graded", "exam"),
            notice("l1", "reminder", "Vectors lesson", "lesson", 42)});
    EXPECT_EQ(f.alerts()->shownTexts(),
              (QStringList{"Notifications", "3 new", "YOUR REMINDERS", "Today's plan", "Body of Today's plan",
                           "Paper graded", "Body of Paper graded", "Vectors lesson", "Body of Vectors lesson"}))
        << "a load in progress with a list shows the list";
    EXPECT_EQ(f.alerts()->findChild<QWidget*>(QStringLiteral("spinner")), nullptr);
    const QRect panel = f.alerts()->panel()->geometry();
    EXPECT_EQ(panel.width(), NotificationsOverlay::kPanelWidth);
    EXPECT_EQ(panel.right() + 1, 1280 - NotificationsOverlay::kPanelMargin);
    // Below the desktop window's caption buttons, which stand over the top right corner (6 from
    // the top, 30 high): the panel never runs under them.
    EXPECT_EQ(panel.top(), NotificationsOverlay::kBelowCaptionButtons);
    EXPECT_GT(panel.top(), 6 + 30);
    test::snapshotWidget(f.window, QStringLiteral("notifications_list"));

    // Dismissing the first card removes it at once; the next becomes the featured one.
    auto* dismiss = f.alerts()->cards().first()->findChild<QAbstractButton*>(QStringLiteral("dismiss"));
    ASSERT_NE(dismiss, nullptr);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    test::settle(4);
    ASSERT_EQ(f.alerts()->cards().size(), 2);
    EXPECT_TRUE(f.alerts()->shownTexts().contains("2 new"));
    EXPECT_EQ(f.alerts()->shownTexts()[3], QStringLiteral("Paper graded"));
    EXPECT_EQ(f.state->cadra().dismissedNotificationIds, QStringList{"todos"});
    EXPECT_EQ(f.prefs.getStringList(QStringLiteral("notif_dismissed")), QStringList{"todos"});
}

TEST(NotificationsWindow, ACardsTapRunsItsActionThroughTheShell) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    struct Case {
        const char* action;
        std::optional<qint64> item;
        std::optional<K> opens;
    };
    const Case cases[] = {
        {"exam", std::nullopt, K::exam},  {"lesson", 42, K::lesson},         {"lesson", std::nullopt, std::nullopt},
        {"diagnostic", 7, K::diagnostic}, {"todos", std::nullopt, K::todos}, {"share", 3, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        AlertsShell f;
        f.start();
        ASSERT_TRUE(f.shell->open(K::alerts));
        f.list({notice("n", "tip", "Tap me", c.action, c.item)});
        ASSERT_EQ(f.alerts()->cards().size(), 1);
        QTest::mouseClick(f.alerts()->cards().first(), Qt::LeftButton, {}, QPoint(60, 20));
        test::settle(4);
        if (c.opens) {
            EXPECT_EQ(f.shell->stack(), (QList<K>{K::alerts, *c.opens}));
        } else {
            EXPECT_EQ(f.shell->stack(), QList<K>{K::alerts});
        }
        if (c.opens == K::lesson) {
            EXPECT_EQ(f.state->cadra().lessonTargetItemId, 42);
        }
    }
}

TEST(NotificationsWindow, TheTutorsPromptCardShowsOnceRevealedAndAnswersGoToTheTutor) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    AlertsShell f;
    f.start();
    ASSERT_TRUE(f.shell->open(K::alerts));
    f.list({});
    auto& events = f.state->brioEvents();
    BrioPrompt prompt;
    prompt.promptId = QStringLiteral("p1");
    prompt.question = QStringLiteral("What is 7 times 8?");
    prompt.choices = {"54", "56", "64"};
    events.brioPrompt = prompt;
    f.state->notifyListeners();
    test::settle(4);
    EXPECT_EQ(f.alerts()->promptCard(), nullptr) << "not revealed yet";
    events.promptRevealed = true;
    f.state->notifyListeners();
    test::settle(4);
    ASSERT_NE(f.alerts()->promptCard(), nullptr);
    EXPECT_EQ(f.alerts()->promptTexts(), (QStringList{"Brio", "IN SESSION", "What is 7 times 8?", "54", "56", "64"}));
    const QRect card = f.alerts()->promptCard()->geometry();
    EXPECT_EQ(card.left(), NotificationsOverlay::kPromptMargin);
    EXPECT_EQ(card.bottom() + 1, 800 - NotificationsOverlay::kPromptMargin);
    EXPECT_EQ(card.width(), NotificationsOverlay::kPromptWidth);
    test::snapshotWidget(f.window, QStringLiteral("notifications_prompt"));
    const auto choices = f.alerts()->promptCard()->findChildren<QAbstractButton*>(QStringLiteral("choice"));
    ASSERT_EQ(choices.size(), 3);
    QTest::mouseClick(choices[1], Qt::LeftButton);
    test::settle(4);
    EXPECT_FALSE(events.brioPrompt.has_value());
    EXPECT_EQ(f.alerts()->promptCard(), nullptr) << "answering removes the card";
    ASSERT_FALSE(events.chatMessages.empty());
    EXPECT_EQ(events.chatMessages.back().text, QStringLiteral("56"));
}
