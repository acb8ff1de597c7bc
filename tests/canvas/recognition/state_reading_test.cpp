// Reading maths inside AppState against the built core: the download from a loopback model host
// reports its progress file by file, makes the set ready and can be removed again; a spoiled file
// fails the download with the text the preferences show, and nothing is left half-installed.
#include "state/app_state.h"
#include "state/app_state_recognition.h"

#include "bridge/core_library.h"
#include "bridge/native_core.h"
#include "canvas/recognition/model_store.h"

#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include "support/file_server/model_set_server.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace quirn {
namespace {

// Callers skip their test on false, which means the build directory holds no core file. Otherwise
// the directory goes into the environment before init() is started, and the wait means that no
// test body runs while the core is still coming up.
bool stateCoreReady() {
    const QString dir = qEnvironmentVariable("QUIRN_BUILD_DIR");
    if (!QFile::exists(QDir(dir).filePath(QLatin1String(kCoreFileName)))) return false;
    qputenv(kCoreDirEnv, dir.toUtf8());
    test::waitTask(NativeCore::instance().init());
    return true;
}

// The support folder (where model sets go) is the data folder while QUIRN_DATA_DIR is set.
struct ReadingState {
    test::TempDir data;
    test::FakeSecureStorage secrets;
    // Optional so that construction can wait until the constructor body has set QUIRN_DATA_DIR; a
    // plain member would be built before that line ran.
    std::optional<AppState> state;
    ReadingState() {
        qputenv("QUIRN_DATA_DIR", data.path().toUtf8());
        state.emplace(secrets);
    }
    // The state goes first, while the variable and the temporary folder still exist; the folder
    // itself is removed after this body, when the members are destroyed. Clearing the variable
    // keeps this path from reaching the next test.
    ~ReadingState() {
        state.reset();
        qunsetenv("QUIRN_DATA_DIR");
    }
    AppStateRecognition& r() { return state->recognition(); }
};

TEST(MathReadingInTheState, DownloadCountsEveryFileBecomesReadyAndIsRemovedAgain) {
    if (!stateCoreReady()) GTEST_SKIP() << "the core library is not built";
    // Declared before the fixture and so destroyed after it: the state never outlives the host it
    // downloads from.
    test::ModelSetServer server;
    ReadingState f;
    AppStateRecognition& r = f.r();
    test::waitTask(r.refreshMathReading());
    EXPECT_FALSE(r.mathReadingReady);
    EXPECT_GT(r.mathReadingBytes, 0) << "the download's size is known before it starts";
    // Nothing is installed in the fresh folder yet, so the number of missing files is the size of
    // the whole set and serves below as the expected final count.
    const int files = int(test::waitTask(r.latinStore().missing()).size());
    ASSERT_GT(files, 0);

    std::vector<std::pair<int, int>> seen;
    // Changes are recorded only while busy, so the one that announces the end cannot add a pair
    // after the last file's.
    QObject::connect(&*f.state, &AppState::changed, [&] {
        if (r.mathReadingBusy) seen.emplace_back(r.mathReadingDone, r.mathReadingTotal);
    });
    // Not waited for yet: the download must still be running for the busy flag and the refused
    // second call to be checked.
    auto fetching = r.fetchMathReading();
    EXPECT_TRUE(r.mathReadingBusy);
    EXPECT_FALSE(test::waitTask(r.fetchMathReading())) << "a second download while one runs does nothing";
    EXPECT_TRUE(test::waitTask(std::move(fetching)));
    EXPECT_FALSE(r.mathReadingBusy);
    EXPECT_TRUE(r.mathReadingReady);
    EXPECT_FALSE(r.mathReadingError);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(0, 0)) << "busy is shown before the first file";
    EXPECT_EQ(seen.back(), std::make_pair(files, files));
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].first, seen[i].first) << "never counts back";
    EXPECT_TRUE(QFile::exists(f.data.path() + QStringLiteral("/models/scribane-latin/vision.json")));

    test::waitTask(r.clearMathReading());
    EXPECT_FALSE(r.mathReadingReady);
    EXPECT_FALSE(test::waitTask(r.latinStore().isReady()));
}

TEST(MathReadingInTheState, ASpoiledFileFailsTheDownloadWithTheTextThePreferencesShow) {
    if (!stateCoreReady()) GTEST_SKIP() << "the core library is not built";
    test::ModelSetServer server(QStringLiteral("vision.json"));
    ReadingState f;
    AppStateRecognition& r = f.r();
    EXPECT_FALSE(test::waitTask(r.fetchMathReading()));
    EXPECT_FALSE(r.mathReadingBusy);
    EXPECT_FALSE(r.mathReadingReady);
    // Stops the test here when there is no error, because the next line dereferences it.
    ASSERT_TRUE(r.mathReadingError);
    // Read as UTF-8 because the dash in the text lies outside Latin-1.
    EXPECT_EQ(*r.mathReadingError, QString::fromUtf8("Download failed \u2014 try again on a better connection"));
    EXPECT_FALSE(QFile::exists(f.data.path() + QStringLiteral("/models/scribane-latin/vision.json")))
        << "the refused file is not kept";
}

} // namespace
} // namespace quirn
