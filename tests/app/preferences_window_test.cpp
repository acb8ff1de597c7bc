// The preferences window through the shell: the canvas's button opens it, every section and its
// controls call the state, a theme change recolours it, and the math-reading row's texts.
#include "app/app_root.h"
#include "app/home_shell.h"
#include "app/window_routes.h"
#include "desk/preferences_overlay.h"
#include "library/real_core.h"
#include "notebook/notebook_location_row.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_settings.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"
#include "theme/quirn_theme.h"
#include "ui/desk_components.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace quirn;
using K = WindowKind;

namespace {

// Runs the preferences window inside a real shell and app state, with fake storage and window
// services. Clicks on its controls go to the state or to the hooks set here, a notification from
// the state refreshes the window, and the tests then read both sides. The fixture's counter and
// flag stand behind the handwriting switch, so a test can change that value without the window
// knowing. A separate test checks the maths row's text as a plain function, with no window. Tests
// that build the shell are skipped without the native core.
struct PrefsShell {
    test::TempDir temp;
    // Members are built in this order and destroyed in reverse: the store needs the folder's path
    // and the state needs the fake storage, so both come after what they use.
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    test::FakeWindowManager windows;
    AppState state{secure};
    AppRoot* root = nullptr;
    HomeShell* shell = nullptr;
    int toggles = 0;
    bool boxes = false;

    PrefsShell() {
        state.setPreferenceSource([this] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
        state.settings().setThemeMode(ThemeMode::light);
        root = new AppRoot(windows, &prefs);
        root->resize(1280, 800);
        shell = new HomeShell(state, false);
        PreferencesHooks hooks;
        // The hooks keep a pointer to this fixture, so it must stay where it was built for as long
        // as the shell lives.
        hooks.recognitionDebug = [this] { return boxes; };
        hooks.toggleRecognitionDebug = [this] {
            ++toggles;
            boxes = !boxes;
            // The flag lives outside the state, so without this call the window would get no word
            // that it changed.
            state.notifyListeners();
        };
        hooks.mathReading = [] {
            MathReadingStatus s;
            // Exactly 12 × 1,048,576 bytes, which the row is expected to show as 12 MB.
            s.bytes = 12582912;
            return s;
        };
        hooks.versionLabel = [] { return QStringLiteral("1.2.3 (45)"); };
        shell->setPreferencesHooks(hooks);
        root->setPage(shell);
        root->show();
        test::settle(4);
        // The shell opens on the desk; these checks start from the bare canvas.
        shell->closeAll();
        test::settle(4);
    }
    // Only the root is deleted, as the shell was handed to it as its page. This runs before the
    // members go, so the widgets never outlive the state and store they read.
    ~PrefsShell() { delete root; }
    // Gives null when another window is on top, for example once the notifications window has
    // opened. It is asked for again at each use because a theme change rebuilds the window.
    PreferencesOverlay* window() const { return dynamic_cast<PreferencesOverlay*>(shell->topView()); }
    // Needs the preferences window on top, as the result of the cast is used unchecked.
    QStringList labels() const {
        QStringList out;
        for (auto* l : window()->findChildren<QLabel*>()) out << l->text();
        return out;
    }
};

} // namespace

TEST(MathReadingSubtitle, SaysWhatTheDownloadIsDoing) {
    auto status = [](bool ready, bool downloading, int received, int total, qint64 bytes, const char* error = nullptr) {
        MathReadingStatus s;
        s.ready = ready;
        s.downloading = downloading;
        s.received = received;
        s.total = total;
        s.bytes = bytes;
        if (error) s.error = QString::fromLatin1(error);
        return s;
    };
    // Sizes are in units of 1,048,576 bytes, rounded with halves going up: 1,572,864 is 1.5 and
    // reads 2 MB, 524,288 is 0.5 and reads 1 MB, and 400,000 is about 0.38 and would round to 0,
    // so it gets the wording without a number. The file number is the received count plus one,
    // capped at the total, and it is left out when the total is zero.
    const std::pair<MathReadingStatus, QString> cases[] = {
        {status(false, false, 0, 0, 12582912), "Needs a 12 MB download, once"},
        {status(false, false, 0, 0, 1572864), "Needs a 2 MB download, once"},
        {status(false, false, 0, 0, 0), "Needs a small download, once"},
        // Under half a megabyte never reads "0 MB".
        {status(false, false, 0, 0, 400000), "Needs a small download, once"},
        {status(false, false, 0, 0, 524288), "Needs a 1 MB download, once"},
        {status(false, true, 0, 3, 0), QString::fromUtf8("Downloading file 1 of 3\u2026")},
        {status(false, true, 2, 3, 0), QString::fromUtf8("Downloading file 3 of 3\u2026")},
        // The last progress report has every file in: still the last file, never "4 of 3".
        {status(false, true, 3, 3, 0), QString::fromUtf8("Downloading file 3 of 3\u2026")},
        {status(false, true, 0, 0, 0), QString::fromUtf8("Downloading\u2026")},
        {status(false, false, 0, 0, 0, "No connection"), "No connection"},
        {status(true, false, 0, 0, 0), QString::fromUtf8("Ready \u2014 expressions you write are read as you go")},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(mathReadingSubtitle(s), text) << text.toStdString();
}

TEST(PreferencesWindow, TheCanvasButtonOpensEverySection) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    PrefsShell f;
    // The button is found by its tooltip, so changing that text makes the assertion below fail.
    QToolButton* button = nullptr;
    for (auto* b : f.shell->baseLayer()->findChildren<QToolButton*>())
        if (b->toolTip() == "Preferences") button = b;
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    test::settle(4);
    EXPECT_EQ(f.shell->stack(), QList<K>{K::preferences});
    ASSERT_NE(f.window(), nullptr);
    // The whole list is compared, so a row that is added, removed, renamed or moved fails here.
    EXPECT_EQ(f.window()->rowTitles(),
              (QStringList{"Theme", "Accent", "Voice & avatar", "Language",
                           QString::fromUtf8("Say \u201cHey Brio\u201d (beta)"), "Replies", "Remember last page",
                           "Draw with touch by default", "Reading maths", "Show what handwriting reading found",
                           "Notebook folder", "Your goals", "Study reminders", "Version"}));
    const QStringList labels = f.labels();
    EXPECT_TRUE(labels.contains(QString::fromUtf8("Guest \u2014 progress stays on this device")));
    // Ties the row to the fixture's hook, whose size gives this text.
    EXPECT_TRUE(labels.contains("Needs a 12 MB download, once"));
    // The label is worked out once per run, by whichever window came first in this process.
    auto* version = qobject_cast<QLabel*>(f.window()->controlOf("Version"));
    ASSERT_NE(version, nullptr);
    EXPECT_FALSE(version->text().isEmpty());
    auto* disc = f.window()->findChild<QWidget*>(QStringLiteral("profileDisc"));
    ASSERT_NE(disc, nullptr);
    // With no name to take a letter from, the disc falls back to a question mark; otherwise it is
    // the first letter in upper case.
    EXPECT_EQ(disc->accessibleName(), f.state.displayName().isEmpty() ? "?" : f.state.displayName().left(1).toUpper());
    auto* account = f.window()->findChild<QAbstractButton*>(QStringLiteral("accountButton"));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->text(), "Sign in");
    ASSERT_NE(f.window()->locationRow(), nullptr);
    EXPECT_EQ(f.window()->locationRow()->folderText().isEmpty(), false);
    test::snapshotWidget(*f.root, QStringLiteral("preferences_window_light"));
}

TEST(PreferencesWindow, ControlsCallTheStateAndDarkRecoloursTheWindow) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    PrefsShell f;
    // Set before the window opens, so it is built with a language it does not list.
    f.state.settings().setBrioLanguage(QStringLiteral("fr"));
    ASSERT_TRUE(f.shell->open(K::preferences));
    test::settle(4);
    // Picking "Dark" stores the mode; the shell builds the window again in the dark palette.
    QWidget* theme = f.window()->controlOf("Theme");
    ASSERT_NE(theme, nullptr);
    // Holding the shared pointer keeps the old palette alive, so the later comparison cannot be
    // fooled by a new palette at the same address.
    const PalettePtr before = QuirnTheme::of(f.window());
    // The control is one widget with several choices, so the click is aimed by position: 20 pixels
    // in from the right edge falls on the last one, Dark.
    QTest::mouseClick(theme, Qt::LeftButton, {}, QPoint(theme->width() - 20, theme->height() / 2));
    test::settle(4);
    EXPECT_EQ(f.state.settings().themeMode, ThemeMode::dark);
    // Fetched again because the shell has replaced the window; the theme control found earlier
    // belonged to the old one and must not be used from here on.
    ASSERT_NE(f.window(), nullptr);
    EXPECT_TRUE(QuirnTheme::of(f.window())->dark);
    EXPECT_NE(f.window()->panel()->palette(), before);
    EXPECT_TRUE(f.window()->panel()->palette()->dark) << "the window itself is drawn dark";
    test::snapshotWidget(*f.root, QStringLiteral("preferences_window_dark"));

    // An unknown language shows English and stays as stored until the student picks.
    EXPECT_EQ(f.state.settings().brioLanguage, "fr");
    // The selected reply mode tapped again still calls the setter (it notifies).
    QWidget* replies = f.window()->controlOf("Replies");
    ASSERT_NE(replies, nullptr);
    // Created after the theme change, so the count below cannot be met by that change's
    // notifications.
    QSignalSpy notified(&f.state, &AppState::changed);
    // Half the width lands on the middle choice, which is the subtitle mode.
    const int subtitleX = replies->width() / 2;
    QTest::mouseClick(replies, Qt::LeftButton, {}, QPoint(subtitleX, replies->height() / 2));
    test::settle(4);
    EXPECT_EQ(f.state.settings().replyMode, BrioReplyMode::subtitle);
    // At least one, since a single click may notify more than once.
    EXPECT_GE(notified.count(), 1);

    // The wake phrase is stored now; the handwriting switch inverts whatever it reports.
    auto* wake =
        qobject_cast<QAbstractButton*>(f.window()->controlOf(QString::fromUtf8("Say \u201cHey Brio\u201d (beta)")));
    ASSERT_NE(wake, nullptr);
    wake->click();
    test::settle(4);
    EXPECT_TRUE(prefs::read(f.prefs, prefs::kWakeWord));
    auto* boxes = qobject_cast<QAbstractButton*>(f.window()->controlOf("Show what handwriting reading found"));
    ASSERT_NE(boxes, nullptr);
    // The flag goes from false to true and back to false. A handler that set a remembered value
    // instead of inverting the current one could send the same value twice.
    boxes->click();
    boxes->click(); // twice before the window rebuilds
    test::settle(4);
    EXPECT_EQ(f.toggles, 2);
    EXPECT_FALSE(f.boxes);

    // Study reminders opens the notifications window above the preferences.
    auto* reminders = qobject_cast<QAbstractButton*>(f.window()->controlOf("Study reminders"));
    ASSERT_NE(reminders, nullptr);
    reminders->click();
    test::settle(4);
    // The stack lists the lowest window first, so preferences is still open underneath.
    EXPECT_EQ(f.shell->stack(), (QList<K>{K::preferences, K::alerts}));
}

TEST(PreferencesWindow, AChangeMadeElsewhereShowsInTheSameControls) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    PrefsShell f;
    ASSERT_TRUE(f.shell->open(K::preferences));
    test::settle(4);
    ASSERT_NE(f.window(), nullptr);
    auto* remember = qobject_cast<QAbstractButton*>(f.window()->controlOf("Remember last page"));
    auto* touch = qobject_cast<QAbstractButton*>(f.window()->controlOf("Draw with touch by default"));
    auto* boxes = qobject_cast<QAbstractButton*>(f.window()->controlOf("Show what handwriting reading found"));
    ASSERT_TRUE(remember && touch && boxes);
    // The starting values are recorded and later inverted, so the test holds whatever the defaults
    // are.
    const bool rememberWas = remember->isChecked(), touchWas = touch->isChecked();
    EXPECT_EQ(rememberWas, f.state.settings().rememberLastPage);
    const int before = f.window()->rebuildCount();
    // The canvas toolkit's touch button and the like change the state behind the window's back.
    f.state.settings().setRememberLastPage(!rememberWas);
    f.state.settings().setTouchDrawDefault(!touchWas);
    // Changed directly, unlike the two settings above, so the listeners have to be told by hand.
    f.boxes = true;
    f.state.notifyListeners();
    test::settle(4);
    // The count shows that a refresh did run; the checks after it show that the refresh kept the
    // same widgets, which also makes the pointers taken earlier still good to use.
    EXPECT_GT(f.window()->rebuildCount(), before);
    EXPECT_EQ(f.window()->controlOf("Remember last page"), remember) << "the rows stay; their values change";
    EXPECT_EQ(remember->isChecked(), !rememberWas);
    EXPECT_EQ(touch->isChecked(), !touchWas);
    EXPECT_TRUE(boxes->isChecked());
    // The same 14 rows as on opening: refreshing must not add rows a second time.
    EXPECT_EQ(f.window()->rowTitles().size(), 14);
    // After a click a switch shows what the state holds, whatever the click made of it.
    f.boxes = false;
    // The flag was cleared without a notification, so the switch still shows on and the click by
    // itself would turn it off. The hook makes the flag true, and the refresh must bring the
    // switch back on to match.
    boxes->click(); // the hook flips it back to true and notifies
    test::settle(4);
    EXPECT_TRUE(f.boxes);
    EXPECT_TRUE(boxes->isChecked());
}
