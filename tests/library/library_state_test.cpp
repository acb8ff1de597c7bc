// AppStateLibrary against the real notebook store through the built native core: the library at
// start, switching, creating, deleting, renaming, duplicating, a failed open, and the close before
// a folder move followed by the move of the real files.
#include "state/app_state.h"
#include "state/app_state_library.h"
#include "bridge/api/storage_api.h"
#include "library/library_migration.h"
#include "library/real_core.h"
#include "platform/preferences.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace quirn {
namespace {

using test::waitTask;

// Three short points starting at x, so stroke(30) runs through x = 30, 35 and 39. Fields not set
// here stay zero from the braces.
native::RawStrokeDto stroke(float x) {
    native::RawStrokeDto s{};
    s.colorR = 13;
    s.colorG = 13;
    s.colorB = 13;
    s.baseRadius = 2;
    s.points = {{x, 10, 0.5f}, {x + 5, 12, 0.5f}, {x + 9, 20, 0.5f}};
    return s;
}

// The fixture is built anew for each test, so each one starts with its own temporary folder,
// preferences and state. The native store is reached through free functions instead of a member,
// so it holds its open document independently of state, and TearDown has to close it.
class LibraryState : public testing::Test {
protected:
    void SetUp() override {
        // A skip here returns from SetUp before state is made. The test body does not run, but
        // TearDown still does, which is why it checks state for null.
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        QDir().mkpath(temp.file("data"));
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        // The source hands out a plain pointer; the fixture keeps ownership of the preferences.
        state->setPreferenceSource([this] { return prefs.get(); });
        waitTask(state->init(temp.file("data")));
        // A per-page cache as the canvas keeps one, and a page loader that records its pages.
        lib().addSwitchReset([this] { pageCache.clear(); });
        // The loader reads currentNotebook when it runs, so the library must have set it before
        // loading a page. The text it caches therefore shows which notebook was current at that
        // moment.
        lib().pageLoader = [this](int page) -> QCoro::Task<void> {
            loadedPages.push_back(page);
            state->currentPage = page;
            pageCache[page] = QStringLiteral("ink of ") + lib().currentNotebook->name;
            co_return;
        };
    }
    void TearDown() override {
        if (state) native::storageClose();
    }
    AppStateLibrary& lib() { return state->library(); }
    // Reads page 0 of whichever document the store has open, not the app's memory, so it also
    // shows which file a switch really ended on.
    int strokesOnFirstPage() { return int(waitTask(native::storageLoadStrokes(0)).size()); }
    // Saves straight to the store, past the app's own stroke handling, so only the file's content
    // changes. It needs a document to be open.
    void addStroke() { waitTask(native::storageSaveStroke(0, stroke(30), 1000.0, QStringLiteral("quirn on Windows"))); }

    // Members are destroyed in reverse order, so state goes before the preferences and the secure
    // storage it was given. Keep state declared after both.
    test::TempDir temp;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
    QMap<int, QString> pageCache;
    std::vector<int> loadedPages;
};

TEST_F(LibraryState, AnEmptyLibraryGetsOneScratchpadWhichOpens) {
    waitTask(lib().openLibrary(temp.file("data")));
    ASSERT_EQ(lib().notebooks.size(), 1);
    const auto& nb = lib().notebooks.first();
    EXPECT_EQ(nb.name, "Scratchpad");
    EXPECT_EQ(nb.color, kDefaultCoverColour);
    EXPECT_TRUE(nb.subject.isEmpty());
    ASSERT_TRUE(lib().currentNotebook);
    EXPECT_EQ(lib().currentNotebook->id, nb.id);
    EXPECT_TRUE(lib().documentOpen());
    EXPECT_GE(state->pageCount, 1);
    // Comparing the whole list also checks the count: loading page 0 twice would give {0, 0} and
    // fail.
    EXPECT_EQ(loadedPages, std::vector<int>{0});
    EXPECT_EQ(lib().libraryRoot(), temp.file("data"));
}

TEST_F(LibraryState, ASwitchLeavesNothingOfTheOldNotebookInMemoryOrOnItsPages) {
    waitTask(lib().openLibrary(temp.file("data")));
    addStroke();
    ASSERT_EQ(strokesOnFirstPage(), 1);
    // The loader here is not asked for page 3, so this entry can disappear only through the switch
    // reset. Were it missed, the keys checked below would be 0 and 3.
    pageCache[3] = QStringLiteral("a cached page 3 of Scratchpad");

    // Watching starts after the library has opened, so changes from start-up are not counted.
    QSignalSpy notified(state.get(), &AppState::changed);
    waitTask(lib().createNotebook(0xFFEF6C6Cu, QStringLiteral("Maths"), QStringLiteral("Algebra")));
    EXPECT_EQ(lib().currentNotebook->name, "Maths");
    EXPECT_EQ(lib().currentNotebook->subject, "Algebra");
    EXPECT_EQ(lib().notebooks.size(), 2);
    EXPECT_GE(notified.count(), 1);
    // Only the new notebook's page is cached, and its store page is empty.
    EXPECT_EQ(pageCache.keys(), QList<int>{0});
    EXPECT_EQ(pageCache.value(0), "ink of Maths");
    EXPECT_EQ(strokesOnFirstPage(), 0);

    // Back to the first: its stroke is there again.
    const auto scratch = *std::find_if(lib().notebooks.begin(), lib().notebooks.end(),
                                       [](const auto& nb) { return nb.name == "Scratchpad"; });
    // scratch is a copy, so it stays good while the switch reorders the notebook list.
    waitTask(lib().openNotebook(scratch));
    EXPECT_EQ(strokesOnFirstPage(), 1);
    EXPECT_EQ(pageCache.value(0), "ink of Scratchpad");
    // The store lists the most recently opened first.
    EXPECT_EQ(lib().notebooks.first().name, "Scratchpad");
}

TEST_F(LibraryState, DeletingTheOnlyNotebookSeedsAScratchpadAndOpensIt) {
    waitTask(lib().openLibrary(temp.file("data")));
    const QString oldId = lib().currentNotebook->id;
    addStroke();
    waitTask(lib().deleteNotebook(oldId));
    ASSERT_EQ(lib().notebooks.size(), 1);
    EXPECT_EQ(lib().notebooks.first().name, "Scratchpad");
    // The name alone would not tell a new Scratchpad from the old one; the differing id and the
    // empty first page do.
    EXPECT_NE(lib().notebooks.first().id, oldId);
    ASSERT_TRUE(lib().currentNotebook);
    EXPECT_EQ(lib().currentNotebook->id, lib().notebooks.first().id);
    EXPECT_EQ(strokesOnFirstPage(), 0);
}

TEST_F(LibraryState, DeletingAnotherNotebookKeepsTheOpenOneAndNotifies) {
    waitTask(lib().openLibrary(temp.file("data")));
    waitTask(lib().createNotebook(kDefaultCoverColour, QStringLiteral("Other"), QString()));
    const QString otherId = lib().currentNotebook->id;
    // The most recently opened notebook is listed first, so with Other just created, the
    // Scratchpad is last.
    const auto scratch = lib().notebooks.last();
    waitTask(lib().openNotebook(scratch));
    // Set after the switch back, because a switch clears the cache. If it survives the delete, the
    // open notebook was not reloaded.
    pageCache[1] = QStringLiteral("kept");
    QSignalSpy notified(state.get(), &AppState::changed);
    waitTask(lib().deleteNotebook(otherId));
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(lib().currentNotebook->id, scratch.id);
    EXPECT_EQ(pageCache.value(1), "kept");
    EXPECT_EQ(lib().notebooks.size(), 1);
}

TEST_F(LibraryState, RenamingAndRecolouringRefreshTheOpenNotebookOnly) {
    waitTask(lib().openLibrary(temp.file("data")));
    const QString openId = lib().currentNotebook->id;
    waitTask(lib().renameNotebook(openId, QStringLiteral("Physics")));
    waitTask(lib().setNotebookColor(openId, 0xFF52B788u));
    EXPECT_EQ(lib().currentNotebook->name, "Physics");
    EXPECT_EQ(lib().currentNotebook->color, 0xFF52B788u);

    const auto copy = waitTask(lib().duplicateNotebook(openId));
    EXPECT_EQ(lib().notebooks.size(), 2);
    EXPECT_EQ(lib().currentNotebook->id, openId);
    // Renames by the copy's id while the original is open, so the current notebook must keep the
    // name Physics.
    waitTask(lib().renameNotebook(copy.id, QStringLiteral("Copy renamed")));
    EXPECT_EQ(lib().currentNotebook->name, "Physics");
    EXPECT_EQ(lib().notebookNameFor(copy.id), "Copy renamed");
    // An unknown id gives the general word "Notebook", not an empty string.
    EXPECT_EQ(lib().notebookNameFor(QStringLiteral("no such id")), "Notebook");
}

TEST_F(LibraryState, AFailedOpenBringsThePreviousNotebookBackAndReportsTheError) {
    waitTask(lib().openLibrary(temp.file("data")));
    addStroke();
    const auto previous = *lib().currentNotebook;
    QFile bad(temp.file("broken.quirn"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A SQLite file starts with a fixed header text, which these repeated bytes lack, so the store
    // cannot read it as a notebook.
    bad.write(QByteArray(4096, '\x5a'));
    bad.close();
    // Starts from a valid record and changes only id, path and name. The file lies outside the
    // data folder, so the library does not list it and the record is passed to openNotebook
    // directly.
    native::NotebookMetaDto broken = previous;
    broken.id = QStringLiteral("broken");
    broken.path = temp.file("broken.quirn");
    broken.name = QStringLiteral("Broken");
    EXPECT_ANY_THROW(waitTask(lib().openNotebook(broken)));
    ASSERT_TRUE(lib().currentNotebook);
    EXPECT_EQ(lib().currentNotebook->id, previous.id);
    EXPECT_TRUE(lib().documentOpen());
    EXPECT_GE(state->pageCount, 1);
    // Read through the store, this shows that the previous document itself was reopened, not just
    // that currentNotebook was put back.
    EXPECT_EQ(strokesOnFirstPage(), 1);
    // The broken file is left exactly as it was.
    QFile check(temp.file("broken.quirn"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray(4096, '\x5a'));
}

TEST_F(LibraryState, TheSwitchMessageGoesToAConnectedTutorOnly) {
    std::vector<QString> sent;
    bool connected = false;
    // Both callbacks hold references to this test's locals, so flipping connected later takes
    // effect without setting them again.
    lib().tutorConnected = [&] { return connected; };
    lib().sendTutorText = [&](const QString& text) { sent.push_back(text); };
    waitTask(lib().openLibrary(temp.file("data")));
    EXPECT_TRUE(sent.empty());
    connected = true;
    waitTask(lib().createNotebook(kDefaultCoverColour, QStringLiteral("Chemistry"), QString()));
    EXPECT_EQ(sent, std::vector<QString>{"[Switching to notebook: Chemistry]"});
    // Reloading the same document is not a switch, so the count stays at one though the tutor is
    // connected.
    waitTask(lib().reloadOpenDocument());
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(LibraryState, ClosingForAMoveThenMovingKeepsEveryStroke) {
    waitTask(lib().openLibrary(temp.file("data")));
    addStroke();
    waitTask(lib().createNotebook(kDefaultCoverColour, QStringLiteral("Second"), QString()));
    addStroke();
    waitTask(native::storageSaveStroke(0, stroke(80), 1001.0, QStringLiteral("quirn on Windows")));
    pageCache[0] = QStringLiteral("x");

    // The close must come before the move, so that the files are not moved while the store has one
    // open. It runs the switch reset too, which empties the page cache.
    EXPECT_TRUE(waitTask(lib().closeForMigration()));
    EXPECT_FALSE(lib().documentOpen());
    EXPECT_TRUE(pageCache.isEmpty());
    const MigrationResult moved = waitTask(LibraryMigration::move(temp.file("data"), temp.file("elsewhere")));
    // The message is evaluated only when the assertion fails, so the error is dereferenced only
    // when there is one.
    ASSERT_FALSE(moved.error) << moved.error->toStdString();
    EXPECT_EQ(moved.copied.size(), 2);
    EXPECT_TRUE(LibraryMigration::notebooksInNow(temp.file("data")).isEmpty());

    // What the next start does: open the library from the new folder.
    AppState next(secure);
    next.setPreferenceSource([this] { return prefs.get(); });
    waitTask(next.init(temp.file("data")));
    waitTask(next.library().openLibrary(temp.file("elsewhere")));
    ASSERT_EQ(next.library().notebooks.size(), 2);
    int total = 0;
    // Iterates over a copy, since each openNotebook can reorder the library's own list during the
    // loop.
    const auto movedNotebooks = next.library().notebooks;
    for (const auto& nb : movedNotebooks) {
        waitTask(next.library().openNotebook(nb));
        total += strokesOnFirstPage();
    }
    // One stroke from the Scratchpad and two from Second: 1 + 2 = 3, in whichever order they are
    // opened.
    EXPECT_EQ(total, 3);
}

TEST_F(LibraryState, ImportedNamesTakeTheFirstFreeNumber) {
    // The same text fills the first and third fields, so one list serves for both the name and the
    // id checks. No library is opened here; the list is set by hand.
    auto named = [](QStringList names) {
        QList<native::NotebookMetaDto> list;
        for (const auto& n : names) list.append(native::NotebookMetaDto{n, {}, n, 0, {}, 0, 0, 0});
        return list;
    };
    lib().notebooks = named({"Maths", "Maths 2"});
    EXPECT_EQ(lib().nameForImport("Maths"), "Maths 3");
    // Names are compared case-sensitively, so "maths" is free although "Maths" is taken.
    EXPECT_EQ(lib().nameForImport("maths"), "maths");
    QStringList all{"Maths"};
    // With "Maths" and every number from 2 to 49 taken, the search gives up and returns the plain
    // name, so a result can repeat a listed name.
    for (int n = 2; n <= 49; ++n) all << QStringLiteral("Maths %1").arg(n);
    lib().notebooks = named(all);
    EXPECT_EQ(lib().nameForImport("Maths"), "Maths");
    lib().notebooks = named({"", "A"});
    // A notebook with an empty id is left out, so only "A" remains.
    EXPECT_EQ(lib().syncableNotebookIds(), QStringList{"A"});
}

} // namespace
} // namespace quirn
