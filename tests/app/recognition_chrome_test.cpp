// The canvas's handwriting-reading controls in the real home shell: the evaluation shortcut shows
// the prompt bar, its buttons move through the prompts, Finish writes the capture and says where
// (then the bar leaves), and the overlay follows Ctrl+Shift+R and the preferences' switch.
#include "app/app_root.h"
#include "app/home_shell.h"
#include "app/recognition_chrome.h"
#include "app/window_routes.h"
#include "canvas/canvas_page.h"
#include "canvas/canvas_status_views.h"
#include "desk/preferences_overlay.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_recognition.h"
#include "state/app_state_settings.h"
#include "support/fake_clock.h"
#include "support/fake_services/fake_services.h"
#include "support/settle.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace quirn;

namespace {

// Members are built in this order and torn down in reverse. The temp folder must exist before the
// preference store that writes into it, and the secure storage before the state that refers to it.
// The fake clock comes first, so it is in place before the state, the root or the shell is made.
struct ChromeShell {
    test::ScopedFakeClock time;
    test::TempDir temp;
    PreferenceStore prefs{temp.file("p.json"), QStringLiteral("quirn_test.")};
    test::FakeSecureStorage secure;
    test::FakeWindowManager windows;
    AppState state{secure};
    AppRoot* root = nullptr;
    HomeShell* shell = nullptr;

    // The preference source is set before init, and waitTask holds the constructor until init has
    // finished, so the shell is built on a ready state. The theme is fixed to light to keep the
    // snapshots the same from run to run.
    ChromeShell() {
        state.setPreferenceSource([this] { return &prefs; });
        test::waitTask(state.init(temp.file("data")));
        state.settings().setThemeMode(ThemeMode::light);
        root = new AppRoot(windows, &prefs);
        root->resize(1280, 800);
        shell = new HomeShell(state, false);
        root->setPage(shell);
        root->show();
        test::settle(6);
        // The shell opens on the desk; these checks start from the bare canvas.
        shell->closeAll();
        test::settle(6);
    }
    // The body of the destructor runs before the members go, so the root and the page in it are
    // deleted while the state, the preferences and the window manager they refer to still exist.
    ~ChromeShell() { delete root; }
    // Looked up afresh on each call, and null when the base layer holds no canvas page. bar()
    // passes that null on, so a test checks both before using them.
    CanvasPage* page() const { return shell->baseLayer()->findChild<CanvasPage*>(); }
    EvalPromptBar* bar() const { return page() ? page()->findChild<EvalPromptBar*>() : nullptr; }
    // A shortcut as the window system delivers it (through the window, so shortcuts apply).
    void press(Qt::Key key) {
        // The key goes to the native window and from there to the widget with focus, so the page
        // is activated and focused first. The page must exist, as page() is not checked here.
        page()->activateWindow();
        page()->setFocus();
        QTest::keyClick(page()->window()->windowHandle(), key, Qt::ControlModifier | Qt::ShiftModifier);
        test::settle(6);
    }
};

TEST(RecognitionChrome, TheEvaluationBarFollowsThePromptsAndFinishSaysWhereTheCaptureWent) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    ChromeShell f;
    ASSERT_NE(f.page(), nullptr);
    // The same bar is used through the whole test: it is hidden and shown again between
    // evaluations, not made anew, so this pointer has to stay good to the end.
    EvalPromptBar* bar = f.bar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible()) << "no evaluation runs at first";

    f.press(Qt::Key_E);
    AppStateRecognitionEval& eval = f.state.recognition().eval();
    ASSERT_TRUE(eval.running()) << "Ctrl+Shift+E starts an evaluation";
    // Counted from the prompt list itself, so adding or removing a prompt does not break the
    // headline checks.
    const int n = int(standardEvalPrompts().size());
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->headlineLabel()->text(), QStringLiteral("WRITE  ·  1 of %1  ·  0 strokes").arg(n));
    EXPECT_EQ(bar->promptLabel()->text(), standardEvalPrompts()[0].expected);
    EXPECT_FALSE(bar->nextButton()->isEnabled()) << "nothing written yet";
    // Centred under the title strip.
    EXPECT_EQ(bar->y(), CanvasPage::kTitleStripHeight + 8);
    // Two pixels are allowed because QRect::center rounds down: a bar 400 wide at x 440 on a page
    // 1280 wide has its centre at 639, while half the page is 640.
    EXPECT_NEAR(bar->geometry().center().x(), f.page()->width() / 2, 2);

    // The strokes are reported straight to the evaluation under two different ids; no ink is
    // drawn. That is enough to move the count from 0 to 2 and to enable Next.
    eval.noteEvalStroke(41);
    eval.noteEvalStroke(42);
    test::settle(6);
    EXPECT_EQ(bar->headlineLabel()->text(), QStringLiteral("WRITE  ·  1 of %1  ·  2 strokes").arg(n));
    test::snapshotWidget(*f.root, QStringLiteral("recognition_chrome_eval_bar"));
    ASSERT_TRUE(bar->nextButton()->isEnabled());
    // Next files prompt 0 and moves to index 1, then Skip files prompt 1 and moves to index 2.
    // Back returns to index 1 and takes the second record away, which leaves the one that Finish
    // writes.
    bar->nextButton()->click();
    test::settle(6);
    EXPECT_EQ(eval.evalIndex(), 1);
    EXPECT_TRUE(bar->backButton()->isEnabled());
    bar->skipButton()->click();
    test::settle(6);
    EXPECT_EQ(eval.evalIndex(), 2);
    bar->backButton()->click();
    test::settle(6);
    EXPECT_EQ(eval.evalIndex(), 1) << "Back drops the skipped prompt's record";
    EXPECT_EQ(eval.evalItems().size(), 1u);

    // Finish writes the one recorded prompt and says where; the bar stays a moment, then leaves.
    bar->finishButton()->click();
    // The notice does not have to be there when click() returns, so events are run until it shows,
    // for five seconds at most. It must show before its text is read for the path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->noticeLabel()->isVisible(); }, 5000));
    const QString notice = bar->noticeLabel()->text();
    ASSERT_TRUE(notice.startsWith(QStringLiteral("Capture written to "))) << notice.toStdString();
    const QString path = notice.mid(QStringLiteral("Capture written to ").size());
    EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_TRUE(path.startsWith(eval.evalDir()));
    // The evaluation has ended but the bar is still up, so the bar's visibility cannot be tied to
    // running() alone; the notice keeps it on screen as well.
    EXPECT_FALSE(eval.running());
    EXPECT_TRUE(bar->isVisible()) << "the notice is shown after the evaluation ended";
    EXPECT_EQ(bar->headlineLabel()->text(), QStringLiteral("Evaluation finished"));
    EXPECT_FALSE(bar->promptLabel()->isVisible());
    EXPECT_FALSE(bar->backButton()->isVisible());
    EXPECT_FALSE(bar->finishButton()->isVisible());
    test::snapshotWidget(*f.root, QStringLiteral("recognition_chrome_eval_notice"));
    // The notice is timed by the fake clock, so it is moved on by hand and the test does not wait.
    // A notice made to stay longer than this step would fail the check below.
    f.time.clock.advance(4000);
    test::settle(6);
    EXPECT_FALSE(bar->isVisible()) << "the notice times out";

    // Finishing at once writes nothing, and says so.
    f.press(Qt::Key_E);
    ASSERT_TRUE(eval.running());
    bar->finishButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->noticeLabel()->isVisible(); }, 5000));
    EXPECT_EQ(bar->noticeLabel()->text(), QStringLiteral("Nothing captured."));
    // The one file is the capture from the first evaluation, so finishing with no prompt recorded
    // added none.
    EXPECT_EQ(QDir(eval.evalDir()).entryList(QDir::Files).size(), 1);
}

TEST(RecognitionChrome, TheReadingOverlayFollowsTheShortcutAndThePreferencesSwitch) {
    if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
    ChromeShell f;
    AppStateRecognition& r = f.state.recognition();
    ASSERT_FALSE(r.recognitionDebug());
    f.press(Qt::Key_R);
    EXPECT_TRUE(r.recognitionDebug()) << "Ctrl+Shift+R shows the overlay";
    f.press(Qt::Key_R);
    EXPECT_FALSE(r.recognitionDebug());

    f.shell->open(WindowKind::preferences);
    test::settle(6);
    // The cast gives null when some other window is on top, which the next line catches.
    auto* prefs = dynamic_cast<PreferencesOverlay*>(f.shell->topView());
    ASSERT_NE(prefs, nullptr);
    // The control is found by the text of its row, so rewording that row in the preferences makes
    // this lookup null.
    auto* toggle =
        qobject_cast<QAbstractButton*>(prefs->controlOf(QStringLiteral("Show what handwriting reading found")));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    // The rebuild may delete the switch that was just clicked, so the old pointer is not used
    // after this; the overlay itself stays and is asked for the new one.
    test::settle(6);
    EXPECT_TRUE(r.recognitionDebug()) << "the switch reaches the state";
    // The window was rebuilt from the state: its new switch shows the overlay on.
    toggle = qobject_cast<QAbstractButton*>(prefs->controlOf(QStringLiteral("Show what handwriting reading found")));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    // The reading-maths row tells the state's own download state.
    QStringList labels;
    // The expected line comes from mathReadingSubtitle with nothing downloaded and the size taken
    // from the state. This checks that the row shows that text, not how the text is worded.
    for (auto* l : prefs->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains(mathReadingSubtitle({false, false, 0, 0, r.mathReadingBytes, std::nullopt})))
        << labels.join(QStringLiteral(" | ")).toStdString();
}

} // namespace
