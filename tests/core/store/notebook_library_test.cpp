// The library on a real folder: listing, creating, duplicating, renaming, deleting, and files
// that are not (or no longer) notebooks.
#include "store_fixture.h"

#include "store/sqlite_db.h"

#include <gmock/gmock.h>

#include <sqlite3.h>

namespace quirn::core::store::test {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

using LibraryTest = LibraryFixture;

// Keeps the order of the list, so comparing its result checks the sort order as well as which
// notebooks are there.
std::vector<std::string> names(const std::vector<NotebookMeta>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.name);
    return out;
}

TEST_F(LibraryTest, AFolderWithoutNotebooksListsEmpty) {
    EXPECT_TRUE(library.list().empty());
    // Checked after list() has run: listing a folder that has no notebooks must not create the
    // subfolder as a side effect.
    EXPECT_FALSE(fs::exists(folder.path() / "notebooks"));
    EXPECT_THAT([&] { library.open((folder.path() / "missing").string()); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("The notebook folder does not exist")));
}

TEST_F(LibraryTest, ACreatedNotebookCarriesItsRecordInItsFile) {
    // Larger than 32 bits can hold (4'294'967'295) and ending in 456, so a creation time cut to 32
    // bits or rounded to seconds would fail the last check below.
    clock = 1'700'000'123'456;
    const NotebookMeta m = library.create("Scratchpad", 0xFF6C8EF5u, "");
    EXPECT_EQ(fs::path(m.path).parent_path(), folder.path() / "notebooks");
    EXPECT_TRUE(m.path.ends_with(".quirn"));
    EXPECT_EQ(store.open(m.path), 1u);
    // The folder is copied further down, so the document is closed first: the main file alone then
    // has to hold the whole record, with no WAL left beside it.
    store.close();
    EXPECT_FALSE(fs::exists(m.path + "-wal"));

    // A copy of the whole folder elsewhere lists the same notebooks with the same records.
    const ScopedFolder elsewhere;
    // Recursive, because the notebooks sit one level down in the "notebooks" subfolder.
    fs::copy(folder.path(), elsewhere.path(), fs::copy_options::recursive);
    NotebookStore otherStore;
    NotebookLibrary other(otherStore);
    const auto list = other.open(elsewhere.str());
    ASSERT_EQ(list.size(), 1u);
    // The whole record is compared, with the path swapped for the one in the new folder. Any other
    // field that depended on where the file lies would show up here.
    NotebookMeta expected = m;
    expected.path = (elsewhere.path() / "notebooks" / fs::path(m.path).filename()).string();
    EXPECT_EQ(list[0], expected);
    EXPECT_EQ(list[0].subject, "");
    EXPECT_EQ(list[0].color, 0xFF6C8EF5u); // top bit set, unsigned
    EXPECT_EQ(list[0].createdAt, 1'700'000'123'456);
}

TEST_F(LibraryTest, ListsMostRecentlyOpenedFirst) {
    const auto a = library.create("A", 1, "");
    // Moving the clock between steps gives each notebook a time of its own, so no expected order
    // rests on a tie.
    clock += 10;
    const auto b = library.create("B", 2, "Physics");
    clock += 10;
    const auto c = library.create("C", 3, "");
    EXPECT_EQ(names(library.list()), (std::vector<std::string>{"C", "B", "A"})); // never opened: newest first
    clock += 10;
    library.markOpened(a.id);
    clock += 10;
    store.open(b.path);
    library.markOpened(b.id); // through the open document's connection
    // Counting from A's creation at T, B was opened at T+40, A at T+30, and C was created at T+20
    // and never opened. Hence B, A, C.
    EXPECT_EQ(names(library.list()), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(library.list()[0].subject, "Physics");
    EXPECT_EQ(library.list()[0].lastOpened, clock);
    (void)c;
}

TEST_F(LibraryTest, RenamingAndRecolouringTheOpenNotebookKeepsItOpen) {
    const NotebookMeta m = openNew("Old");
    const int32_t id = store.saveStroke(0, makeStroke(3), clock, kDevice);
    // The library is given an id while the store holds that same file open, so both changes must
    // get through without closing the document or disturbing its ink.
    library.rename(m.id, "New name");
    library.setColor(m.id, 0x80112233u);
    EXPECT_TRUE(store.isOpen());
    EXPECT_EQ(store.loadStrokes(0).at(0).id, id);
    auto list = library.list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "New name");
    EXPECT_EQ(list[0].color, 0x80112233u);
    store.close();
    // With the document closed, the new name can no longer come from the open connection; it must
    // have reached the file.
    EXPECT_EQ(library.list()[0].name, "New name");
}

TEST_F(LibraryTest, DuplicatingTheOpenNotebookCopiesInkNotYetCheckpointed) {
    const NotebookMeta m = openNew("Biology");
    // No checkpoint follows these saves, so the strokes may still lie in the WAL. A duplicate made
    // by copying the main file alone could miss them.
    for (int i = 0; i < 5; ++i) store.saveStroke(0, makeStroke(10 + i), clock, kDevice);
    store.saveTextSlot(0, "[]", clock);
    const NotebookMeta copy = library.duplicate(m.id);
    EXPECT_NE(copy.id, m.id);
    EXPECT_NE(copy.path, m.path);
    EXPECT_EQ(copy.name, "Biology copy");
    EXPECT_TRUE(store.isOpen());
    // Duplicating must not switch the store over to the copy; the user's document stays the open
    // one.
    EXPECT_EQ(store.path(), m.path);
    EXPECT_FALSE(fs::exists(copy.path + "-wal"));
    EXPECT_EQ(library.list().size(), 2u);

    // Read before the next open, because the store holds one document at a time and moves on to
    // the copy.
    const auto original = store.loadStrokes(0);
    store.open(copy.path);
    EXPECT_EQ(store.loadStrokes(0), original);
    EXPECT_EQ(store.loadTextSlot(0), std::optional<std::string>("[]"));

    // A notebook that is not open duplicates too.
    store.close();
    // The name is the same as that of the first duplicate. Names need not be unique, since the id
    // and the path tell notebooks apart.
    EXPECT_EQ(library.duplicate(m.id).name, "Biology copy");
    EXPECT_EQ(library.list().size(), 3u);
}

TEST_F(LibraryTest, DeletingRemovesTheFileAndItsCompanions) {
    const NotebookMeta keep = library.create("Keep", 1, "");
    const NotebookMeta gone = openNew("Gone");
    // The notebook is still open with fresh ink when it is removed, so its companion files may
    // exist too. Removing it has to close the document as well as delete the files.
    store.saveStroke(0, makeStroke(3), clock, kDevice);
    library.remove(gone.id);
    EXPECT_FALSE(store.isOpen());
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(gone.path + suffix)) << suffix;
    EXPECT_EQ(names(library.list()), std::vector<std::string>{"Keep"});
    EXPECT_THAT([&] { library.rename(gone.id, "x"); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("No notebook with id")));
    (void)keep;
}

TEST_F(LibraryTest, AFileCopiedBesideItsOriginalGetsAnIdOfItsOwn) {
    const NotebookMeta m = library.create("Twin", 1, "");
    // A plain file copy carries the id inside it, so two files now claim the same one. Listing has
    // to give one of them a new id that the next listing finds again.
    fs::copy_file(m.path, folder.path() / "notebooks" / "twin-copy.quirn");
    const auto list = library.list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(list[0].id, list[1].id);
    EXPECT_EQ(library.list(), list); // settled once, stable afterwards
}

// Which of two files with one id keeps it is the files' own matter, never their names' order.
TEST_F(LibraryTest, TheOlderOrTheAlreadyKnownFileKeepsASharedId) {
    // The two runs differ in nothing but the copy's file name, so a choice made by directory or
    // name order would fail one of them.
    for (const bool copyNamedFirst : {true, false}) {
        SCOPED_TRACE(copyNamedFirst ? "the copy's name sorts first" : "the copy's name sorts last");
        ScopedFolder other;
        NotebookLibrary fresh(store, [this] { return clock; });
        fresh.open(other.str());
        const NotebookMeta original = fresh.create("Twin", 1, "");
        const auto copyPath = other.path() / "notebooks" / (copyNamedFirst ? "a-copy.quirn" : "zz-copy.quirn");
        fs::copy_file(original.path, copyPath);
        {
            // The copy says it was made later, as a copy made by our own duplicate would.
            Db db(copyPath.string(), Db::Mode::ReadWrite);
            // With the original created at T, the copy now says T+5000. The original is the older
            // file and has to keep the id.
            db.exec("UPDATE notebook SET created_at = created_at + 5000");
            // Moves the change from the WAL into the main file and empties the WAL, so the copy's
            // own bytes carry the later time.
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        // A new library object has no earlier listing to go by, so what the files say must settle
        // the matter.
        NotebookLibrary restarted(store, [this] { return clock; });
        const auto list = restarted.open(other.str());
        ASSERT_EQ(list.size(), 2u);
        for (const auto& m : list) {
            // Both files hold the name "Twin", so the path is what tells original from copy.
            if (m.path == original.path) {
                EXPECT_EQ(m.id, original.id);
            } else {
                EXPECT_NE(m.id, original.id);
            }
        }
    }
    // Two copies alike to the millisecond: the one the library listed before keeps the id.
    const NotebookMeta known = library.create("Known", 1, "");
    // Lists the notebook before its copy exists. The copy will have the same creation time, so
    // this earlier sighting is what can decide between them.
    library.list();
    fs::copy_file(known.path, folder.path() / "notebooks" / "0-first-by-name.quirn");
    for (const auto& m : library.list()) {
        if (m.path == known.path) {
            EXPECT_EQ(m.id, known.id);
        } else if (m.name == "Known") {
            EXPECT_NE(m.id, known.id);
        }
    }
}

// Bad files: each gives an error of its own, is left byte for byte as it was, and the library
// still lists every good notebook.
TEST_F(LibraryTest, BadFilesFailAloneAndStayUntouched) {
    const NotebookMeta good = library.create("Good", 1, "");
    // Makes Victim the newer of the two, which fixes the order expected at the end of the test.
    clock += 10;
    const NotebookMeta victim = library.create("Victim", 2, "");
    store.open(victim.path);
    // At 40 points of three 4-byte floats, a stroke takes 480 bytes, so 200 of them put about
    // 96,000 bytes of ink in the file. That leaves plenty to cut off or damage.
    for (int i = 0; i < 200; ++i) store.saveStroke(0, makeStroke(40), clock, kDevice);
    store.close();
    const auto original = fileBytes(victim.path);
    ASSERT_GT(original.size(), 8192u);

    const std::string dir = (folder.path() / "notebooks").string();
    std::vector<uint8_t> garbage(original.size());
    // A repeatable pattern beginning 13, 252, 235, as long as the real file, so neither chance nor
    // the file's size can influence the result.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 + 13);
    // The first half keeps the intact SQLite header, so the file still begins like a notebook but
    // ends too early.
    std::vector<uint8_t> cutShort(original.begin(), original.begin() + static_cast<long>(original.size() / 2));
    std::vector<uint8_t> damagedInside = original;
    // XOR with a nonzero value changes every byte it touches. The first 4096 bytes, SQLite's
    // header among them, and the length stay right, so the damage shows only further in.
    for (std::size_t i = 4096; i < damagedInside.size(); ++i) damagedInside[i] ^= 0x5A;

    // A real SQLite database, but not one of ours.
    const std::string foreign = dir + "/foreign.quirn";
    {
        // Made through SQLite's own API, so nothing of the store's schema gets into the file.
        sqlite3* db = nullptr;
        sqlite3_open(foreign.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"garbage", garbage, "This file is not a quirn notebook"},
        {"cut short", cutShort, "cut short"},
        {"damaged inside", damagedInside, "damaged"},
        {"empty", {}, "The notebook file is empty"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the whole file, so no row inherits the damage of the one before.
        writeFile(victim.path, row.bytes);
        const auto before = fileBytes(victim.path);
        EXPECT_THAT([&] { store.open(victim.path); }, ::testing::ThrowsMessage<StoreError>(HasSubstr(row.error)));
        EXPECT_FALSE(store.isOpen());
        const auto list = library.list();
        EXPECT_EQ(names(list), std::vector<std::string>{"Good"});
        // The count stays at 2 in every round, so problems() describes the latest listing and does
        // not add up over several.
        EXPECT_EQ(library.problems().size(), 2u); // the victim and the foreign database
        EXPECT_EQ(fileBytes(victim.path), before);
        EXPECT_FALSE(fs::exists(victim.path + "-wal"));
        EXPECT_EQ(store.open(good.path), 1u); // the others still open
        // The next row expects isOpen() to be false after its failed open, which means something
        // only if the good notebook is closed here.
        store.close();
    }
    const auto foreignBytes = fileBytes(foreign);
    EXPECT_THAT([&] { store.open(foreign); }, ::testing::ThrowsMessage<StoreError>(HasSubstr("not a quirn notebook")));
    EXPECT_EQ(fileBytes(foreign), foreignBytes);
    EXPECT_THAT([&] { store.open(dir + "/missing.quirn"); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("The notebook file is missing")));

    // Put back, the notebook is whole again.
    writeFile(victim.path, original);
    // Neither notebook was marked as opened, so the one created 10 later comes first.
    EXPECT_EQ(names(library.list()), (std::vector<std::string>{"Victim", "Good"}));
    store.open(victim.path);
    EXPECT_EQ(store.loadStrokes(0).size(), 200u);
}

// A crash leaves a WAL beside the file; when the file itself is damaged, neither may change.
TEST_F(LibraryTest, ADamagedFileWithAPendingWalKeepsBoth) {
    const NotebookMeta m = openNew("Crashed");
    for (int i = 0; i < 100; ++i) store.saveStroke(0, makeStroke(40), clock, kDevice);
    // Puts the first 100 strokes into the main file. The five saved next go to the WAL, so the
    // pair copied below has ink in both places.
    store.checkpoint();
    for (int i = 0; i < 5; ++i) store.saveStroke(0, makeStroke(40), clock, kDevice);
    // Copies taken while the document is open are what a crash leaves behind.
    const std::string crashed = (folder.path() / "notebooks" / "crashed.quirn").string();
    // Both files are read before the close, which would fold the WAL into the main file and remove
    // it.
    auto main = fileBytes(m.path);
    const auto wal = fileBytes(m.path + "-wal");
    ASSERT_GT(wal.size(), 0u);
    store.close();
    // The first 8192 bytes stay intact. The 100 checkpointed strokes take about 48,000 bytes, so
    // there is plenty beyond them to damage.
    for (std::size_t i = 8192; i < main.size(); ++i) main[i] ^= 0xA5;
    writeFile(crashed, main);
    // SQLite finds a WAL by this name and replays it when the database is opened. An ordinary open
    // followed by a close could therefore rewrite the main file and delete the WAL, which is what
    // the checks below rule out.
    writeFile(crashed + "-wal", wal);

    EXPECT_THROW(store.open(crashed), StoreError);
    EXPECT_EQ(fileBytes(crashed), main);
    EXPECT_EQ(fileBytes(crashed + "-wal"), wal);
    // Listing looks at the file by a path of its own, so it is held to the same rule as open().
    library.list();
    EXPECT_EQ(fileBytes(crashed), main);
    EXPECT_EQ(fileBytes(crashed + "-wal"), wal);
}

} // namespace
} // namespace quirn::core::store::test
