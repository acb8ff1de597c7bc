// The library's import hook and the close of a document with ink writes still in flight, against
// the real store through the built native core (with the real page loader of the canvas).
#include "bridge/api/storage_api.h"
#include "ink/native_ink_store.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "state/app_state_strokes.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quirn {
namespace {

using test::waitTask;

// Drives the library half of an AppState against a real store on temporary files, so that imports,
// byte replacement, notebook switches and closing can be judged by what is stored afterwards. The
// fixture opens the core, then builds the preferences and the state, initialises it and opens the
// library, in that order. The store tests add ink through the stroke state, wait for a library
// task that has to flush or close, and count the strokes in the notebook that is open at that
// moment. The name test needs no store and fills the notebook list by hand.
native::NotebookMetaDto named(const QString& name) {
    native::NotebookMetaDto nb{};
    nb.id = name + QStringLiteral("-id");
    nb.name = name;
    return nb;
}

// The argument shifts the stroke along x only: twelve points two units apart, so 40 gives x from
// 40 to 62, with y within 9 of 200.
StrokePtr penStroke(double x) {
    std::vector<SP> points;
    for (int i = 0; i < 12; ++i) points.push_back(SP{x + i * 2.0, 200 + std::sin(i * 0.9) * 9.0, 1.2});
    return CommittedStroke::make(std::move(points), kDefaultInkColor, BrushTool::pen, toolOpacity(BrushTool::pen));
}

// The state is declared last and so destroyed first, while the preferences, the secure storage and
// the folder it uses still exist.
class LibrarySync : public testing::Test {
protected:
    // A skip returns from here with state still null, and TearDown runs all the same, hence its
    // null check.
    void SetUp() override {
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        QDir().mkpath(temp.file("data"));
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return prefs.get(); });
        waitTask(state->init(temp.file("data")));
        waitTask(lib().openLibrary(temp.file("data")));
    }
    void TearDown() override {
        if (state) native::storageClose();
    }
    AppStateLibrary& lib() { return state->library(); }
    // Takes no notebook: it counts in whichever one the store has open, so a test must open the
    // wanted notebook first.
    int storedStrokes(int page) { return int(waitTask(native::storageLoadStrokes(quint32(page))).size()); }

    test::TempDir temp;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
};

// The lowest gap is taken, not one past the highest: Maths and Maths 3 give Maths 2. Once all
// numbers are used the duplicate name is accepted, so a name does not identify a notebook; the id
// does.
TEST(ImportNames, TheFirstFreeNumberUpTo49ElseTheNameItself) {
    test::FakeSecureStorage secure;
    AppState state(secure);
    AppStateLibrary& lib = state.library();
    struct Row {
        QStringList library;
        QString incoming;
        QString expected;
    };
    QStringList full{QStringLiteral("Maths")};
    // Together with the plain name this makes 49 entries, Maths and Maths 2 to Maths 49, which
    // leaves no number to hand out.
    for (int n = 2; n <= 49; ++n) full << QStringLiteral("Maths %1").arg(n);
    const std::vector<Row> rows{
        {{}, "Maths", "Maths"},
        {{"Maths"}, "Maths", "Maths 2"},
        {{"Maths", "Maths 2"}, "Maths", "Maths 3"},
        {{"Maths", "Maths 3"}, "Maths", "Maths 2"},
        {{"maths"}, "Maths", "Maths"}, // case counts
        {full, "Maths", "Maths"},
    };
    for (const auto& row : rows) {
        lib.notebooks.clear();
        for (const auto& name : row.library) lib.notebooks << named(name);
        EXPECT_EQ(lib.nameForImport(row.incoming), row.expected) << row.library.join(",").toStdString();
    }
}

TEST_F(LibrarySync, AnImportGetsAFreeNameItsBytesAndItsCoverWithoutOpening) {
    // Bytes as another device sends them: a notebook with ink that this library no longer has.
    const native::NotebookMetaDto scratchpad = *lib().currentNotebook;
    // Creating a notebook also makes it the current one, so the stroke below lands in Physics.
    waitTask(lib().createNotebook(0xFFEF6C6Cu, QStringLiteral("Physics"), QStringLiteral("Mechanics")));
    const native::NotebookMetaDto physics = *lib().currentNotebook;
    state->strokes().addCommittedStroke(0, penStroke(40));
    waitTask(lib().openNotebook(scratchpad)); // closes Physics complete on disk
    QFile file(physics.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // Deleted only after its bytes were read; from here on they exist in memory alone, as they
    // would when arriving from elsewhere.
    waitTask(lib().deleteNotebook(physics.id));
    ASSERT_EQ(lib().notebooks.size(), 1);

    struct Row {
        QString incoming;
        std::optional<quint32> colour;
        QString expectedName;
        quint32 expectedColour;
    };
    // The first row needs both fallbacks, a taken name and no colour; the second has a free name
    // and a colour that must be kept.
    const std::vector<Row> rows{
        {QStringLiteral("Scratchpad"), std::nullopt, QStringLiteral("Scratchpad 2"), kDefaultCoverColour},
        {QStringLiteral("Maths"), 0xFF52B788u, QStringLiteral("Maths"), 0xFF52B788u},
    };
    for (const auto& row : rows) {
        QSignalSpy notified(state.get(), &AppState::changed);
        const QString id =
            waitTask(lib().importNotebook({bytes, row.incoming, row.colour, QStringLiteral("Mechanics")}));
        EXPECT_GE(notified.count(), 1);
        EXPECT_EQ(lib().currentNotebook->id, scratchpad.id) << "the import is not opened";
        const auto it =
            std::find_if(lib().notebooks.begin(), lib().notebooks.end(), [&](const auto& nb) { return nb.id == id; });
        ASSERT_NE(it, lib().notebooks.end()) << "the answered id is the one the library lists";
        EXPECT_EQ(it->name, row.expectedName);
        EXPECT_EQ(it->color, row.expectedColour);
        EXPECT_EQ(it->subject, "Mechanics");
        // Copied out of the list, because the calls below can change the list and leave the
        // iterator dangling.
        const native::NotebookMetaDto imported = *it;
        waitTask(lib().openNotebook(imported));
        EXPECT_EQ(storedStrokes(0), 1) << "the imported notebook holds the received ink";
        if (&row == &rows.front()) {
            // The same bytes again: a second notebook, under its own id and the next free name.
            const QString again = waitTask(lib().importNotebook({bytes, row.incoming, row.colour, QString()}));
            QStringList ids;
            for (const auto& nb : lib().notebooks) ids << nb.id;
            // removeDuplicates answers how many entries it dropped, so 0 means that the ids were
            // all different.
            EXPECT_EQ(ids.removeDuplicates(), 0) << "every notebook keeps an id of its own";
            // Scratchpad and Scratchpad 2 are both listed at this point, so the search goes on to
            // 3.
            EXPECT_EQ(lib().notebookNameFor(again), "Scratchpad 3");
            waitTask(lib().deleteNotebook(again));
            waitTask(lib().deleteNotebook(imported.id));
        }
        // The next row again expects the Scratchpad to be current after its import.
        waitTask(lib().openNotebook(scratchpad));
    }
}

TEST_F(LibrarySync, ReplacedBytesNeverMeetAWriteAheadLogLeftBesideTheOldFile) {
    // The Scratchpad's bytes with no ink, then two strokes that sit in its log.
    const native::NotebookMetaDto scratchpad = *lib().currentNotebook;
    // Folds the log into the main file, so that the bytes read below are complete without it.
    waitTask(native::storageCheckpoint());
    QFile file(scratchpad.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray empty = file.readAll();
    file.close();
    for (float y : {40.0f, 80.0f}) {
        state->strokes().addCommittedStroke(0, penStroke(y));
        // Each save is waited for, so that the strokes are in the log before it is copied.
        waitTask(state->strokes().settle());
    }
    ASSERT_TRUE(QFile::exists(scratchpad.path + "-wal"));
    // The pair is saved while the notebook is still open, since leaving it may empty or remove the
    // log.
    QFile::copy(scratchpad.path + "-wal", temp.file("stale-wal"));
    QFile::copy(scratchpad.path + "-shm", temp.file("stale-shm"));

    // Another notebook opens; a crash would have left the old log beside the Scratchpad.
    waitTask(lib().createNotebook(0xFFEF6C6Cu, QStringLiteral("Physics"), QString()));
    // QFile::copy does not overwrite an existing file, so whatever is there has to go before the
    // saved pair is put back.
    QFile::remove(scratchpad.path + "-wal");
    QFile::remove(scratchpad.path + "-shm");
    QFile::copy(temp.file("stale-wal"), scratchpad.path + "-wal");
    QFile::copy(temp.file("stale-shm"), scratchpad.path + "-shm");

    // Sync replaces the Scratchpad with the empty bytes: the old log goes with the old file.
    EXPECT_TRUE(waitTask(lib().writeNotebookBytes(scratchpad.id, empty)));
    EXPECT_FALSE(QFile::exists(scratchpad.path + "-wal"));
    EXPECT_FALSE(QFile::exists(scratchpad.path + "-shm"));
    // Opening is the moment a leftover log would be replayed; the count would then be 2.
    waitTask(lib().openNotebook(scratchpad));
    EXPECT_EQ(storedStrokes(0), 0) << "the new bytes, not the old log replayed over them";

    // An import into a new file is written the same way.
    const QString imported = waitTask(lib().importNotebook({empty, QStringLiteral("Copy"), std::nullopt, QString()}));
    for (const auto& nb : lib().notebooks)
        if (nb.id == imported) {
            EXPECT_FALSE(QFile::exists(nb.path + "-wal"));
        }
}

TEST_F(LibrarySync, AStrokeUndoneWhileItsSaveWasPendingStaysGoneAfterASwitch) {
    waitTask(lib().createNotebook(kDefaultCoverColour, QStringLiteral("Other"), QString()));
    const native::NotebookMetaDto other = *lib().currentNotebook;
    // Picks whichever end of the two-entry list is not the new notebook, so the test does not
    // depend on the list's order.
    waitTask(
        lib().openNotebook(lib().notebooks.last().id == other.id ? lib().notebooks.first() : lib().notebooks.last()));
    const native::NotebookMetaDto first = *lib().currentNotebook;
    ASSERT_NE(first.id, other.id);
    AppStateStrokes& strokes = state->strokes();
    ASSERT_TRUE(strokes.strokes(0)) << "the first page is loaded";
    strokes.addCommittedStroke(0, penStroke(60));
    strokes.addCommittedStroke(0, penStroke(300));
    strokes.undo(); // the second stroke leaves the page before its save has answered
    EXPECT_TRUE(strokes.hasPendingWrites());

    waitTask(lib().openNotebook(other)); // the switch starts while both saves are in flight
    EXPECT_EQ(storedStrokes(0), 0) << "nothing of the old notebook reached the new one";

    waitTask(lib().openNotebook(first));
    // A count of 2 would mean that the undone stroke was saved after its removal, 0 that the first
    // save was lost in the switch.
    EXPECT_EQ(storedStrokes(0), 1) << "only the stroke still on the page is stored";
    ASSERT_TRUE(strokes.strokes(0));
    EXPECT_EQ(strokes.strokes(0)->size(), 1u);
}

TEST_F(LibrarySync, ClosingBeforeAFolderMoveWaitsForInkWrites) {
    AppStateStrokes& strokes = state->strokes();
    strokes.addCommittedStroke(0, penStroke(80));
    // Nothing is waited for between add, undo and redo, so the close has to deal with the writes
    // of all three.
    strokes.undo();
    strokes.redo(); // put back: saved anew
    EXPECT_TRUE(waitTask(lib().closeForMigration()));
    EXPECT_FALSE(strokes.hasPendingWrites());
    // The store is opened directly because the library has just closed it; currentNotebook still
    // tells the path.
    waitTask(native::storageOpen(lib().currentNotebook->path));
    EXPECT_EQ(storedStrokes(0), 1);
}

} // namespace
} // namespace quirn
