// The notebook folder move on real files: listing, planning free names, the verified copy, what
// survives a bad copy, the write-ahead-log guard, and the location checks and messages.
#include "library/library_location.h"
#include "library/library_migration.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace quirn {
namespace {

using test::TempDir;
using test::waitTask;

// Exercises the move of a library folder on real files in temporary directories: the check of the
// chosen place, the plan of target names, the copy with its verification, the deletion of sources
// and the messages made from the result. The move tests lay out a notebooks folder below an old
// root, run the move, and then compare the returned result with the files found on both sides.
// Together they pin down one order: sources are deleted only after the copies have been verified,
// so a failure part way leaves the old folder whole.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives the same empty answer as an empty file, so tests about a
// missing file ask for its existence instead.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(LibraryLocation, ChecksTheChosenFolderAgainstTheCurrentOne) {
    struct Row {
        const char* chosen;
        const char* current;
        std::optional<LocationProblem> problem;
    };
    const Row rows[] = {
        {"  ", "/home/a", LocationProblem::empty},
        {"/home/a", "/home/a", LocationProblem::unchanged},
        {"/home/a/", "/home/a", LocationProblem::unchanged},
        {"\\home\\a\\\\", "/home/a", LocationProblem::unchanged},
        {"/home/A", "/home/a", std::nullopt},
        {"/home/a/sub", "/home/a", LocationProblem::insideSource},
        {"/home/ab", "/home/a", std::nullopt},
        {"/other", "/home/a", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chosen);
        EXPECT_EQ(checkLocation(QString::fromUtf8(row.chosen), QString::fromUtf8(row.current)), row.problem);
    }
    EXPECT_EQ(locationProblemText(LocationProblem::unchanged), "Your notebooks are already there.");
}

TEST(LibraryLocation, RecognisesWholeFolderNamesOfSyncServices) {
    // Case is ignored when matching, and the answer is the service's usual spelling, not the text
    // from the path.
    EXPECT_EQ(syncedFolderIn("/home/s/DROPBOX/school"), QString("Dropbox"));
    EXPECT_EQ(syncedFolderIn("C:\\Users\\s\\Google Drive\\x"), QString("Google Drive"));
    EXPECT_EQ(syncedFolderIn("/Users/s/Library/Mobile Documents/q"), QString("iCloud Drive"));
    // The folder name has to match as a whole; one that merely begins with a service's name is not
    // reported.
    EXPECT_EQ(syncedFolderIn("/home/s/OneDrive - School"), std::nullopt);
    EXPECT_EQ(syncedFolderIn("/home/s/notes"), std::nullopt);
}

TEST(LibraryMigration, PlansFreeNamesBeforeTheExtension) {
    // The first list is what gets copied, the second what the destination already holds. For
    // a.quirn both the name and a-2.quirn are taken, which leads to a-3.quirn. In .quirn the dot
    // starts the name, so there is no extension to keep and the number goes at the end.
    const auto plan = planCopies({"a.quirn", "b.quirn", ".quirn"}, {"a.quirn", "a-2.quirn", ".quirn"});
    ASSERT_EQ(plan.size(), 3);
    EXPECT_EQ(plan[0], (PlannedCopy{"a.quirn", "a-3.quirn"}));
    EXPECT_EQ(plan[1], (PlannedCopy{"b.quirn", "b.quirn"}));
    EXPECT_EQ(plan[2], (PlannedCopy{".quirn", ".quirn-2"}));
    EXPECT_EQ(plan[0].toString(), QString::fromUtf8("PlannedCopy(a.quirn → a-3.quirn)"));
    EXPECT_EQ(plan[1].toString(), "PlannedCopy(b.quirn)");
}

TEST(LibraryMigration, MovesVerifiedCopiesAndDeletesSourcesWithTheirCompanions) {
    TempDir temp;
    const QString from = temp.file("old"), to = temp.file("new");
    // A file bigger than one hash chunk, to hash in several pieces.
    const QByteArray big(LibraryMigration::kHashChunkBytes * 3 + 17, 'x');
    put(from + "/notebooks/maths.quirn", big);
    // Content in this companion does not hold up a move; content in the -wal file does.
    put(from + "/notebooks/maths.quirn-shm", "shm");
    put(from + "/notebooks/maths.quirn-wal", ""); // empty after the checkpoint
    put(from + "/notebooks/physics.quirn", "physics");
    put(from + "/notebooks/notes.txt", "not a notebook");
    // Takes the name at the destination, which forces the incoming physics.quirn to become
    // physics-2.quirn.
    put(to + "/notebooks/physics.quirn", "someone else's");

    std::vector<std::pair<int, int>> progress;
    const MigrationResult result =
        waitTask(LibraryMigration::move(from, to, [&](int done, int total) { progress.emplace_back(done, total); }));
    ASSERT_FALSE(result.error) << result.error->toStdString();
    ASSERT_EQ(result.copied.size(), 2);
    // One call after each notebook, and the total counts notebooks only: the companions and
    // notes.txt do not add to the 2.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    EXPECT_EQ(contentOf(to + "/notebooks/maths.quirn"), big);
    EXPECT_EQ(contentOf(to + "/notebooks/physics-2.quirn"), "physics");
    EXPECT_EQ(contentOf(to + "/notebooks/physics.quirn"), "someone else's");
    for (const char* gone : {"maths.quirn", "maths.quirn-shm", "maths.quirn-wal", "physics.quirn"})
        EXPECT_FALSE(QFileInfo::exists(from + "/notebooks/" + gone)) << gone;
    EXPECT_TRUE(QFileInfo::exists(from + "/notebooks/notes.txt"));
    // Only the renamed notebook is listed by name; maths.quirn kept its own and appears just in
    // the count.
    EXPECT_EQ(movedMessage(result, to, from), "Moved 2 notebooks to " + to +
                                                  ".\n\nRenamed so nothing already there was replaced: " +
                                                  QString::fromUtf8("physics.quirn → physics-2.quirn."));
}

TEST(LibraryMigration, ABadCopyStopsTheMoveAndKeepsEverySource) {
    struct Row {
        const char* name;
        // Receives the path of the fresh copy and runs between copying and verifying, so the
        // damage is there when the check reads the file.
        std::function<void(const QString&)> spoil;
        const char* error;
    };
    // The first row fails on size alone. The second keeps all 200000 bytes and alters the one at
    // 150000, so only comparing the content can find it.
    const Row rows[] = {
        {"one byte short", [](const QString& copy) { QFile(copy).resize(QFileInfo(copy).size() - 1); },
         "a.quirn: copy is 199999 bytes, original is 200000"},
        {"one byte changed",
         [](const QString& copy) {
             QFile f(copy);
             f.open(QIODevice::ReadWrite);
             f.seek(150000);
             f.write("!");
         },
         "a.quirn: copy does not match the original"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        const QString from = temp.file("old"), to = temp.file("new");
        put(from + "/notebooks/a.quirn", QByteArray(200000, 'a'));
        put(from + "/notebooks/b.quirn", "b");
        LibraryMigration::setAfterCopyForTesting(row.spoil);
        const MigrationResult result = waitTask(LibraryMigration::move(from, to));
        // The hook is shared by the whole process. It is cleared before the assertions, because a
        // failing ASSERT returns at once and would leave it set for later tests.
        LibraryMigration::setAfterCopyForTesting({});
        ASSERT_TRUE(result.error);
        EXPECT_EQ(*result.error, QString::fromUtf8(row.error));
        // The spoiled copy stays at the destination, which is what this flag reports, yet it is
        // not listed in copied.
        EXPECT_TRUE(result.copiesLeft);
        EXPECT_TRUE(result.copied.isEmpty());
        // Nothing after the bad copy was copied, and every source is still there, whole.
        EXPECT_FALSE(QFileInfo::exists(to + "/notebooks/b.quirn"));
        EXPECT_EQ(contentOf(from + "/notebooks/a.quirn"), QByteArray(200000, 'a'));
        EXPECT_EQ(contentOf(from + "/notebooks/b.quirn"), "b");
    }
}

TEST(LibraryMigration, VerifyComparesSizeThenEveryByte) {
    TempDir temp;
    put(temp.file("a"), "same size!");
    put(temp.file("b"), "same size?");
    put(temp.file("c"), "shorter");
    // The texts in a and b are both ten characters long and differ in the last one; c has seven,
    // so it is turned down by size with both numbers in the message.
    EXPECT_EQ(LibraryMigration::verifyNow(temp.file("a"), temp.file("a")), std::nullopt);
    EXPECT_EQ(LibraryMigration::verifyNow(temp.file("a"), temp.file("b")), QString("copy does not match the original"));
    EXPECT_EQ(LibraryMigration::verifyNow(temp.file("a"), temp.file("c")), QString("copy is 7 bytes, original is 10"));
    const QByteArray big(LibraryMigration::kHashChunkBytes * 2, 'y');
    QByteArray lastByteOff = big;
    // The difference sits in the last byte of the second chunk, so a comparison that stopped after
    // the first chunk would miss it.
    lastByteOff[lastByteOff.size() - 1] = 'z';
    put(temp.file("big"), big);
    put(temp.file("big-off"), lastByteOff);
    EXPECT_EQ(LibraryMigration::verifyNow(temp.file("big"), temp.file("big-off")),
              QString("copy does not match the original"));
}

TEST(LibraryMigration, AFailingCopyKeepsEverySourceAndReportsCopiesLeft) {
    TempDir temp;
    const QString from = temp.file("old"), to = temp.file("new");
    put(from + "/notebooks/a.quirn", "a");
    put(from + "/notebooks/b.quirn", "b");
    // b's target is a folder that cannot be replaced by a file.
    QDir().mkpath(to + "/notebooks/b.quirn/inside");
    put(to + "/notebooks/b.quirn/inside/x", "x");
    // b.quirn at the destination is a folder, so it is not "taken" by the listing: the copy fails.
    const MigrationResult result = waitTask(LibraryMigration::move(from, to));
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.error->startsWith("Copying b.quirn failed: ")) << result.error->toStdString();
    EXPECT_TRUE(result.copiesLeft);
    // The copy of a.quirn had succeeded before b failed, so it is counted here although its source
    // was not deleted. An entry in copied therefore does not prove that the move was completed.
    EXPECT_EQ(result.copied.size(), 1);
    EXPECT_EQ(contentOf(from + "/notebooks/a.quirn"), "a");
    EXPECT_EQ(contentOf(from + "/notebooks/b.quirn"), "b");
    const QString message = movedMessage(result, to, from);
    EXPECT_TRUE(message.startsWith("Couldn't move them: Copying b.quirn failed: "));
    EXPECT_TRUE(message.endsWith("Some copies were left at the new location; they are safe to delete."));
}

TEST(LibraryMigration, RefusesToMoveANotebookWhoseLogStillHoldsInk) {
    TempDir temp;
    const QString from = temp.file("old"), to = temp.file("new");
    put(from + "/notebooks/a.quirn", "a");
    // A log with content means that the main file alone is incomplete, and a copy of it would lose
    // strokes.
    put(from + "/notebooks/a.quirn-wal", "strokes not yet in the main file");
    const MigrationResult result = waitTask(LibraryMigration::move(from, to));
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.copied.isEmpty());
    // The refusal comes before the first copy, so there is nothing at the destination to tell the
    // user about.
    EXPECT_FALSE(result.copiesLeft);
    EXPECT_TRUE(QFileInfo::exists(from + "/notebooks/a.quirn-wal"));
    EXPECT_FALSE(QFileInfo::exists(to + "/notebooks/a.quirn"));
}

TEST(LibraryMigration, AnEmptyLibraryMovesNothingAndSaysWhereNotebooksWillBeKept) {
    TempDir temp;
    // The source folder does not exist at all, and that counts as an empty library, not as an
    // error.
    const MigrationResult result = waitTask(LibraryMigration::move(temp.file("none"), temp.file("new")));
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.copied.isEmpty());
    EXPECT_EQ(movedMessage(result, "/x", "/y"), "Notebooks will be kept in /x.");
    MigrationResult one;
    // Source and target name are equal, so the message has no part about renaming, and one
    // notebook gets the singular.
    one.copied = {{"a.quirn", "a.quirn"}};
    EXPECT_EQ(movedMessage(one, "/x", "/y"), "Moved 1 notebook to /x.");
    EXPECT_EQ(movedBackMessage(one, "/y"), "Your notebooks are back in the default folder.");
}

TEST(LibraryMigration, ListsOnlyPlainNotebookFilesSorted) {
    TempDir temp;
    put(temp.file("r/notebooks/b.quirn"), "b");
    put(temp.file("r/notebooks/a.quirn"), "a");
    put(temp.file("r/notebooks/a.quirn-wal"), "");
    // A folder and a link that both carry the notebook extension: the name alone is not enough to
    // be listed.
    QDir().mkpath(temp.file("r/notebooks/dir.quirn"));
    QFile::link(temp.file("r/notebooks/a.quirn"), temp.file("r/notebooks/link.quirn"));
    EXPECT_EQ(waitTask(LibraryMigration::notebooksIn(temp.file("r"))), (QStringList{"a.quirn", "b.quirn"}));
    EXPECT_TRUE(waitTask(LibraryMigration::notebooksIn(temp.file("missing"))).isEmpty());
}

} // namespace
} // namespace quirn
