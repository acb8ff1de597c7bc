/*
 * Checks the start-up steps one at a time against fakes, then the whole sequence run into a host
 * window. The single steps are judged by what they leave behind: the calls a fake window manager
 * recorded, the captured log, the marker file and the stored preferences. The last test points the
 * home and data folders at a temp folder through environment variables before it starts anything,
 * because the sequence looks them up itself. The variables are put back afterwards, but the test
 * mode of QStandardPaths and the shared preference store belong to the process and outlive that
 * test.
 */
#include "app/app_root.h"
#include "app/startup.h"
#include "app/startup_page.h"
#include "app/window_buttons.h"
#include "log/log.h"
#include "platform/folders.h"
#include "platform/preference_keys.h"
#include "platform/preferences.h"
#include "platform/services/host_contract.h"
#include "support/fake_services/fake_services.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "theme/quirn_theme.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <clocale>

namespace quirn {
namespace {

// Sets an environment variable for the scope of a test and puts the old value back.
class ScopedEnv {
public:
    // A null value removes the variable, while an empty one that is not null sets it to nothing.
    // The old value is read before either happens.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // had_ tells a variable that was not set from one that was set but empty, so each is put back
    // as it was.
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(Startup, WindowIsFramelessFittedCentredTitledAndThenShown) {
    struct Row {
        const char* name;
        std::vector<DisplayInfo> displays;
        const char* size;
    };
    // With no display the size is 1280x800. A 1366x768 display still has room for the width of
    // 1280 but not for a height of 800, so the height comes down to 691. On 1920x1080 the window
    // grows to 1536x885.
    const Row rows[] = {
        {"1920x1080", {{QSize(1920, 1080), 1.0}}, "setSize 1536x885"},
        {"no display", {}, "setSize 1280x800"},
        {"1366x768", {{QSize(1366, 768), 1.0}}, "setSize 1280x691"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::FakeWindowManager wm;
        test::FakeScreenMetrics screens;
        screens.list = row.displays;
        prepareWindow(wm, screens);
        // The whole list is compared, so an extra call or a changed order fails. "show" comes
        // last, so the window appears already sized and centred.
        EXPECT_EQ(wm.calls, (QStringList{"setFrameless true", row.size, "setMinimumSize 800x600", "center",
                                         "setTitle Quirn", "show"}));
    }
}

TEST(Startup, MediaBackendSetsTheNumericLocaleAndReportsAMissingLibrary) {
    // The empty name takes the locale from the environment, which may write decimals with a comma.
    // libmpv needs the "C" numeric locale, so initMediaBackend has to set it.
    std::setlocale(LC_NUMERIC, "");
    test::FakeMediaLibraries media;
    EXPECT_TRUE(initMediaBackend(media));
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");

    // Started after the successful call, so the single record counted below belongs to the failing
    // one.
    ScopedLogCapture logs;
    media.present = false;
    EXPECT_FALSE(initMediaBackend(media));
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, LogLevel::warn);
    EXPECT_EQ(logs.records()[0].tag, "Boot");
    EXPECT_EQ(logs.records()[0].err, "libmpv not found");
}

TEST(Startup, FreshInstallClearsPreferencesOnlyOnTheFirstStart) {
    test::TempDir temp;
    PreferenceStore store(temp.file("prefs.json"), PreferenceStore::kTestPrefix);
    store.setString("profile_name", "Ada");
    EXPECT_TRUE(resetOnFreshInstall(temp.path(), store));
    EXPECT_TRUE(QFileInfo::exists(temp.file(".quirn_initialized")));
    EXPECT_TRUE(store.keys().isEmpty());

    // The marker file now exists, so the second call returns false and the name written again here
    // survives.
    store.setString("profile_name", "Ada");
    EXPECT_FALSE(resetOnFreshInstall(temp.path(), store));
    EXPECT_EQ(store.getString("profile_name"), "Ada");
}

TEST(Startup, RootLaysTheButtonsOverThePageAndFollowsTheThemePreferences) {
    test::TempDir temp;
    test::FakeWindowManager wm;
    PreferenceStore store(temp.file("prefs.json"), PreferenceStore::kTestPrefix);
    // Written before the root is made, so the root must pick up the light theme on its own at the
    // start. The later writes check that it follows changes while running.
    prefs::write(store, prefs::kThemeMode, 1); // light
    AppRoot root(wm, &store);
    root.setPage(new StartupPage(wm, &root));
    root.resize(960, 600);
    root.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(root.page()->geometry(), root.rect());
    // The buttons take 102x30 and keep 6 pixels from the top and right edges: 960 - 6 - 102 puts
    // them at x 852.
    EXPECT_EQ(root.windowButtons()->geometry(), QRect(960 - 6 - 102, 6, 102, 30));
    EXPECT_EQ(root.theme()->palette(), MockPalette::lightBase());
    test::snapshotWidget(root, "startup_page_light");

    prefs::write(store, prefs::kThemeMode, 2); // dark
    EXPECT_EQ(root.theme()->palette(), MockPalette::darkBase());
    prefs::write(store, prefs::kAccent, 4); // sky
    const PalettePtr sky = root.theme()->palette();
    EXPECT_EQ(sky->accent.rgba(), 0xFF4C93D6u);
    store.setString("profile_name", "Ada");
    EXPECT_EQ(root.theme()->palette(), sky); // same object: nothing to repaint
    test::snapshotWidget(root, "startup_page_dark");

    // The strip along the top moves the window.
    QTest::mousePress(root.page(), Qt::LeftButton, {}, QPoint(300, 10));
    QTest::mousePress(root.page(), Qt::LeftButton, {}, QPoint(300, 200));
    // Two presses were sent and one drag started: the press at y 10 falls in the strip, the one at
    // y 200 below it.
    EXPECT_EQ(wm.calls.count("startDragging"), 1);
}

TEST(Startup, RunsTheWholeSequenceIntoTheHostWindow) {
    test::TempDir temp;
    ScopedEnv home("HOME", temp.file("home").toUtf8());
    ScopedEnv xdg("XDG_DATA_HOME", temp.file("home/.local/share").toUtf8());
    ScopedEnv data("QUIRN_DATA_DIR", temp.file("data").toUtf8());
    QStandardPaths::setTestModeEnabled(true);

    test::FakePlatformServices fakes;
    const PlatformServices services = fakes.services();
    QWidget hostWindow;
    const char* args[] = {"one"};
    // The context only points at the services, the arguments and the host window. The host window
    // is declared after the fakes, so it and the AppRoot inside it are destroyed before them.
    const QuirnHostContext context{QUIRN_HOST_CONTRACT_VERSION, 1, args, &hostWindow, &services};
    ASSERT_TRUE(runStartup(context));

    EXPECT_EQ(hostWindow.findChildren<AppRoot*>().size(), 1);
    EXPECT_TRUE(fakes.windowManager.shown);
    EXPECT_TRUE(fakes.windowManager.frameless);
    EXPECT_EQ(fakes.windowManager.windowTitle, "Quirn");
    EXPECT_EQ(fakes.windowManager.minimumSize, QSize(800, 600));
    EXPECT_TRUE(QFileInfo::exists(temp.file("data/.quirn_initialized")));
    EXPECT_EQ(PreferenceStore::instance().keyPrefix(), "quirn_test.");
}

} // namespace
} // namespace quirn
