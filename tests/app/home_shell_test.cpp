// The home shell: the routing table, the corner button's place, the stored app mode, the window
// stack and the Escape order (with the canvas's board, tutor panel and selection), the explain
// action's notices, Ctrl+Shift+D, coalesced refreshes, and the notebooks window over
// the real notebook store.
#include "app/app_mode.h"
#include "app/home_shell.h"
#include "app/perf_strip.h"
#include "app/window_routes.h"
#include "bridge/api/auth_api.h"
#include "bridge/api/brio_api.h"
#include "canvas/canvas_page.h"
#include "canvas/canvas_rails.h"
#include "canvas/canvas_toolkit.h"
#include "canvas/canvas_tools.h"
#include "canvas/flag_targets.h"
#include "desk/dashboard_overlay.h"
#include "desk/games/warm_up_overlay.h"
#include "desk/notebook_menu.h"
#include "desk/notebooks_overlay.h"
#include "library/real_core.h"
#include "notebook/notebook_dialogs.h"
#include "platform/preferences.h"
#include "sim_tutor/sim_tutor.h"
#include "state/app_state.h"
#include "state/app_state_board_sessions.h"
#include "state/app_state_brio.h"
#include "state/app_state_brio_events.h"
#include "state/app_state_filum.h"
#include "state/app_state_library.h"
#include "state/app_state_settings.h"
#include "state/app_state_strokes.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "whiteboard/live_board.h"

#include <QtCore/QDir>
#include <QtGui/QCloseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace quirn;
using K = WindowKind;

namespace {

// A shell in a top-level window at a desktop size, able to stack any kind.
struct ShellFixture {
    test::FakeSecureStorage secure;
    AppState state{secure};
    QWidget window;
    HomeShell* shell = nullptr;
    explicit ShellFixture(bool anyKind = true, bool onboarding = false) {
        window.resize(1280, 800);
        shell = new HomeShell(state, onboarding, &window);
        if (anyKind) {
            shell->setStackableKinds([](K k) { return k != K::none; });
            shell->goTo(onboarding ? K::onboarding : K::desk);
        }
        shell->setGeometry(window.rect());
        window.show();
        test::settle(3);
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : shell;
        QTest::keyClick(target, Qt::Key(key), mods);
        test::settle(3);
    }
};

// A sheet laid over the whole window beside the shell, as the notebook switcher and the notebook
// sheets are; it may refuse to close.
class Sheet : public QWidget {
public:
    explicit Sheet(QWidget* window, bool refuses = false) : QWidget(window), refuses_(refuses) {
        setGeometry(window->rect());
        show();
        raise();
    }
    int closeAsked = 0;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++closeAsked;
        refuses_ ? e->ignore() : e->accept();
    }

private:
    bool refuses_;
};

// A shell over an AppState initialised against the real store with its own preference file, so
// that the stored mode is read as at a real start. Null when the native core was not built.
struct StoredShell {
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    AppState state{secure};
    QWidget window;
    HomeShell* shell = nullptr;

    bool start(std::optional<QString> stored, bool onboarding = false, QSize size = {1280, 800},
               std::function<void(HomeShell&)> beforeShow = nullptr) {
        if (!test::openRealCore()) return false;
        if (stored) prefs.setString(QString::fromLatin1(kAppModeKey), *stored);
        state.setPreferenceSource([this] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
        window.resize(size);
        shell = new HomeShell(state, onboarding, &window);
        // Any kind may stand in the stack, the desk first as at a real start.
        shell->setStackableKinds([](K k) { return k != K::none; });
        shell->goTo(onboarding ? K::onboarding : K::desk);
        shell->setGeometry(window.rect());
        if (beforeShow) beforeShow(*shell);
        window.show();
        test::settle(3);
        return true;
    }
};

} // namespace

TEST(WindowRoutes, OneRowPerKindInOrderWithItsFrame) {
    const auto& rows = windowRoutes();
    ASSERT_EQ(int(rows.size()), kWindowKindCount);
    for (int i = 0; i < kWindowKindCount; ++i) {
        const auto kind = K(i);
        EXPECT_EQ(rows[i].kind, kind);
        EXPECT_EQ(windowKindFromName(windowKindName(kind)), kind) << rows[i].name;
    }
    EXPECT_EQ(windowKindFromName(QStringLiteral("Notebooks")), std::nullopt);

    struct Row {
        K kind;
        WindowFrame frame;
        double hint;
        bool byControls;
    };
    const Row expected[] = {
        {K::onboarding, WindowFrame::strong, kFullWidth, true},
        {K::desk, WindowFrame::close, 1140, true},
        {K::alerts, WindowFrame::back, kFullWidth, true},
        {K::lesson, WindowFrame::bare, kFullWidth, true},
        {K::notebooks, WindowFrame::close, 760, true},
        {K::preferences, WindowFrame::close, 640, true},
        {K::sync, WindowFrame::close, 640, false},
        {K::lab, WindowFrame::panel, kFullWidth, false},
        {K::machines, WindowFrame::close, kFullWidth, false},
        {K::writingLab, WindowFrame::close, kFullWidth, false},
    };
    for (const Row& r : expected) {
        const WindowRoute& route = routeOf(r.kind);
        EXPECT_EQ(route.frame, r.frame) << route.name;
        EXPECT_EQ(route.widthHint, r.hint) << route.name;
        EXPECT_EQ(route.openedByControls, r.byControls) << route.name;
    }
}

TEST(WindowRoutes, OnlyWindowsThatExistAreRoutedAndOffered) {
    const QList<K> built{K::onboarding,   K::alerts,       K::preferences,    K::notebooks,  K::todos, K::papers,
                         K::lesson,       K::experiments,  K::machines,       K::lab,        K::goals, K::syllabus,
                         K::catalog,      K::diagnostic,   K::goalAnalytics,  K::weekReview, K::exam,  K::coach,
                         K::learn,        K::encyclopedia, K::revise,         K::desk,       K::game,  K::today,
                         K::planProposal, K::renderLab,    K::handwritingLab, K::writingLab, K::sync,  K::pairing};
    for (const auto& row : windowRoutes()) EXPECT_EQ(isRouted(row.kind), built.contains(row.kind)) << row.name;
    // The real shell opens on the desk and refuses what has no window, so no control can lead to
    // a blank one.
    ShellFixture f(/*anyKind=*/false);
    EXPECT_EQ(f.shell->stack(), QList<K>{K::desk});
    ASSERT_NE(dynamic_cast<DashboardOverlay*>(f.shell->topView()), nullptr);
    EXPECT_FALSE(f.shell->open(K::none));
    EXPECT_EQ(f.shell->stack(), QList<K>{K::desk});
    EXPECT_TRUE(f.shell->open(K::notebooks));
    EXPECT_EQ(f.shell->stack(), (QList<K>{K::desk, K::notebooks}));
    ASSERT_NE(dynamic_cast<NotebooksOverlay*>(f.shell->topView()), nullptr);
    // The canvas's desk button leads to the desk now that it exists.
    f.shell->openDeskOrNotebooks();
    EXPECT_EQ(f.shell->stack(), (QList<K>{K::desk, K::notebooks, K::desk}));
    // A window that needs a primary goal shows nothing but its sheet without one.
    EXPECT_TRUE(f.shell->open(K::planProposal));
    EXPECT_FALSE(f.shell->conditionHolds(K::planProposal));
    // The warm-up card's Play opens the warm-up window on that warm-up.
    f.shell->openWarmUp(kWarmUps[1]);
    test::settle(3);
    EXPECT_EQ(f.shell->topKind(), K::game);
    auto* game = dynamic_cast<WarmUpOverlay*>(f.shell->topView());
    ASSERT_NE(game, nullptr);
    EXPECT_STREQ(game->selected().id, "steady_hand");
}

TEST(CornerButton, PlacementFollowsTheContentColumn) {
    struct Row {
        double width, hint;
        bool leading;
        double offset, top;
    };
    const Row rows[] = {
        {1280, 640, false, 266, 16}, {800, 640, false, 26, 58},         {700, 640, false, 16, 58},
        {800, 640, true, 26, 16},    {1280, kFullWidth, false, 16, 58}, {1280, NAN, true, 16, 16},
        {1280, 2000, false, 16, 58}, {1600, 1140, false, 176, 16},
    };
    for (const Row& r : rows) {
        const CornerPlace p = cornerButtonPlace(r.width, r.hint, r.leading, true);
        EXPECT_DOUBLE_EQ(p.offset, r.offset) << r.width << " " << r.hint;
        EXPECT_DOUBLE_EQ(p.top, r.top) << r.width << " " << r.hint;
    }
    EXPECT_DOUBLE_EQ(cornerButtonPlace(800, 640, false, false).top, 16) << "only desktops dodge the caption buttons";
}

TEST(AppMode, StoredValuesAndScreenDefaults) {
    test::TempDir temp;
    PreferenceStore prefs(temp.file("p.json"), QStringLiteral("quirn_test."));
    EXPECT_EQ(loadAppMode(&prefs), std::nullopt);
    EXPECT_EQ(loadAppMode(nullptr), std::nullopt);
    struct Row {
        const char* stored;
        std::optional<AppMode> loaded;
    };
    const Row rows[] = {{"chat", AppMode::chat}, {"app", AppMode::app},   {"Chat", std::nullopt},
                        {"", std::nullopt},      {"notes", std::nullopt}, {" app", std::nullopt}};
    for (const Row& r : rows) {
        prefs.setString(QString::fromLatin1(kAppModeKey), QString::fromLatin1(r.stored));
        EXPECT_EQ(loadAppMode(&prefs), r.loaded) << r.stored;
    }
    prefs.setBool(QString::fromLatin1(kAppModeKey), true);
    EXPECT_EQ(loadAppMode(&prefs), std::nullopt) << "another type counts as nothing stored";
    saveAppMode(&prefs, AppMode::app);
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kAppModeKey)), QStringLiteral("app"));
    saveAppMode(&prefs, AppMode::chat);
    EXPECT_EQ(loadAppMode(&prefs), AppMode::chat);

    EXPECT_EQ(defaultModeFor({1280, 800}), AppMode::app);
    EXPECT_EQ(defaultModeFor({500, 900}), AppMode::chat);
    EXPECT_EQ(defaultModeFor({600, 1000}), AppMode::app);
    EXPECT_EQ(defaultModeFor({599.5, 1000}), AppMode::chat);
    EXPECT_EQ(defaultModeFor({NAN, 300}), AppMode::app);
}

TEST(HomeShellStack, OpenGotoBackAndCloseAll) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    EXPECT_EQ(s.stack(), QList<K>{K::desk});
    s.closeAll();
    EXPECT_EQ(s.topKind(), K::none);
    EXPECT_EQ(s.veil(), nullptr);
    EXPECT_FALSE(s.blankSheet()->isVisible());

    s.open(K::today);
    s.open(K::today);
    EXPECT_EQ(s.stack(), QList<K>{K::today});
    s.open(K::goals);
    s.open(K::today);
    EXPECT_EQ(s.stack(), (QList<K>{K::today, K::goals, K::today}));
    EXPECT_TRUE(s.blankSheet()->isVisible());
    s.back();
    EXPECT_EQ(s.topKind(), K::goals);
    EXPECT_FALSE(s.open(K::none));
    s.goTo(K::lesson);
    EXPECT_EQ(s.stack(), QList<K>{K::lesson});
    EXPECT_EQ(s.cornerButton(), nullptr) << "a bare window brings its own back control";
    s.open(K::alerts);
    ASSERT_NE(s.cornerButton(), nullptr);
    EXPECT_EQ(s.cornerButton()->accessibleName(), QStringLiteral("Back"));
    EXPECT_EQ(s.cornerButton()->x(), 16);
    s.open(K::preferences);
    ASSERT_NE(s.cornerButton(), nullptr);
    EXPECT_EQ(s.cornerButton()->accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(s.cornerButton()->geometry().right() + 1, 1280 - 266);
    EXPECT_EQ(s.cornerButton()->y(), 16);
    QTest::mouseClick(s.cornerButton(), Qt::LeftButton);
    EXPECT_EQ(s.topKind(), K::alerts);
    s.back();
    s.back();
    s.back();
    EXPECT_TRUE(s.stack().isEmpty());
}

TEST(HomeShellStack, ModeSwitchEmptiesTheStackAndBringsTheDeskBack) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    s.open(K::today);
    s.open(K::goals);
    ASSERT_EQ(s.stack().size(), 3);
    s.setMode(AppMode::chat);
    EXPECT_TRUE(s.stack().isEmpty());
    EXPECT_EQ(s.mode(), AppMode::chat);
    s.setMode(AppMode::app);
    EXPECT_EQ(s.stack(), QList<K>{K::desk});
}

TEST(HomeShellStack, ModeSwitchIsANoOpForTheShownModeAndLeavingTheCanvasDropsItsHooks) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    s.setCanvasOverlayActive(true);
    s.setCanvasEscapeHandler([] { return true; });
    QWidget* canvas = s.baseLayer();
    s.setMode(AppMode::app);
    EXPECT_EQ(s.baseLayer(), canvas) << "switching to the mode shown rebuilds nothing";
    EXPECT_EQ(s.stack(), QList<K>{K::desk});
    s.setMode(AppMode::chat);
    EXPECT_FALSE(s.canvasOverlayActive());
    s.closeAll();
    EXPECT_FALSE(s.escape()) << "the canvas's Escape handler left with the canvas";
    EXPECT_TRUE(s.canNavigateBack());
    s.setMode(AppMode::app);
    EXPECT_NE(s.baseLayer(), nullptr);
    EXPECT_EQ(s.stack(), QList<K>{K::desk}) << "app mode into an empty stack opens the desk";
}

TEST(HomeShellStack, LeavingChatModeEndsTheChatBoardSoACallOnThePageDrawsBesideThePage) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    AppStateBoardSessions& boards = f.state.boardSessions();
    s.setMode(AppMode::chat);
    ASSERT_TRUE(boards.beginChatBoardRecording(QStringLiteral("show me on the board")));
    // Back on the page, the next board of a call is the page's: recorded on it and shown beside it.
    s.setMode(AppMode::app);
    EXPECT_FALSE(f.state.brioEvents().chatBoardRecording);
    EXPECT_TRUE(boards.beginBoardRecording(0, QStringLiteral("show me on the board")));
    EXPECT_EQ(boards.boardPage, 0);
}

// The stored mode, read once at start against the real preference store.
TEST(HomeShellStoredMode, TheStoredModeOrTheScreensDefaultDecidesTheFirstScreen) {
    struct Row {
        const char* name;
        std::optional<QString> stored;
        bool onboarding;
        QSize size;
        AppMode mode;
        QList<K> stack;
    };
    const Row rows[] = {
        {"stored chat", QStringLiteral("chat"), false, {1280, 800}, AppMode::chat, {}},
        {"stored chat under onboarding", QStringLiteral("chat"), true, {1280, 800}, AppMode::chat, {K::onboarding}},
        {"stored app", QStringLiteral("app"), false, {500, 900}, AppMode::app, {K::desk}},
        {"nothing stored, small screen", std::nullopt, false, {500, 900}, AppMode::chat, {}},
        {"nothing stored, desktop", std::nullopt, false, {1280, 800}, AppMode::app, {K::desk}},
        {"other letter case", QStringLiteral("Chat"), false, {1280, 800}, AppMode::app, {K::desk}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        StoredShell f;
        if (!f.start(r.stored, r.onboarding, r.size)) GTEST_SKIP() << "the native core was not built";
        EXPECT_EQ(f.shell->mode(), r.mode);
        EXPECT_EQ(f.shell->stack(), r.stack);
        const bool canvas = f.shell->baseLayer()->findChild<CanvasPage*>() != nullptr;
        EXPECT_EQ(canvas, r.mode == AppMode::app) << "the canvas in app mode, the conversations page in chat";
    }
}

TEST(HomeShellStoredMode, AStudentsSwitchBeforeTheStoredModeArrivesWins) {
    {
        StoredShell f;
        if (!f.start(QStringLiteral("app"), false, {1280, 800}, [](HomeShell& s) { s.setMode(AppMode::chat); }))
            GTEST_SKIP() << "the native core was not built";
        EXPECT_EQ(f.shell->mode(), AppMode::chat);
        EXPECT_TRUE(f.shell->stack().isEmpty());
        EXPECT_EQ(f.prefs.getString(QString::fromLatin1(kAppModeKey)), QStringLiteral("chat"));
    }
    {
        // Picking app while nothing is set yet changes nothing, so the stored chat still applies.
        StoredShell f;
        ASSERT_TRUE(f.start(QStringLiteral("chat"), false, {1280, 800}, [](HomeShell& s) { s.setMode(AppMode::app); }));
        EXPECT_EQ(f.shell->mode(), AppMode::chat);
        EXPECT_TRUE(f.shell->stack().isEmpty());
    }
}

TEST(HomeShellKeys, EscapePeelsOneWindowPerPressThenReachesTheCanvas) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    int canvasCalls = 0;
    s.setCanvasEscapeHandler([&] {
        ++canvasCalls;
        return true;
    });
    s.open(K::today);
    s.open(K::goals);
    ASSERT_EQ(s.stack().size(), 3);
    for (int left = 2; left >= 0; --left) {
        f.press(Qt::Key_Escape);
        EXPECT_EQ(s.stack().size(), left);
        EXPECT_EQ(canvasCalls, 0);
    }
    f.press(Qt::Key_Escape);
    EXPECT_EQ(canvasCalls, 1) << "the fourth press reaches the canvas once";
    s.setCanvasEscapeHandler(nullptr);
    EXPECT_FALSE(s.escape());
    // Escape in chat mode with nothing open handles nothing.
    s.setCanvasEscapeHandler([&] { return ++canvasCalls > 0; });
    s.setMode(AppMode::chat);
    EXPECT_FALSE(s.escape());
}

TEST(HomeShellKeys, EscapeDuringOnboardingClosesItWithoutFinishing) {
    ShellFixture f(true, true);
    f.press(Qt::Key_Escape);
    EXPECT_TRUE(f.shell->stack().isEmpty());
}

TEST(HomeShellKeys, AFocusedOverlayBesideTheShellKeepsItsEscape) {
    ShellFixture f;
    {
        // A sheet over the window (as the notebook switcher is) whose search field has the focus:
        // the key is the sheet's (this one ignores it), never the windows'.
        Sheet sheet(&f.window);
        auto* search = new QLineEdit(&sheet);
        search->setGeometry(100, 100, 200, 30);
        search->show();
        search->setFocus();
        test::settle(3);
        ASSERT_EQ(QApplication::focusWidget(), search);
        f.press(Qt::Key_Escape);
        EXPECT_EQ(f.shell->stack(), QList<K>{K::desk});
        EXPECT_EQ(sheet.closeAsked, 0);
    }
    {
        // A small control in the window beside the shell (the caption buttons) with the focus
        // leaves Escape to the shell.
        QLineEdit control(&f.window);
        control.setGeometry(1100, 6, 100, 30);
        control.show();
        control.setFocus();
        test::settle(3);
        ASSERT_EQ(QApplication::focusWidget(), &control);
        f.press(Qt::Key_Escape);
        EXPECT_TRUE(f.shell->stack().isEmpty());
        f.shell->open(K::desk);
    }
    // A modal dialog closes before any window does.
    QDialog dialog(&f.window);
    dialog.setModal(true);
    dialog.show();
    test::settle(3);
    EXPECT_TRUE(f.shell->escape());
    test::settle(3);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(f.shell->stack(), QList<K>{K::desk});
}

TEST(HomeShellKeys, ASheetOverTheWindowClosesBeforeAnyWindowEvenWhenItRefuses) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    int canvasCalls = 0;
    s.setCanvasEscapeHandler([&] { return ++canvasCalls > 0; });
    s.open(K::today);
    {
        Sheet sheet(&f.window);
        test::settle(3);
        EXPECT_EQ(s.pageAbove(), &sheet);
        f.press(Qt::Key_Escape);
        EXPECT_EQ(sheet.closeAsked, 1);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(s.stack(), (QList<K>{K::desk, K::today}));
        EXPECT_EQ(s.pageAbove(), nullptr);
    }
    {
        Sheet stubborn(&f.window, /*refuses=*/true);
        s.closeAll();
        for (int i = 0; i < 2; ++i) EXPECT_TRUE(s.escape());
        EXPECT_EQ(stubborn.closeAsked, 2);
        EXPECT_TRUE(stubborn.isVisible());
        EXPECT_EQ(canvasCalls, 0) << "nothing below a sheet sees the key";
    }
    // A small widget over the shell (a notice, the caption buttons) is not a page above it.
    QWidget notice(&f.window);
    notice.setGeometry(0, 700, 300, 40);
    notice.show();
    EXPECT_EQ(s.pageAbove(), nullptr);
    EXPECT_TRUE(s.escape());
    EXPECT_EQ(canvasCalls, 1);
}

TEST(HomeShellKeys, AnOpenPopupMenuClosesFirst) {
    ShellFixture f;
    QMenu menu(&f.window);
    menu.addAction(QStringLiteral("Rename"));
    menu.popup(f.window.mapToGlobal(QPoint(200, 200)));
    test::settle(3);
    if (QApplication::activePopupWidget() != &menu) GTEST_SKIP() << "this platform shows no popups";
    EXPECT_EQ(f.shell->pageAbove(), &menu);
    EXPECT_TRUE(f.shell->escape());
    test::settle(3);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(f.shell->stack(), QList<K>{K::desk});
}

// Back navigation: allowed only with no window open and no canvas overlay; a refused back runs the
// Escape order, whether it came from the mouse's back button, the Back key or Alt+Left.
TEST(HomeShellBack, TheGuardRefusesBackWhileCoveredAndRunsEscapeInstead) {
    struct Row {
        bool window;
        bool overlay;
        bool allowed;
    };
    for (const Row r :
         {Row{false, false, true}, Row{true, false, false}, Row{false, true, false}, Row{true, true, false}}) {
        ShellFixture f;
        HomeShell& s = *f.shell;
        if (!r.window) s.closeAll();
        s.setCanvasOverlayActive(r.overlay);
        int canvasCalls = 0;
        s.setCanvasEscapeHandler([&] { return ++canvasCalls > 0; });
        EXPECT_EQ(s.canNavigateBack(), r.allowed) << r.window << r.overlay;
        EXPECT_EQ(s.navigateBack(), r.allowed);
        EXPECT_TRUE(s.stack().isEmpty()) << "a refused back closes the window; an allowed one leaves nothing open";
        EXPECT_EQ(canvasCalls, (!r.window && r.overlay) ? 1 : 0) << "with only the overlay up, the canvas gets Escape";
    }

    ShellFixture f;
    HomeShell& s = *f.shell;
    // A lasso selection on the canvas counts as a canvas overlay.
    s.closeAll();
    auto* canvas = s.baseLayer()->findChild<CanvasPage*>();
    ASSERT_NE(canvas, nullptr);
    canvas->setSelectionActive(true);
    EXPECT_TRUE(s.canvasOverlayActive());
    EXPECT_FALSE(s.canNavigateBack());
    canvas->setSelectionActive(false);
    EXPECT_TRUE(s.canNavigateBack());

    s.open(K::desk);
    s.open(K::today);
    s.open(K::goals);
    QTest::mouseClick(&s, Qt::BackButton, {}, QPoint(400, 400));
    test::settle(3);
    EXPECT_EQ(s.stack(), (QList<K>{K::desk, K::today}));
    QTest::mouseClick(s.veil(), Qt::BackButton, {}, QPoint(400, 400));
    test::settle(3);
    EXPECT_EQ(s.stack(), QList<K>{K::desk}) << "one window per press, from wherever in the shell";
    f.press(Qt::Key_Back);
    EXPECT_TRUE(s.stack().isEmpty());
    s.open(K::today);
    f.press(Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(s.stack().isEmpty());
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(400, 400));
    EXPECT_TRUE(s.stack().isEmpty()) << "other buttons are no back";

    // With a sheet over the window, back closes the sheet and leaves the windows.
    s.open(K::today);
    Sheet sheet(&f.window);
    test::settle(3);
    QTest::mouseClick(&sheet, Qt::BackButton, {}, QPoint(400, 400));
    test::settle(3);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(s.stack(), QList<K>{K::today});
}

// The canvas's own overlays through the shell, with a notebook open in the real store: the tutor's
// board, the tutor panel and a lasso selection. Escape undoes the innermost first, in the order
// board (folded, then hidden), panel, selection; Back is refused while any is up and runs Escape
// instead; a chat flag opens the panel and leaves an open one open.
TEST(HomeShellKeys, EscapeAndBackGoThroughTheBoardThePanelAndTheSelectionInOrder) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::TempDir temp;
    PreferenceStore prefs(temp.file("p.json"), QStringLiteral("quirn_test."));
    test::FakeSecureStorage secure;
    AppState state(secure);
    state.setPreferenceSource([&] { return &prefs; });
    test::waitTask(state.init(temp.file("data")));
    QDir().mkpath(temp.file("notebooks"));
    test::waitTask(state.library().openLibrary(temp.file("notebooks")));
    ASSERT_TRUE(state.library().currentNotebook);
    QWidget window;
    window.resize(1280, 800);
    auto* shell = new HomeShell(state, false, &window);
    shell->setGeometry(window.rect());
    window.show();
    test::settle(3);
    shell->closeAll();
    test::settle(3);
    auto* page = shell->baseLayer()->findChild<CanvasPage*>();
    ASSERT_NE(page, nullptr);
    auto* tools = page->findChild<CanvasTools*>();
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(shell->canNavigateBack()) << "nothing of the canvas is up";

    // A word on the page, lassoed.
    std::vector<SP> pts;
    for (int i = 0; i < 12; ++i) pts.push_back(SP{100 + i * 4.0, 100 + (i % 3) * 3.0, 1.6});
    state.strokes().addStrokes(0, {CommittedStroke::make(std::move(pts), 0xFF0D0D0D, BrushTool::pen, 1.0)});
    BrushConfig lassoing = state.strokes().brush();
    lassoing.tool = BrushTool::select;
    state.strokes().setBrush(lassoing);
    test::settle(3);
    const auto at = [&](double x, double y) { return tools->lassoInput().toWidget(0, QPointF(x, y)).toPoint(); };
    QWidget* column = &page->column();
    const QPoint loop[] = {at(80, 80), at(200, 80), at(200, 140), at(80, 140), at(80, 82)};
    QTest::mousePress(column, Qt::LeftButton, {}, loop[0]);
    for (int i = 1; i < 5; ++i) QTest::mouseMove(column, loop[i]);
    QTest::mouseRelease(column, Qt::LeftButton, {}, loop[4]);
    test::settle(3);
    ASSERT_TRUE(tools->lasso().hasSelection());
    EXPECT_TRUE(shell->canvasOverlayActive());

    // The tutor panel, from the toolkit's tutor button.
    page->toolkit().tutorButton()->click();
    test::settle(3);
    ASSERT_NE(page->tutorPanel(), nullptr);

    // The tutor's board, drawing on this page.
    auto& board = state.filum().liveBoard();
    board.start(
        [](double) {
            return whiteboard::DrawCmds{whiteboard::DrawCmd_Circle{200, 200, 40, "#1f4e8c", false, 3}};
        },
        [](double) { return false; });
    for (int i = 0; i < 5 && state.filum().boardCommands()->empty(); ++i) {
        QTest::qWait(40);
        test::settle(3);
    }
    state.boardSessions().boardPage = 0;
    state.brioEvents().revealWhiteboard();
    state.notifyListeners();
    test::settle(3);
    ASSERT_TRUE(page->whiteboardShown());
    EXPECT_FALSE(shell->canNavigateBack());

    // Back is refused while the board is up, and runs the first Escape: the board folds.
    EXPECT_FALSE(shell->navigateBack());
    test::settle(3);
    EXPECT_TRUE(state.brioEvents().whiteboardCollapsed);
    EXPECT_TRUE(page->whiteboardShown()) << "folded to its tab, still shown";
    // Escape: the folded board goes.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell, Qt::Key_Escape);
    test::settle(3);
    EXPECT_FALSE(state.brioEvents().whiteboardRevealed);
    EXPECT_FALSE(page->whiteboardShown());
    EXPECT_NE(page->tutorPanel(), nullptr);
    EXPECT_TRUE(tools->lasso().hasSelection());
    // Then the panel.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell, Qt::Key_Escape);
    test::settle(3);
    EXPECT_EQ(page->tutorPanel(), nullptr);
    EXPECT_TRUE(tools->lasso().hasSelection());
    EXPECT_FALSE(shell->canNavigateBack()) << "the selection is still up";
    // Then the selection; after that Back is the shell's again.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell, Qt::Key_Escape);
    test::settle(3);
    EXPECT_FALSE(tools->lasso().hasSelection());
    EXPECT_FALSE(shell->canvasOverlayActive());
    EXPECT_TRUE(shell->canNavigateBack());

    // A chat flag of the page opens the panel, and an open panel stays open.
    FlagOpen chatFlag;
    chatFlag.kind = FlagOpen::Kind::openChat;
    tools->rails().openFlag(chatFlag);
    test::settle(3);
    QWidget* panel = page->tutorPanel();
    ASSERT_NE(panel, nullptr);
    tools->rails().openFlag(chatFlag);
    test::settle(3);
    EXPECT_EQ(page->tutorPanel(), panel);
    EXPECT_FALSE(shell->canNavigateBack());
    board.stop();
}

// Asked to explain a topic while the tutor refuses a student who is not signed in, the shell
// closes its windows and says "Sign in to use Brio."; a tutor that does not answer gives the other
// notice.
TEST(HomeShellActions, ExplainingATopicWithoutASignInSaysSignInToUseBrio) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    for (const bool refuses : {true, false}) {
        test::SimTutor::Options options;
        options.requireToken = refuses;
        options.welcome = refuses; // a tutor that never answers stands for one that cannot be reached
        test::SimTutor tutor(options);
        qputenv("QUIRN_TUTOR_URL", QByteArray::fromStdString(tutor.url()));
        // No web API answers, so the guest sign-in gets no token.
        qputenv("QUIRN_WEB_API", "http://127.0.0.1:9");
        test::TempDir temp;
        PreferenceStore prefs(temp.file("p.json"), QStringLiteral("quirn_test."));
        test::FakeSecureStorage secure;
        AppState state(secure);
        state.setPreferenceSource([&] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
        native::authClearToken();
        QWidget window;
        window.resize(1280, 800);
        auto* shell = new HomeShell(state, false, &window);
        shell->setStackableKinds([](K k) { return k != K::none; });
        shell->setGeometry(window.rect());
        window.show();
        test::settle(3);
        shell->open(K::learn);
        shell->askBrioToExplain(QStringLiteral("fractions"));
        EXPECT_TRUE(shell->stack().isEmpty());
        const QString want = refuses ? HomeShell::kBrioNeedsSignIn : HomeShell::kBrioUnreachable;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                NoticeBar* bar = NoticeBar::of(&window);
                return bar && bar->text() == want;
            },
            refuses ? 8000 : 15000))
            << "refuses " << refuses;
        EXPECT_EQ(state.brio().brioNeedsSignIn, refuses);
        EXPECT_EQ(state.brio().brioUnreachable, !refuses);
        native::brioDisconnect();
        QTest::qWait(100);
        delete shell;
    }
    qunsetenv("QUIRN_TUTOR_URL");
    qunsetenv("QUIRN_WEB_API");
}

TEST(HomeShellLayers, TheDragStripAndTheCoveredCanvasOnlyWhileAWindowIsOpen) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    auto* canvas = s.baseLayer()->findChild<CanvasPage*>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->covered()) << "the canvas hides its chrome under a window";
    ASSERT_NE(s.dragStrip(), nullptr);
    EXPECT_TRUE(s.dragStrip()->isVisible());
    EXPECT_EQ(s.dragStrip()->geometry(), QRect(72, 0, 1280 - 144, 30));
    // Above the window's veil (so a drag there moves the window), below the corner button.
    const QObjectList& layers = s.children();
    EXPECT_GT(layers.indexOf(s.dragStrip()), layers.indexOf(s.veil()));
    EXPECT_EQ(s.childAt(640, 10), s.dragStrip());
    // The desk fills its veil, so what stands there is the veil or part of the window it holds.
    QWidget* corner = s.childAt(30, 10);
    EXPECT_TRUE(corner && (corner == s.veil() || s.veil()->isAncestorOf(corner))) << "the corners stay with the window";
    s.closeAll();
    EXPECT_FALSE(canvas->covered());
    // On the bare canvas too the window moves from the top strip; the title's controls under it
    // still take their clicks.
    EXPECT_TRUE(s.dragStrip()->isVisible()) << "the window can be moved from the canvas";
    EXPECT_EQ(s.childAt(640, 10), s.dragStrip());
    s.open(K::preferences);
    EXPECT_TRUE(s.dragStrip()->isVisible());
    f.window.resize(900, 700);
    s.setGeometry(f.window.rect());
    test::settle(3);
    EXPECT_EQ(s.dragStrip()->geometry(), QRect(72, 0, 900 - 144, 30));
    s.setMode(AppMode::chat);
    EXPECT_FALSE(s.dragStrip()->isVisible()) << "chat mode empties the stack";
}

// A window's button that reaches up into the drag strip (a header's back or done control) still
// takes a click there; the strip keeps the rest of the top for moving the window.
// The whiteboard lab is a panel over the right half of the screen with its Close at the panel's
// left; the left half shows the blank sheet and the page below takes the pointer there.
TEST(HomeShellLayers, TheLabPanelHoldsTheRightHalf) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    s.closeAll();
    ASSERT_TRUE(s.open(K::lab));
    test::settle(3);
    ASSERT_NE(s.veil(), nullptr);
    EXPECT_EQ(s.veil()->geometry(), QRect(640, 0, 640, 800));
    QWidget* corner = s.cornerButton();
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->accessibleName(), QStringLiteral("Close"));
    EXPECT_EQ(corner->mapTo(&s, QPoint(0, 0)), QPoint(640 + 16, 16));
    EXPECT_TRUE(s.blankSheet()->isVisible());
    QWidget* left = s.childAt(300, 400);
    EXPECT_TRUE(left && left != s.veil() && !s.veil()->isAncestorOf(left)) << "the left half reaches the page";
    QWidget* right = s.childAt(960, 400);
    EXPECT_TRUE(right && (right == s.veil() || s.veil()->isAncestorOf(right)));
    quirn::test::snapshotWidget(f.window, "shell_lab_panel");
    QTest::mouseClick(corner, Qt::LeftButton);
    test::settle(3);
    EXPECT_TRUE(s.stack().isEmpty()) << "Close goes back";
}

TEST(HomeShellLayers, AButtonUnderTheDragStripStillTakesItsClick) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    ASSERT_TRUE(s.dragStrip()->isVisible());
    auto* button = new QPushButton(QStringLiteral("Mark as done"), s.veil());
    button->setGeometry(1000, 8, 120, 36);
    button->show();
    button->raise();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    test::settle(3);
    ASSERT_EQ(s.childAt(1060, 20), s.dragStrip());
    QTest::mouseClick(s.dragStrip(), Qt::LeftButton, {}, s.dragStrip()->mapFrom(&s, QPoint(1060, 20)));
    EXPECT_EQ(clicks, 1);
    // Pressed on the button but let go away from it: no click, as on the button itself.
    QTest::mousePress(s.dragStrip(), Qt::LeftButton, {}, s.dragStrip()->mapFrom(&s, QPoint(1060, 20)));
    QTest::mouseRelease(s.dragStrip(), Qt::LeftButton, {}, s.dragStrip()->mapFrom(&s, QPoint(700, 20)));
    EXPECT_EQ(clicks, 1);
    // Beside it the strip is the window's to move, and the button hears nothing.
    QTest::mouseClick(s.dragStrip(), Qt::LeftButton, {}, s.dragStrip()->mapFrom(&s, QPoint(640, 20)));
    EXPECT_EQ(clicks, 1);
}

// On the bare canvas the strip along the top moves the window, and the title's controls below it
// (the notebook's name, which opens the switcher) still take their clicks through it.
TEST(HomeShellLayers, TheCanvasTitleTakesItsClickThroughTheDragStrip) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    s.closeAll();
    native::NotebookMetaDto nb; // a name that reaches under the strip
    nb.id = QStringLiteral("n1");
    nb.name = QStringLiteral("Scratchpad for revision");
    f.state.library().currentNotebook = nb;
    f.state.notifyListeners();
    test::settle(3);
    ASSERT_TRUE(s.dragStrip()->isVisible());
    QWidget* title = s.baseLayer()->findChild<QWidget*>(QStringLiteral("canvasTitle"));
    ASSERT_NE(title, nullptr);
    const QRect titleBox(title->mapTo(&s, QPoint(0, 0)), title->size());
    const QPoint at(std::max(titleBox.center().x(), s.dragStrip()->x() + 8), 20);
    ASSERT_TRUE(titleBox.contains(at)) << "the title reaches into the strip: " << titleBox.x() << "," << titleBox.y()
                                       << " " << titleBox.width() << "x" << titleBox.height();
    ASSERT_EQ(s.childAt(at), s.dragStrip());
    QTest::mouseClick(s.dragStrip(), Qt::LeftButton, {}, s.dragStrip()->mapFrom(&s, at));
    test::settle(3);
    bool menuShown = false;
    for (QObject* child : f.window.children())
        if (auto* m = dynamic_cast<NotebookMenu*>(child); m && m->isVisible()) menuShown = true;
    EXPECT_TRUE(menuShown) << "the notebook switcher opened";
}

TEST(HomeShellKeys, CtrlShiftDTogglesThePerformanceStripOnly) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    EXPECT_FALSE(s.perfStrip()->isVisible());
    f.press(Qt::Key_D, Qt::ControlModifier);
    f.press(Qt::Key_D, Qt::ShiftModifier);
    f.press(Qt::Key_D);
    EXPECT_FALSE(f.state.settings().perfOverlay);
    f.press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.state.settings().perfOverlay);
    EXPECT_TRUE(s.perfStrip()->isVisible());
    EXPECT_EQ(s.perfStrip()->geometry(), QRect(0, 800 - PerfStrip::kHeight, 1280, PerfStrip::kHeight));
    EXPECT_EQ(s.stack(), QList<K>{K::desk}) << "the strip opens no window";
    test::snapshotWidget(f.window, QStringLiteral("home_shell_perf_strip"));
    f.press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(s.perfStrip()->isVisible());
}

TEST(HomeShellRefresh, ABurstOfNotificationsRefreshesOnceAndQuietOnesChangeNothing) {
    ShellFixture f;
    HomeShell& s = *f.shell;
    const int before = s.refreshCount();
    const int rebuiltBefore = s.rebuildCount();
    for (int i = 0; i < 100; ++i) f.state.notifyListeners();
    EXPECT_EQ(s.refreshCount(), before) << "nothing runs inside the burst";
    test::settle(3);
    EXPECT_EQ(s.refreshCount(), before + 1);
    EXPECT_EQ(s.rebuildCount(), rebuiltBefore) << "nothing the shell shows changed";
    f.state.settings().setPerfOverlay(true);
    test::settle(3);
    EXPECT_EQ(s.refreshCount(), before + 2);
    EXPECT_EQ(s.rebuildCount(), rebuiltBefore + 1);
}

// The notebooks window over the real store: it opens over the canvas, a card opens that notebook
// and closes every window, and the chosen mode comes back on the next start.
TEST(HomeShellNotebooks, OpeningANotebookClosesTheWindowsAndTheModeSurvivesARestart) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    test::TempDir temp;
    PreferenceStore prefs(temp.file("p.json"), QStringLiteral("quirn_test."));
    {
        test::FakeSecureStorage secure;
        AppState state(secure);
        state.setPreferenceSource([&] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
        QDir().mkpath(temp.file("notebooks"));
        test::waitTask(state.library().openLibrary(temp.file("notebooks")));
        test::waitTask(
            state.library().createNotebook(0xFF6C8EF5, QStringLiteral("Physics"), QStringLiteral("Science")));
        ASSERT_GE(state.library().notebooks.size(), 2);

        QWidget window;
        window.resize(1280, 800);
        auto* shell = new HomeShell(state, false, &window);
        shell->setGeometry(window.rect());
        window.show();
        test::settle(3);
        EXPECT_EQ(shell->mode(), AppMode::app);
        EXPECT_EQ(shell->stack(), QList<K>{K::desk}) << "app mode starts on the desk";
        shell->closeAll();
        test::settle(3);
        // The notebook's name opens the switcher over the window; Escape ends it even when the
        // focus is elsewhere, and its "All notebooks" opens the notebooks window, as does the
        // desk's notebooks tile.
        auto switcher = [&]() -> NotebookMenu* {
            for (QObject* child : window.children())
                if (auto* m = dynamic_cast<NotebookMenu*>(child); m && m->isVisible()) return m;
            return nullptr;
        };
        // The notebook's name in the canvas's title strip.
        auto switcherButton = [&] { return shell->baseLayer()->findChild<QWidget*>(QStringLiteral("canvasTitle")); };
        ASSERT_NE(switcherButton(), nullptr);
        QTest::mouseClick(switcherButton(), Qt::LeftButton);
        test::settle(3);
        QPointer<NotebookMenu> menu = switcher();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(shell->pageAbove(), menu.data());
        shell->setFocus();
        EXPECT_TRUE(shell->escape());
        test::settle(3);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(menu.isNull()) << "the switcher is ended, not only hidden";
        EXPECT_TRUE(shell->stack().isEmpty());
        QTest::mouseClick(switcherButton(), Qt::LeftButton);
        test::settle(3);
        menu = switcher();
        ASSERT_NE(menu, nullptr);
        menu->tapAction(QStringLiteral("All notebooks"));
        test::settle(3);
        EXPECT_EQ(shell->stack(), QList<K>{K::notebooks}) << "it opens the notebooks window itself";
        shell->closeAll();
        test::settle(3);
        ASSERT_TRUE(shell->open(K::desk));
        test::settle(3);
        auto* desk = dynamic_cast<DashboardOverlay*>(shell->topView());
        ASSERT_NE(desk, nullptr);
        QWidget* tile = desk->tile(QStringLiteral("notebooks"));
        ASSERT_NE(tile, nullptr);
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() - 4));
        test::settle(3);
        EXPECT_EQ(shell->stack(), (QList<K>{K::desk, K::notebooks}));
        auto* overlay = dynamic_cast<NotebooksOverlay*>(shell->topView());
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->cardCount(), state.library().notebooks.size());
        test::snapshotWidget(window, QStringLiteral("home_shell_notebooks"));

        // A card of a notebook other than the open one (the new notebook opened when created).
        const auto& notebooks = state.library().notebooks;
        int card = 0;
        while (card < notebooks.size() && notebooks[card].id == state.library().currentNotebook->id) ++card;
        ASSERT_LT(card, notebooks.size());
        const QString target = notebooks[card].id;
        overlay->tapCard(card);
        // The store answers from its own thread; wait for the open to come back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shell->stack().isEmpty(); }, 10000));
        ASSERT_TRUE(state.library().currentNotebook);
        EXPECT_EQ(state.library().currentNotebook->id, target);

        shell->setMode(AppMode::chat);
        EXPECT_EQ(prefs.getString(QString::fromLatin1(kAppModeKey)), QStringLiteral("chat"));
        test::snapshotWidget(window, QStringLiteral("home_shell_chat"));
    }
    test::FakeSecureStorage secure;
    AppState state(secure);
    state.setPreferenceSource([&] { return &prefs; });
    test::waitTask(state.init(temp.file("data")));
    QWidget window;
    window.resize(1280, 800);
    auto* shell = new HomeShell(state, false, &window);
    window.show();
    test::settle(3);
    EXPECT_EQ(shell->mode(), AppMode::chat);
    EXPECT_TRUE(shell->stack().isEmpty());
}
