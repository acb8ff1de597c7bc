// Damaged notebooks on real files against the real store through the built native core: one that
// cannot be opened never stops the library or takes the place of the notebook the student was in,
// is never written to, and the student is told; closing settles and checkpoints the notebook.
#include "bridge/api/storage_api.h"
#include "library/real_core.h"
#include "log/log.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "state/app_state_strokes.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

namespace quirn {
namespace {

using test::waitTask;

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A long stroke, so that a notebook's file holds pages of ink beyond its first few.
native::RawStrokeDto longStroke(float y) {
    native::RawStrokeDto s{};
    s.colorR = 13;
    s.colorG = 13;
    s.colorB = 13;
    s.baseRadius = 2;
    s.toolIndex = 1;
    for (int i = 0; i < 1500; ++i) s.points.push_back({float(20 + i % 700), y + float(i % 7), 0.5f});
    return s;
}

// One of the file's pages of ink overwritten, as a failing disk sector would leave it.
void overwriteLastPage(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GE(f.size(), 4 * 4096);
    f.seek(f.size() - 4096);
    f.write(QByteArray(4096, '\x5a'));
}

// The first stroke's point list one byte short, as a write cut off halfway would leave it.
void cutFirstStrokeShort(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db,
                                "UPDATE stroke SET points = substr(points, 1, length(points) - 1) "
                                "WHERE id = (SELECT min(id) FROM stroke); PRAGMA wal_checkpoint(TRUNCATE);",
                                nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

class DamagedNotebooks : public testing::Test {
protected:
    void SetUp() override {
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        data = temp.file(QStringLiteral("data"));
        QDir().mkpath(data);
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = startState();
    }
    void TearDown() override {
        if (state) native::storageClose();
    }
    std::unique_ptr<AppState> startState() {
        auto s = std::make_unique<AppState>(secure);
        s->setPreferenceSource([this] { return prefs.get(); });
        waitTask(s->init(data));
        return s;
    }
    AppStateLibrary& lib() { return state->library(); }
    void addInk(int strokes) {
        for (int i = 0; i < strokes; ++i)
            waitTask(native::storageSaveStroke(0, longStroke(40.0f + 26 * i), 1000.0 + i,
                                               QStringLiteral("quirn on Windows")));
    }
    int strokesOnFirstPage() { return int(waitTask(native::storageLoadStrokes(0)).size()); }
    // "Physics" then "Maths", each with ink; Maths is the one last opened. Answers Maths.
    native::NotebookMetaDto twoNotebooksMathsLast() {
        waitTask(lib().openLibrary(data));
        waitTask(lib().renameNotebook(lib().currentNotebook->id, QStringLiteral("Physics")));
        addInk(2);
        waitTask(lib().createNotebook(kDefaultCoverColour, QStringLiteral("Maths"), QString()));
        addInk(6);
        const native::NotebookMetaDto maths = *lib().currentNotebook;
        native::storageClose();
        return maths;
    }

    test::TempDir temp;
    QString data;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
};

struct Damage {
    const char* what;
    std::function<void(const QString&)> apply;
};

const Damage kDamages[] = {
    {"a page of the file overwritten", overwriteLastPage},
    {"a stroke record cut short", cutFirstStrokeShort},
};

TEST_F(DamagedNotebooks, StartUpOpensTheNextNotebookAndSaysWhichFailed) {
    int run = 0;
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        // A library of its own for each kind of damage.
        native::storageClose();
        data = temp.file(QStringLiteral("library-%1").arg(++run));
        QDir().mkpath(data);
        state = startState();
        const native::NotebookMetaDto maths = twoNotebooksMathsLast();
        damage.apply(maths.path);
        const QByteArray damaged = bytesOf(maths.path);

        // The next start: the library lists Maths first, fails it, and opens Physics.
        state = startState();
        ScopedLogCapture log;
        waitTask(lib().openLibrary(data));
        ASSERT_TRUE(lib().currentNotebook);
        EXPECT_EQ(lib().currentNotebook->name, "Physics");
        EXPECT_TRUE(lib().documentOpen());
        EXPECT_EQ(strokesOnFirstPage(), 2);
        EXPECT_TRUE(lib().notice().contains(QStringLiteral("\u201cMaths\u201d")));
        EXPECT_TRUE(lib().notice().contains(QStringLiteral("damaged")));
        EXPECT_TRUE(lib().notice().contains(QStringLiteral("Opened \u201cPhysics\u201d instead.")));
        // The student reads what happened; the file's path and the database's detail go to the log.
        EXPECT_FALSE(lib().notice().contains(maths.path)) << lib().notice().toStdString();
        EXPECT_FALSE(lib().notice().contains(QStringLiteral("database"))) << lib().notice().toStdString();
        EXPECT_TRUE(std::any_of(log.records().begin(), log.records().end(), [&](const LogRecord& r) {
            return r.msg == "could not open a notebook" && r.err && r.err->contains(maths.path);
        }));

        // Ink now goes into Physics; Maths is left byte for byte and is no longer the last opened.
        addInk(1);
        native::storageClose();
        EXPECT_EQ(bytesOf(maths.path), damaged);
        EXPECT_FALSE(QFileInfo::exists(maths.path + "-wal"));
        state = startState();
        waitTask(lib().openLibrary(data));
        EXPECT_EQ(lib().currentNotebook->name, "Physics");
        EXPECT_EQ(strokesOnFirstPage(), 3);
    }
}

TEST_F(DamagedNotebooks, WhenNoNotebookOpensAFreshScratchpadDoes) {
    const native::NotebookMetaDto maths = twoNotebooksMathsLast();
    QString physicsPath;
    for (const auto& nb : lib().notebooks)
        if (nb.name == "Physics") physicsPath = nb.path;
    cutFirstStrokeShort(maths.path);
    cutFirstStrokeShort(physicsPath);

    state = startState();
    waitTask(lib().openLibrary(data));
    ASSERT_TRUE(lib().currentNotebook);
    EXPECT_EQ(lib().currentNotebook->name, "Scratchpad");
    EXPECT_EQ(lib().notebooks.size(), 3);
    EXPECT_TRUE(lib().notice().contains(QStringLiteral("\u201cMaths\u201d")));
    EXPECT_TRUE(lib().notice().contains(QStringLiteral("\u201cPhysics\u201d")));
}

TEST_F(DamagedNotebooks, AFailedSwitchKeepsThePreviousNotebookOpenAndWritesNothingToTheDamagedOne) {
    const native::NotebookMetaDto maths = twoNotebooksMathsLast();
    cutFirstStrokeShort(maths.path);
    const QByteArray damaged = bytesOf(maths.path);
    state = startState();
    waitTask(lib().openLibrary(data)); // Maths fails, Physics opens
    const native::NotebookMetaDto physics = *lib().currentNotebook;
    ASSERT_EQ(physics.name, "Physics");
    const quint64 notices = lib().noticeSerial();

    // The student picks Maths from the switcher.
    const auto listed = *std::find_if(lib().notebooks.begin(), lib().notebooks.end(),
                                      [](const auto& nb) { return nb.name == "Maths"; });
    EXPECT_ANY_THROW(waitTask(lib().openNotebook(listed)));
    ASSERT_TRUE(lib().currentNotebook);
    EXPECT_EQ(lib().currentNotebook->id, physics.id);
    EXPECT_TRUE(lib().documentOpen());
    EXPECT_GE(state->pageCount, 1);
    EXPECT_EQ(lib().noticeSerial(), notices + 1);
    EXPECT_TRUE(lib().notice().startsWith(QStringLiteral("Couldn't open \u201cMaths\u201d")));
    EXPECT_NE(lib().notebooks.first().name, "Maths");

    // The next stroke lands in Physics, on screen and in its file.
    state->strokes().addCommittedStroke(
        0, CommittedStroke::make({SP{10, 10, 1}, SP{20, 12, 1}, SP{30, 16, 1}}, 0xFF000000, BrushTool::pen, 1.0));
    waitTask(state->strokes().settle());
    EXPECT_EQ(strokesOnFirstPage(), 3);
    EXPECT_EQ(state->strokes().strokes(0)->size(), 3u);
    native::storageClose();
    EXPECT_EQ(bytesOf(maths.path), damaged);
}

TEST_F(DamagedNotebooks, UnreadableFilesAreNamedNotSkippedInSilence) {
    waitTask(lib().openLibrary(data));
    native::storageClose();
    QFile junk(temp.file("data/notebooks/homework.quirn"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();

    state = startState();
    ScopedLogCapture log;
    waitTask(lib().openLibrary(data));
    EXPECT_EQ(lib().currentNotebook->name, "Scratchpad");
    EXPECT_EQ(lib().unreadableFiles(), QStringList{"homework.quirn"});
    EXPECT_TRUE(lib().notice().contains(QStringLiteral("homework.quirn")));
    EXPECT_TRUE(std::any_of(log.records().begin(), log.records().end(), [](const LogRecord& r) {
        return r.msg == "a notebook file could not be read and is left out" && r.err &&
               r.err->endsWith(QStringLiteral("homework.quirn"));
    }));
    EXPECT_EQ(bytesOf(temp.file("data/notebooks/homework.quirn")), QByteArray(8192, 'x'));
}

// A damaged notebook used to stay listed as if whole, and a file the store cannot list was told
// of again at every start: the library now knows each damaged file across starts, for the lists
// to mark it, and tells the student of it once; a file put right is tried afresh.
TEST_F(DamagedNotebooks, ADamagedNotebookStaysMarkedAndIsToldOfOnce) {
    const native::NotebookMetaDto maths = twoNotebooksMathsLast();
    QString physicsPath;
    for (const auto& nb : lib().notebooks)
        if (nb.name == "Physics") physicsPath = nb.path;
    cutFirstStrokeShort(maths.path);
    QFile junk(temp.file("data/notebooks/homework.quirn"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();

    state = startState();
    waitTask(lib().openLibrary(data));
    ASSERT_EQ(lib().currentNotebook->name, "Physics");
    EXPECT_TRUE(lib().notice().contains(QStringLiteral("\u201cMaths\u201d"))) << lib().notice().toStdString();
    EXPECT_TRUE(lib().notice().contains(QStringLiteral("kept as it was"))) << lib().notice().toStdString();
    EXPECT_TRUE(lib().notice().contains(QStringLiteral("homework.quirn"))) << lib().notice().toStdString();
    EXPECT_TRUE(lib().damageOf(maths.path).contains(QStringLiteral("damaged")))
        << lib().damageOf(maths.path).toStdString();
    EXPECT_EQ(lib().damageOf(physicsPath), QString());
    native::storageClose();

    // The next start: both still marked, and no notice comes back.
    state = startState();
    waitTask(lib().openLibrary(data));
    EXPECT_EQ(lib().currentNotebook->name, "Physics");
    EXPECT_EQ(lib().noticeSerial(), 0u) << lib().notice().toStdString();
    EXPECT_TRUE(lib().damageOf(maths.path).contains(QStringLiteral("damaged")));
    EXPECT_EQ(lib().damageOf(temp.file("data/notebooks/homework.quirn")), QString::fromLatin1(kUnreadableWhy));
    EXPECT_EQ(lib().unreadableFiles(), QStringList{"homework.quirn"});

    // Opening it from a list again fails and says so, its file kept.
    const auto listed = *std::find_if(lib().notebooks.begin(), lib().notebooks.end(),
                                      [](const auto& nb) { return nb.name == "Maths"; });
    EXPECT_ANY_THROW(waitTask(lib().openNotebook(listed)));
    EXPECT_TRUE(lib().notice().endsWith(QStringLiteral("Its file is kept as it was."))) << lib().notice().toStdString();
    native::storageClose();

    // Put right (a whole copy in its place), it is no longer marked and opens.
    ASSERT_TRUE(QFile::remove(maths.path));
    ASSERT_TRUE(QFile::copy(physicsPath, maths.path));
    state = startState();
    waitTask(lib().openLibrary(data));
    EXPECT_EQ(lib().damageOf(maths.path), QString());
    EXPECT_TRUE(lib().damageOf(temp.file("data/notebooks/homework.quirn")).size() > 0);
}

TEST_F(DamagedNotebooks, QuittingSettlesTheInkAndLeavesNoWriteAheadLog) {
    waitTask(lib().openLibrary(data));
    const QString path = lib().currentNotebook->path;
    state->strokes().addCommittedStroke(
        0, CommittedStroke::make({SP{10, 10, 1}, SP{20, 12, 1}, SP{30, 16, 1}}, 0xFF000000, BrushTool::pen, 1.0));
    EXPECT_EQ(waitTask(lib().saveBeforeQuit()), 0);
    ASSERT_TRUE(QFileInfo::exists(path + "-wal"));
    waitTask(lib().closeForQuit());
    EXPECT_FALSE(lib().documentOpen());
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(path + "-shm"));

    // Writes that fail (the store lost its document under us): their strokes are counted.
    state = startState();
    waitTask(lib().openLibrary(data));
    native::storageClose();
    for (int i = 0; i < 2; ++i)
        state->strokes().addCommittedStroke(0,
                                            CommittedStroke::make({SP{10, 40.0 + i, 1}, SP{20, 42, 1}, SP{30, 46, 1}},
                                                                  0xFF000000, BrushTool::pen, 1.0));
    EXPECT_EQ(waitTask(lib().saveBeforeQuit()), 2);
}

} // namespace
} // namespace quirn
