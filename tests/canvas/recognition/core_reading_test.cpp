// The pipeline against the built core: ink written by the core's own generator is segmented,
// routed, read by the stand-in readers and stored as rows of a real notebook.
#include "canvas/recognition/model_store.h"
#include "canvas/recognition/recognisers.h"
#include "canvas/recognition/recognition_service.h"

#include "bridge/api/genink_api.h"
#include "bridge/api/library_api.h"
#include "bridge/api/storage_api.h"
#include "bridge/core_library.h"
#include "bridge/native_core.h"

#include "support/built_core.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include "support/file_server/model_set_server.h"

#include <gtest/gtest.h>

namespace quirn::recognition {
namespace {

using test::builtCoreReady;

// The generator's strokes for `text`, placed at (x0, y0) on the page, ids from `firstId`.
std::vector<StrokePtr> written(const QString& text, double x0, double y0, int firstId) {
    // The generator must have been loaded before this call, which blocks until the strokes are
    // ready.
    const QList<native::GhostStroke> ghost = test::waitTask(native::geninkStrokes(text));
    std::vector<StrokePtr> out;
    int id = firstId;
    for (const auto& g : ghost) {
        std::vector<SP> points;
        for (const auto& p : g.points) points.push_back(SP{x0 + p.x, y0 + p.y, 1.2});
        // One committed stroke per generated stroke, with consecutive ids: three strokes from
        // firstId 5 get 5, 6 and 7.
        out.push_back(CommittedStroke::make(std::move(points), kDefaultInkColor, BrushTool::pen, 1.0, id++));
    }
    return out;
}

// Copies the plain files of one folder and does not descend into subfolders. QFile::copy refuses
// to overwrite, so the target must not already hold a file of the same name. A failed ASSERT
// leaves this function but not the test that called it.
void copySet(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name));
}

TEST(RecognitionWithTheCore, GeneratedSumAndWordAreReadAndStored) {
    if (!builtCoreReady()) GTEST_SKIP() << "the core library is not built";
    test::TempDir library, support;
    test::waitTask(native::libraryOpen(library.path()));
    const native::NotebookMetaDto nb =
        test::waitTask(native::libraryCreate(QStringLiteral("Reading"), 0xFF6C8EF5u, QString()));
    // The recognition rows are later loaded by page number alone, so they belong to the notebook
    // opened here.
    test::waitTask(native::storageOpen(nb.path));
    const QString generator = support.path() + QStringLiteral("/models/text2ink");
    QDir().mkpath(generator);
    test::waitTask(native::geninkLoad(generator));
    // The Latin vision set, as a finished download would leave it.
    const QString sets = qEnvironmentVariable("QUIRN_SOURCE_DIR") + QStringLiteral("/assets/models/sets/");
    copySet(sets + QStringLiteral("scribane-latin-v0.2.1"), support.path() + QStringLiteral("/models/scribane-latin"));

    std::vector<StrokePtr> strokes = written(QStringLiteral("2+3"), 100, 100, 1);
    // The sum's ids run from 1 without gaps, so the word continues after them: if the sum took 4
    // strokes, the word starts at 5. A shared id would make the edit reported below ambiguous.
    const int next = 1 + int(strokes.size());
    for (StrokePtr& s : written(QStringLiteral("can"), 100, 300, next)) strokes.push_back(std::move(s));
    const StrokeList page = makeStrokeList(strokes);
    std::vector<int> ids;
    for (const auto& s : strokes) ids.push_back(*s->id());

    // The clock, the model store, the page and the list of recognised pages are handed to the
    // service or its readers by pointer or reference. They are declared before the service so that
    // they are destroyed after it.
    test::FakeClock clock;
    std::unique_ptr<ModelStore> latin = latinVisionStore(support.path());
    std::vector<int> recognised;
    RecognitionService::Options options;
    options.clock = &clock;
    options.deviceSignals = DeviceSignals{8, 16.0, true};
    RecognitionService service(
        StorageRecognitionHost([&](int p) { return p == 0 ? page : nullptr; }, [] { return 1.0; }),
        [&](int p) { recognised.push_back(p); },
        RecognitionService::Recognisers{
            {SegmentKind::text, std::make_shared<ScriptTextRecogniser>(support.path(), clock)},
            {SegmentKind::math, std::make_shared<VisionMathRecogniser>(*latin, latin->version(), false, clock)}},
        std::move(options));
    service.noteEdit(0, ids);
    // The fake clock is not advanced by the test, so draining is what it waits on before it looks
    // at the stored rows.
    test::waitTask(service.drain());

    const auto stored = test::waitTask(native::storageLoadRecognitions(0));
    ASSERT_TRUE(stored);
    QStringList texts;
    for (const auto& row : stored->items) texts << row.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("2+3"), QStringLiteral("can")}));
    EXPECT_FALSE(stored->modelVersion.isEmpty());
    // Two segments were read, yet the page is announced once.
    EXPECT_EQ(recognised, (std::vector<int>{0}));
    EXPECT_TRUE(service.queue().pendingPages().empty());

    // Read once: an edit that touches none of its strokes reads nothing again.
    service.noteEdit(0, std::vector<int>{999});
    test::waitTask(service.drain());
    EXPECT_EQ(test::waitTask(native::storageLoadRecognitions(0))->items.size(), stored->items.size());
    // Closes the notebook while its temporary folder is still in scope.
    native::storageClose();
}

TEST(ModelSetsWithTheCore, FetchFromALoopbackServerReportsProgressAndRefusesASpoiledFile) {
    if (!builtCoreReady()) GTEST_SKIP() << "the core library is not built";
    {
        // Each case has its own block, so this server is gone before the second one starts, and
        // each store begins with a fresh support folder.
        test::ModelSetServer server;
        test::TempDir support;
        std::unique_ptr<ModelStore> latin = latinVisionStore(support.path());
        // Taken before the fetch, because its size is the total that the progress calls must
        // report.
        const QStringList missing = test::waitTask(latin->missing());
        ASSERT_FALSE(missing.isEmpty());
        std::vector<std::pair<int, int>> progress;
        EXPECT_TRUE(test::waitTask(latin->fetch([&](int d, int t) { progress.emplace_back(d, t); })));
        const int n = int(missing.size());
        ASSERT_EQ(int(progress.size()), n + 1);
        // Progress starts at zero and counts up one file at a time: with 3 files missing the calls
        // are (0, 3), (1, 3), (2, 3) and (3, 3), which is n + 1 calls.
        for (int i = 0; i <= n; ++i) EXPECT_EQ(progress[std::size_t(i)], std::make_pair(i, n));
        EXPECT_TRUE(test::waitTask(latin->isReady()));
        EXPECT_GT(test::waitTask(latin->approximateBytes()), 0);
        // Nothing missing: no progress at all.
        progress.clear();
        EXPECT_TRUE(test::waitTask(latin->fetch([&](int d, int t) { progress.emplace_back(d, t); })));
        EXPECT_TRUE(progress.empty());
        test::waitTask(latin->clear());
        EXPECT_FALSE(test::waitTask(latin->isReady()));
    }
    {
        // The server is told to spoil this one file. The fetch must then fail as a whole, go on
        // listing the file as missing and leave nothing under its final name, where it could later
        // pass for a good download.
        test::ModelSetServer server(QStringLiteral("vision.json"));
        test::TempDir support;
        std::unique_ptr<ModelStore> latin = latinVisionStore(support.path());
        EXPECT_FALSE(test::waitTask(latin->fetch()));
        EXPECT_TRUE(test::waitTask(latin->missing()).contains(QStringLiteral("vision.json")));
        EXPECT_FALSE(QFile::exists(latin->directory() + QStringLiteral("/vision.json")));
    }
}

} // namespace
} // namespace quirn::recognition
