// The data and support folders, the fresh-install marker and the small platform utilities.
#include "platform/folders.h"

#include "env_guard.h"
#include "platform/preferences.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

using namespace quirn;
using quirn::test::EnvGuard;
using quirn::test::TempDir;
using quirn::test::waitTask;

TEST(Folders, DataDirOverrideCountsOnlyWhenNonEmpty) {
    EnvGuard env;
    env.unset(kDataDirEnv);
    EXPECT_EQ(dataDirOverride(), std::nullopt);
    // Set but empty has to count as no override; otherwise the data folder would be an empty path.
    env.set(kDataDirEnv, "");
    EXPECT_EQ(dataDirOverride(), std::nullopt);
    env.set(kDataDirEnv, "/srv/quirn");
    EXPECT_EQ(dataDirOverride(), QString("/srv/quirn"));
}

TEST(Folders, ThePreferencePrefixFollowsTheOverride) {
    EnvGuard env;
    env.set(kDataDirEnv, "/srv/quirn");
    EXPECT_EQ(applyPreferencePrefix(), "quirn_test.");
    // The same process now asks again with another environment. A prefix remembered from the first
    // call would still answer "quirn_test." here.
    env.set(kDataDirEnv, "");
    EXPECT_EQ(applyPreferencePrefix(), "quirn.");
    env.unset(kDataDirEnv);
    EXPECT_EQ(applyPreferencePrefix(), "quirn.");
}

TEST(Folders, ResolveDataDirPicksAndCreatesTheFolder) {
    TempDir tmp;
    struct Row {
        const char* what;
        std::optional<QString> override, home, userProfile;
        QString expected; // relative to the working folder when not absolute
    };
    // The candidates are tried in the order override, HOME, USERPROFILE, then the working folder.
    // In a row, nullopt unsets the variable while QString() sets it to empty, and both must fall
    // through to the next candidate. The override is used as it stands; the other three get
    // ".config/quirn_app" appended.
    const Row rows[] = {
        {"override", tmp.file("over/ride"), tmp.file("home"), std::nullopt, tmp.file("over/ride")},
        {"empty override is unset", QString(), tmp.file("home"), std::nullopt, tmp.file("home/.config/quirn_app")},
        {"home", std::nullopt, tmp.file("home"), tmp.file("profile"), tmp.file("home/.config/quirn_app")},
        {"empty home, user profile", std::nullopt, QString(), tmp.file("profile"),
         tmp.file("profile/.config/quirn_app")},
        {"user profile", std::nullopt, std::nullopt, tmp.file("profile"), tmp.file("profile/.config/quirn_app")},
        {"no home at all", std::nullopt, std::nullopt, std::nullopt, "./.config/quirn_app"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The guard lives for one pass of the loop, so each row starts from the original
        // environment and the process has left the row's working folder before tmp is destroyed.
        EnvGuard env;
        const auto apply = [&](const char* name, const std::optional<QString>& v) {
            if (v)
                env.set(name, *v);
            else
                env.unset(name);
        };
        apply(kDataDirEnv, row.override);
        apply("HOME", row.home);
        apply("USERPROFILE", row.userProfile);
        const QString cwd = tmp.file(QString("cwd-") + row.what);
        QDir().mkpath(cwd);
        env.chdir(cwd);

        const QString dir = resolveDataDir();
        EXPECT_EQ(dir, row.expected);
        EXPECT_TRUE(QFileInfo(dir).isDir());
        // Only the "no home at all" row is relative. The check above would resolve it against the
        // current folder; this one names the row's own folder outright, to show where it was made.
        if (!QDir::isAbsolutePath(row.expected)) {
            EXPECT_TRUE(QFileInfo(cwd + "/.config/quirn_app").isDir());
        }
    }
}

TEST(Folders, ResolveDataDirFailsWhenTheFolderCannotBeMade) {
    TempDir tmp;
    // A regular file stands where the parent of "data" would have to be, so the folder cannot be
    // created. Both resolvers read the override, so both must throw rather than hand back an
    // unusable path.
    QFile blocker(tmp.file("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EnvGuard env;
    env.set(kDataDirEnv, tmp.file("file/data"));
    EXPECT_THROW(resolveDataDir(), FileError);
    EXPECT_THROW(resolveSupportDir(), FileError);
}

TEST(Folders, ClaimFreshInstallAnswersTrueOncePerFolder) {
    TempDir tmp;
    const QString a = tmp.file("a"), b = tmp.file("b");
    // Folder "a" does not exist beforehand, so the claim also creates it. The marker file inside
    // is what makes later calls answer false, and "b" shows that the answer belongs to the folder,
    // not to the process.
    EXPECT_TRUE(claimFreshInstall(a));
    EXPECT_TRUE(QFileInfo(a + "/.quirn_initialized").isFile());
    EXPECT_FALSE(claimFreshInstall(a));
    EXPECT_FALSE(claimFreshInstall(a));
    EXPECT_TRUE(claimFreshInstall(b));
}

// Start-up under the override: the first start against a new folder clears the test-prefixed
// preferences, the second keeps them, and the normal install's keys are never touched.
TEST(Folders, OverrideFirstStartClearsTestPreferencesOnlyOnce) {
    TempDir tmp;
    EnvGuard env;
    env.set(kDataDirEnv, tmp.file("data"));
    // The preferences sit outside the data folder and both installs share this one file. A new
    // data folder therefore does not bring empty preferences with it, and only the key prefix
    // keeps the two apart.
    const QString prefsFile = tmp.file("prefs/preferences.json");
    {
        PreferenceStore real(prefsFile, PreferenceStore::kDefaultPrefix);
        real.setString("device_id", "real-install");
        // Opened after the first store has written, so it loads device_id too and its own write
        // keeps that key in the file.
        PreferenceStore earlier(prefsFile, PreferenceStore::kTestPrefix);
        earlier.setBool("launched", true); // left over from a test run against another folder
    }
    const auto start = [&] {
        PreferenceStore prefs(prefsFile,
                              dataDirOverride() ? PreferenceStore::kTestPrefix : PreferenceStore::kDefaultPrefix);
        const QString dataDir = resolveDataDir();
        // The order matters: the folder is resolved first because the marker goes into it, and the
        // && means that a start without the override never claims anything or clears a preference.
        if (dataDirOverride() && claimFreshInstall(dataDir)) prefs.clear();
        return prefs.getBool("launched");
    };
    // First start: the claim succeeds, so the leftover "launched" is cleared. On the second start
    // the marker exists, the clear is skipped and the value set in between survives.
    EXPECT_EQ(start(), std::nullopt);
    PreferenceStore(prefsFile, PreferenceStore::kTestPrefix).setBool("launched", true);
    EXPECT_EQ(start(), true);
    EXPECT_EQ(PreferenceStore(prefsFile, PreferenceStore::kDefaultPrefix).getString("device_id"),
              QString("real-install"));
}

TEST(Folders, ResolveLibraryDirFallsBackToTheDataFolder) {
    TempDir tmp;
    QDir().mkpath(tmp.file("chosen"));
    QFile file(tmp.file("a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString data = tmp.file("data");
    struct Row {
        const char* what;
        std::optional<QString> chosen;
        QString expected;
    };
    const Row rows[] = {
        {"none", std::nullopt, data},
        {"empty", QString(), data},
        {"existing folder", tmp.file("chosen"), tmp.file("chosen")},
        {"gone", tmp.file("gone"), data},
        {"a file", tmp.file("a-file"), data},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(resolveLibraryDir(data, row.chosen), row.expected);
    }
}

TEST(Folders, SupportDirFollowsTheOverride) {
    TempDir tmp;
    EnvGuard env;
    env.set(kDataDirEnv, tmp.file("over"));
    EXPECT_EQ(resolveSupportDir(), tmp.file("over"));
    EXPECT_TRUE(QFileInfo(tmp.file("over")).isDir());
    env.set(kDataDirEnv, "");
    // Only the difference is checked, since without an override the support folder depends on the
    // machine running the test.
    EXPECT_NE(resolveSupportDir(), tmp.file("over"));
}

TEST(Folders, ReadNotebookBytes) {
    TempDir tmp;
    QFile nb(tmp.file("one.quirn"));
    ASSERT_TRUE(nb.open(QIODevice::WriteOnly));
    // The content is just a short text, not a real database: the reader hands back the bytes
    // without judging them.
    nb.write("SQLite format 3");
    nb.close();
    EXPECT_EQ(waitTask(readNotebookBytes(QString())), std::nullopt);
    EXPECT_EQ(waitTask(readNotebookBytes(tmp.file("missing.quirn"))), std::nullopt);
    EXPECT_EQ(waitTask(readNotebookBytes(tmp.file("one.quirn"))), QByteArray("SQLite format 3"));
}

TEST(Folders, SmallPlatformUtilities) {
    TempDir tmp;
    EnvGuard env;
    EXPECT_TRUE(modelDirExists(tmp.path()));
    EXPECT_FALSE(modelDirExists(tmp.file("missing")));
    EXPECT_FALSE(modelDirExists(QString()));
    // An empty key counts as no key, unlike envVar, which passes an empty value through.
    env.set("GEMINI_API_KEY", "");
    EXPECT_EQ(geminiApiKey(), std::nullopt);
    env.set("GEMINI_API_KEY", "k-123");
    EXPECT_EQ(geminiApiKey(), QString("k-123"));
    EXPECT_EQ(pulseDefaultSourceName(), std::nullopt);
}
