// The edit engine: the undo algebra over page stroke lists, snapping and its revert, the store
// writes it reports, and the faults it mends (late saves, failed saves, page moves, loads).
#include "fake_ink_store.h"
#include "ink/ink_edit_engine.h"
#include "ink/partial_eraser.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

using namespace quirn;
using quirn::test::FakeClock;
using quirn::test::FakeInkStore;
using quirn::test::RecordingInkEvents;

namespace {

// A small handwriting-sized stroke (never snapped) at a distinct place.
StrokePtr scribble(double x, double y, BrushTool tool = BrushTool::pen) {
    // Six points 3 apart whose y alternates between y and y + 4, so the centre line covers only 15
    // by 4 units. Strokes placed 30 or 40 apart therefore don't touch.
    std::vector<SP> pts;
    for (int i = 0; i < 6; ++i) pts.push_back(SP{x + i * 3.0, y + (i % 2) * 4.0, 1.0});
    return CommittedStroke::make(std::move(pts), 0xFF203040, tool, toolOpacity(tool));
}

// A line meant to be snapped: 31 samples over 120 units, with a wobble of at most 0.5 and radii
// cycling from 1.0 to 1.3. The tests recognise the snapped result by its 17 points instead of
// these 31.
StrokePtr drawnLine(double x, double y) {
    std::vector<SP> pts;
    for (int i = 0; i <= 30; ++i) pts.push_back(SP{x + i * 4.0, y + 0.5 * std::sin(i), 1.0 + (i % 4) * 0.1});
    return CommittedStroke::make(std::move(pts), 0xFF0000AA, BrushTool::pen, 1.0);
}

// With the default of 11 points the stroke runs from x = 100 to x = 200, so an eraser crossing at
// x = 150 leaves a piece on each side.
StrokePtr horizontalStroke(double y, int n = 11) {
    std::vector<SP> pts;
    for (int i = 0; i < n; ++i) pts.push_back(SP{100 + i * 10.0, y, 1.0});
    return CommittedStroke::make(std::move(pts), 0xFF101010, BrushTool::pencil, 1.0);
}

// Three empty loaded pages over a fake store that holds its answers back. An edit shows on the
// page at once, but a stroke gets its id only when the test calls store.answerAll(), which is how
// the tests put other edits between a write and its answer.
class InkEngineTest : public ::testing::Test {
protected:
    InkEngineTest() : engine(store, events, clock) {
        store.engine = &engine;
        for (int p = 0; p < 3; ++p) engine.installLoadedPage(p, {});
        // Drops whatever the three installs reported, so that a test sees only the changes caused
        // by its own edits.
        events.changes.clear();
    }

    // An edit installs a new list, so call this again after each edit instead of keeping the
    // reference: it would go on naming the old list, which may be gone.
    const std::vector<StrokePtr>& strokes(int page) { return *engine.page(page); }

    // Every page in memory is what the store holds, in order, with the same ids.
    void expectStoreMatchesMemory() {
        // Ids arrive with the store's answers, so a comparison is only meaningful once nothing is
        // pending; release the answers first. A failed ASSERT here leaves this helper only, and
        // the calling test runs on.
        ASSERT_FALSE(engine.hasPendingWrites());
        for (int page : engine.loadedPages()) {
            const auto& list = strokes(page);
            auto rows = store.pages[page];
            ASSERT_EQ(rows.size(), list.size()) << "page " << page;
            for (std::size_t k = 0; k < list.size(); ++k) {
                EXPECT_EQ(list[k]->id(), rows[k].id) << "page " << page << " stroke " << k;
                EXPECT_EQ(toStoredStroke(*list[k]), rows[k].record) << "page " << page << " stroke " << k;
            }
        }
        EXPECT_EQ(store.unknownDeletes, 0);
    }

    // The clock, store and events are declared before the engine because its constructor takes all
    // three; the members are built in this order and destroyed in reverse.
    FakeClock clock;
    FakeInkStore store;
    RecordingInkEvents events;
    InkEditEngine engine;
};

} // namespace

TEST_F(InkEngineTest, CommitUndoRedo) {
    EXPECT_FALSE(engine.isLoaded(5));
    engine.addCommittedStroke(5, scribble(10, 10));
    ASSERT_TRUE(engine.isLoaded(5)) << "committing starts the page's list";
    EXPECT_EQ(strokes(5).size(), 1u);
    EXPECT_EQ(engine.undoStack().size(), 1u);
    EXPECT_EQ(engine.undoStack()[0].addedCount, 1);
    store.answerAll();
    // The id can be read only after answerAll: until the save is answered the optional is empty.
    const int firstId = *strokes(5)[0]->id();
    EXPECT_EQ(store.idsOn(5), std::vector<int>{firstId});

    // Keeps hold of the list from before the undo, so the check below compares two lists that both
    // still exist rather than a list and a reused address.
    StrokeList before = engine.page(5);
    ASSERT_TRUE(engine.undo());
    EXPECT_NE(engine.page(5), before) << "a new list is installed";
    EXPECT_TRUE(strokes(5).empty());
    EXPECT_FALSE(engine.canUndo());
    EXPECT_TRUE(engine.canRedo());
    store.answerAll();
    EXPECT_TRUE(store.idsOn(5).empty()) << "undo deletes the stroke from the store";

    ASSERT_TRUE(engine.redo());
    store.answerAll();
    ASSERT_EQ(strokes(5).size(), 1u);
    EXPECT_NE(strokes(5)[0]->id(), firstId) << "put back as a new stroke with a new id";
    EXPECT_TRUE(engine.canUndo());
    EXPECT_FALSE(engine.canRedo());

    // The undo fills the redo list first; without it the check that a new commit empties that list
    // would pass for nothing.
    engine.undo();
    engine.addCommittedStroke(5, scribble(50, 50));
    EXPECT_FALSE(engine.canRedo()) << "a new edit empties the redo list";
    EXPECT_FALSE(engine.redo());
    store.answerAll();
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, RemovingNothingRecordsNothing) {
    engine.addStrokes(0, {scribble(0, 0), scribble(40, 0)});
    const std::size_t records = engine.undoStack().size();
    events.changes.clear();
    // The page has strokes 0 and 1, so these are the index just past the end, a negative one and
    // one far outside. The engine must skip them rather than fail or record an empty step.
    const int outOfRange[] = {2, -1, 9};
    EXPECT_FALSE(engine.removeStrokesAt(0, outOfRange));
    EXPECT_FALSE(engine.removeStrokesAt(7, outOfRange)) << "page not loaded";
    EXPECT_EQ(engine.undoStack().size(), records);
    EXPECT_TRUE(events.changes.empty());
    // The strokes reach no further than x = 55 and y = 4, well away from this eraser at (700, 900)
    // with radius 5.
    EXPECT_FALSE(engine.eraseWith(0, std::vector<SP>{{700, 900, 5}})) << "an eraser touching nothing";
    EXPECT_EQ(engine.undoStack().size(), records);
}

TEST_F(InkEngineTest, RemovingAStrokeWhoseSaveIsPendingDeletesItWhenTheSaveReturns) {
    engine.addStrokes(1, {scribble(0, 0), scribble(40, 0)});
    // One reply per stroke is outstanding, so neither stroke has an id by which it could be
    // deleted.
    ASSERT_EQ(store.replies.size(), 2u);
    const int first[] = {0};
    engine.removeStrokesAt(1, first);
    EXPECT_EQ(store.deletes, 0) << "nothing stored yet to delete";
    ASSERT_FALSE(events.storedChanges.empty());
    EXPECT_TRUE(events.storedChanges.back().second.empty()) << "no stored ids: recognition looks at the page";
    // The fake store writes its rows straight away and holds back only the replies, so the removed
    // stroke is still stored at this point.
    EXPECT_EQ(store.pages[1].size(), 2u);
    // The first reply brings an id for a stroke that has left the page; the engine responds by
    // deleting that id.
    store.answerAll();
    EXPECT_EQ(store.deletes, 1) << "the returned id of the removed stroke is deleted";
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, MoveIsOneStepAndUndoPutsStrokesBackInPlace) {
    std::vector<StrokePtr> four{scribble(0, 0), scribble(0, 40), scribble(0, 80), scribble(0, 120)};
    engine.addStrokes(0, four);
    store.answerAll();
    // The answers replaced the page's strokes with copies that carry ids. The checks below compare
    // pointers, so they need the strokes now on the page and not the ones passed in.
    four = strokes(0); // with their store ids
    const std::size_t records = engine.undoStack().size();
    const int picked[] = {0, 2};
    ASSERT_TRUE(engine.moveStrokesAt(0, picked, 20, 5));
    EXPECT_EQ(engine.undoStack().size(), records + 1);
    ASSERT_EQ(strokes(0).size(), 4u);
    // The order 0, 1, 2, 3 becomes 1, 3, then the copies of 0 and 2. The first copy starts at x =
    // 0 + 20 and the second at y = 80 + 5 = 85.
    EXPECT_EQ(strokes(0)[0], four[1]);
    EXPECT_EQ(strokes(0)[1], four[3]);
    EXPECT_DOUBLE_EQ(strokes(0)[2]->points()[0].x, 20) << "moved copies paint on top";
    EXPECT_DOUBLE_EQ(strokes(0)[3]->points()[0].y, 85);
    store.answerAll();
    expectStoreMatchesMemory();

    ASSERT_TRUE(engine.undo());
    ASSERT_EQ(strokes(0).size(), 4u);
    // Strokes 1 and 3 were not moved, so they must be the very same objects. The two put back are
    // new objects, and only their points can be compared.
    EXPECT_EQ(strokes(0)[1], four[1]);
    EXPECT_EQ(strokes(0)[3], four[3]);
    EXPECT_EQ(strokes(0)[0]->points(), four[0]->points()) << "a copy of the stroke as it was";
    EXPECT_EQ(strokes(0)[2]->points(), four[2]->points());
    store.answerAll();
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, EraseAcrossTheMiddleAndUndo) {
    StrokePtr s = horizontalStroke(300);
    engine.addStrokes(2, {scribble(0, 0), s, scribble(0, 600)});
    store.answerAll();
    // The eraser goes straight down at x = 150 with radius 4 and cuts the stroke in two. The page
    // goes from 3 strokes to 3 - 1 + 2 = 4.
    ASSERT_TRUE(engine.eraseWith(2, std::vector<SP>{{150, 250, 4}, {150, 350, 4}}));
    const StrokeEdit& record = engine.undoStack().back();
    ASSERT_EQ(record.removed.size(), 1u);
    // The recorded index is the stroke's place before the erase, which is what undo needs to put
    // it back between its neighbours.
    EXPECT_EQ(record.removed[0].index, 1);
    EXPECT_EQ(record.addedCount, 2);
    ASSERT_EQ(strokes(2).size(), 4u);
    store.answerAll();
    expectStoreMatchesMemory();

    ASSERT_TRUE(engine.undo());
    ASSERT_EQ(strokes(2).size(), 3u);
    EXPECT_EQ(strokes(2)[1]->points(), s->points()) << "the whole stroke back at its index";
    store.answerAll();
    // The store only appends: the stroke above the restored one is written again after it, so
    // the reloaded page paints in the same order.
    expectStoreMatchesMemory();
}

// A stroke brought back in the middle of a page used to have every stroke above it written again
// (the store could only append): with a store that inserts, it goes back by one write.
TEST_F(InkEngineTest, AStrokeBroughtBackInTheMiddleGoesBackByOneInsert) {
    store.inserts = true;
    std::vector<StrokePtr> page;
    // A grid of 20 columns and 10 rows, spaced 30 by 40, so that no two of the 15 by 4 scribbles
    // overlap.
    for (int i = 0; i < 200; ++i) page.push_back(scribble(10 + (i % 20) * 30, 10 + (i / 20) * 40));
    engine.addStrokes(1, page);
    store.answerAll();
    // There are 142 strokes above index 57. A store that only appends would have to write them all
    // again to keep the paint order.
    const int middle[] = {57};
    ASSERT_TRUE(engine.removeStrokesAt(1, middle));
    store.answerAll();
    // Taken after the setup has been answered, so that an unchanged count afterwards shows that
    // undo saved nothing by appending.
    const int saves = store.saves;
    ASSERT_TRUE(engine.undo());
    store.answerAll();
    EXPECT_EQ(store.saves, saves) << "nothing written again";
    EXPECT_EQ(store.insertCount, 1);
    EXPECT_EQ(strokes(1)[57]->points(), page[57]->points());
    expectStoreMatchesMemory();

    // An erase that split a stroke into pieces, undone: the pieces go, the stroke goes back.
    StrokePtr s = horizontalStroke(300);
    engine.addStrokes(2, {scribble(0, 0), s, scribble(0, 600), scribble(300, 600)});
    store.answerAll();
    ASSERT_TRUE(engine.eraseWith(2, std::vector<SP>{{150, 250, 4}, {150, 350, 4}}));
    store.answerAll();
    ASSERT_TRUE(engine.undo());
    store.answerAll();
    // The count runs over the whole test: one insert for the stroke on page 1 and one for this
    // stroke. The two pieces are removed, which needs no insert.
    EXPECT_EQ(store.insertCount, 2);
    EXPECT_EQ(strokes(2)[1]->points(), s->points());
    expectStoreMatchesMemory();
    ASSERT_TRUE(engine.redo()); // and the erase again
    store.answerAll();
    expectStoreMatchesMemory();
}

// The insert gives the page's later strokes new ids: a delete of one of them issued while the
// insert is on its way waits for it and names the new id.
TEST_F(InkEngineTest, WritesBehindAnInsertWaitForItAndNameTheNewIds) {
    store.inserts = true;
    engine.addStrokes(0, {scribble(0, 0), scribble(40, 0), scribble(80, 0), scribble(120, 0), scribble(160, 0)});
    store.answerAll();
    // The names count from zero: first holds index 1 and third holds index 3.
    const int first[] = {1}, third[] = {3};
    engine.removeStrokesAt(0, first);
    store.answerAll();
    ASSERT_TRUE(engine.undo()); // the insert, not yet answered
    const int deletes = store.deletes;
    // With the strokes called A to E, B has just been put back and its insert is unanswered. Index
    // 3 is D, stored above B, so the id the engine knows for D is about to change.
    ASSERT_TRUE(engine.removeStrokesAt(0, third));
    EXPECT_EQ(store.deletes, deletes) << "the delete waits for the insert";
    EXPECT_TRUE(engine.hasPendingWrites());
    // Two stroke back in one step: the second insert waits for the first one too.
    const int both[] = {0, 2};
    // A, B, C and E are left, and this takes A and C. Undo then needs two inserts on one page, and
    // the page ends with A, B, C and E, hence the 4 below.
    ASSERT_TRUE(engine.removeStrokesAt(0, both));
    store.answerAll();
    ASSERT_TRUE(engine.undo());
    store.answerAll();
    EXPECT_EQ(store.badInserts, 0);
    expectStoreMatchesMemory();
    EXPECT_EQ(strokes(0).size(), 4u);
}

TEST_F(InkEngineTest, AFailedInsertIsRetried) {
    store.inserts = true;
    engine.addStrokes(0, {scribble(0, 0), scribble(40, 0), scribble(80, 0)});
    store.answerAll();
    const int middle[] = {1};
    engine.removeStrokesAt(0, middle);
    store.answerAll();
    bool failOnce = true;
    // std::exchange returns true once and false from then on, so exactly one write fails. It is
    // set only after the setup has been answered, which makes the failing write the insert from
    // undo.
    store.failWrite = [&] { return std::exchange(failOnce, false); };
    ASSERT_TRUE(engine.undo());
    store.answerAll();
    EXPECT_EQ(events.failures.size(), 1u);
    // Advancing by the longest retry wait makes the retry due whatever shorter delay was chosen
    // for it.
    clock.advance(InkEditEngine::kMaxRetryMs);
    store.answerAll();
    EXPECT_EQ(events.recoveries, 1);
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, SnapAndRevert) {
    engine.addStrokes(0, {scribble(0, 0)});
    StrokePtr drawn = drawnLine(100, 500);
    auto result = engine.addCommittedStroke(0, drawn);
    ASSERT_TRUE(result.snapped);
    // The 31 drawn samples have been replaced by the 17 points of the clean shape. The engine has
    // to keep the drawn stroke as well, since the revert below brings it back.
    EXPECT_EQ(result.stroke->points().size(), 17u);
    auto hint = engine.takeSnapHint();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->page, 0);
    EXPECT_FALSE(engine.takeSnapHint()) << "taking clears it";
    store.answerAll();

    ASSERT_TRUE(engine.revertSnap());
    EXPECT_FALSE(engine.revertSnap()) << "twice acts once";
    ASSERT_EQ(strokes(0).size(), 2u);
    EXPECT_EQ(strokes(0)[1]->points(), drawn->points());
    EXPECT_EQ(strokes(0)[1]->color(), drawn->color());
    store.answerAll();
    expectStoreMatchesMemory();

    // Reverting is recorded as an edit of its own, so undo returns to the snapped shape and does
    // not take the stroke away.
    ASSERT_TRUE(engine.undo()) << "the revert is one step";
    ASSERT_EQ(strokes(0).size(), 2u);
    EXPECT_EQ(strokes(0)[1]->points().size(), 17u) << "the clean shape is back";
    store.answerAll();
    expectStoreMatchesMemory();

    // After the shape is erased, there is nothing to revert.
    engine.addCommittedStroke(1, drawnLine(100, 300));
    // The drawn line runs from x = 100 to x = 220 near y = 300, and this sweep of radius 30 from x
    // = 100 to x = 300 covers its whole length, leaving no piece to revert.
    engine.eraseWith(1, std::vector<SP>{{100, 300, 30}, {300, 300, 30}});
    EXPECT_FALSE(engine.revertSnap());

    // The points are those of a line that would snap if drawn with the pen, so the tool alone
    // decides the result.
    auto eraser = engine.addCommittedStroke(
        1, CommittedStroke::make(drawnLine(50, 700)->points(), 0xFF000000, BrushTool::eraser, 1.0));
    EXPECT_FALSE(eraser.snapped) << "eraser strokes never snap";
}

TEST_F(InkEngineTest, NotebookSwitchForgetsSnapAndRecordsAndIgnoresLateAnswers) {
    engine.addCommittedStroke(0, drawnLine(100, 500));
    ASSERT_TRUE(engine.lastSnap());
    // The save of the line is still unanswered here. Its late answer brings an id for a stroke
    // that is on no page, which would normally lead to a delete, as in the test of a pending save
    // above.
    engine.clear();
    EXPECT_FALSE(engine.lastSnap());
    EXPECT_FALSE(engine.takeSnapHint());
    EXPECT_FALSE(engine.canUndo());
    EXPECT_FALSE(engine.isLoaded(0));
    store.answerAll(); // answers of the old notebook
    EXPECT_EQ(store.deletes, 0) << "nothing is deleted in the next notebook";
    EXPECT_FALSE(engine.hasPendingWrites());
}

TEST_F(InkEngineTest, UndoRecordsFollowPageDeletionAndMoves) {
    engine.addCommittedStroke(0, scribble(0, 0));
    engine.addCommittedStroke(1, scribble(0, 0));
    engine.addCommittedStroke(2, scribble(0, 0));
    store.answerAll();

    // Delete page 1: its record goes, page 2's record now names page 1.
    store.deletePage(1);
    // The store and the engine are told separately, and both must have renumbered before the next
    // write, or that write would go to the wrong page.
    engine.pageDeleted(1);
    ASSERT_EQ(engine.undoStack().size(), 2u);
    EXPECT_EQ(engine.undoStack()[0].page, 0);
    EXPECT_EQ(engine.undoStack()[1].page, 1);
    // The newest record was made on page 2 and must now act on page 1. A record left with its old
    // number would miss the stroke.
    ASSERT_TRUE(engine.undo());
    EXPECT_TRUE(strokes(1).empty()) << "the former page 2 lost its stroke";
    EXPECT_EQ(strokes(0).size(), 1u) << "page 0 untouched";
    store.answerAll();
    expectStoreMatchesMemory();

    // Move page 0 to 1: the remaining record follows its page.
    store.movePage(0, 1);
    // The page with the remaining stroke goes from 0 to 1 and the emptied page takes its place at
    // 0, so the record must change its number too.
    engine.pageMoved(0, 1);
    EXPECT_EQ(engine.undoStack()[0].page, 1);
    ASSERT_TRUE(engine.undo());
    EXPECT_TRUE(strokes(1).empty());
    store.answerAll();
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, ARefusedPageDeleteTakenBackLeavesThePageToReload) {
    engine.addCommittedStroke(0, scribble(0, 0));
    engine.addCommittedStroke(1, scribble(10, 0));
    engine.addCommittedStroke(2, scribble(20, 0));
    store.answerAll();
    // Kept as a pointer so that the checks can tell that the same stroke object travels from page
    // 2 to 1 and back.
    const StrokePtr onLast = strokes(2)[0];
    const PageRenumbering deletion = PageRenumbering::deletion(1);
    engine.renumberPages(deletion);
    ASSERT_EQ(strokes(1)[0], onLast);
    // The inverse makes room for page 1 again, but the engine let go of that page's strokes and
    // record at the deletion. The page therefore comes back as not loaded, and two of the three
    // records remain.
    engine.renumberPages(deletion.inverse()); // the store said no
    EXPECT_FALSE(engine.isLoaded(1));
    EXPECT_EQ(strokes(2)[0], onLast);
    ASSERT_EQ(engine.undoStack().size(), 2u);
    EXPECT_EQ(engine.undoStack()[1].page, 2) << "the last page's record is back on its page";
    ASSERT_TRUE(engine.undo());
    EXPECT_TRUE(strokes(2).empty());
    EXPECT_EQ(strokes(0).size(), 1u);
    // Loads page 1 as empty only to let the engine finish. The rows are not compared with memory
    // here, because store.deletePage was not called and the empty list is not what was saved.
    engine.installLoadedPage(1, {});
    store.answerAll();
    EXPECT_FALSE(engine.hasPendingWrites());
}

TEST_F(InkEngineTest, SavesPendingAcrossAPageMoveLandOnTheRightPage) {
    engine.addCommittedStroke(0, scribble(0, 0));
    store.movePage(0, 2);
    // The save was sent for page 0, and that page is number 2 by the time the answer comes. The
    // engine must find the stroke where it is now and give it the id there.
    engine.pageMoved(0, 2);
    store.answerAll();
    ASSERT_EQ(strokes(2).size(), 1u);
    EXPECT_TRUE(strokes(2)[0]->id().has_value());
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, AFailedSaveIsReportedOnceAndRetried) {
    int failures = 2;
    // The first two writes fail, which are the two saves below; after that the counter is at or
    // under zero and every write succeeds.
    store.failWrite = [&] { return failures-- > 0; };
    engine.addStrokes(0, {scribble(0, 0), scribble(40, 0)});
    store.answerAll();
    ASSERT_EQ(events.failures.size(), 1u) << "one notice while writes keep failing";
    EXPECT_EQ(events.failures[0], "disk I/O error");
    EXPECT_TRUE(engine.hasPendingWrites());
    EXPECT_FALSE(strokes(0)[0]->id()) << "the stroke stays on the page";

    clock.advance(InkEditEngine::kFirstRetryMs);
    // Both strokes are stored after a single wait of kFirstRetryMs, so two failures from the same
    // batch do not add up to a longer wait.
    store.answerAll();
    EXPECT_EQ(events.recoveries, 1);
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, RetriesBackOffWhileTheStoreKeepsFailing) {
    store.failWrite = [] { return true; };
    engine.addCommittedStroke(0, scribble(0, 0));
    store.answerAll();
    int saves = store.saves;
    // The first retry comes after 1000 ms and the next 2000 ms after that one fails. Advancing by
    // 1999 and then by 1 pins the exact moment of the second.
    clock.advance(1000);
    store.answerAll();
    EXPECT_EQ(store.saves, saves + 1);
    clock.advance(1999);
    store.answerAll();
    EXPECT_EQ(store.saves, saves + 1) << "the second retry waits twice as long";
    clock.advance(1);
    store.answerAll();
    EXPECT_EQ(store.saves, saves + 2);
    // Three attempts have failed by now, the first save and two retries, yet the user has been
    // told once.
    EXPECT_EQ(events.failures.size(), 1u);

    store.failWrite = [] { return false; };
    clock.advance(InkEditEngine::kMaxRetryMs);
    store.answerAll();
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, AFailedSaveMadeUnnecessaryCountsAsRecovered) {
    store.failWrite = [] { return true; };
    engine.addCommittedStroke(0, scribble(0, 0));
    store.answerAll();
    ASSERT_EQ(events.failures.size(), 1u);
    store.failWrite = [] { return false; };
    // Undo removes the stroke while its save waits to be tried again, so nothing is left to write
    // and the trouble must count as over.
    engine.undo(); // the stroke that failed to save is gone anyway
    clock.advance(InkEditEngine::kFirstRetryMs);
    store.answerAll();
    EXPECT_EQ(events.recoveries, 1);
    expectStoreMatchesMemory();
    // The recovery above must also rearm the notice; otherwise this second failure would go
    // unreported.
    store.failWrite = [] { return true; };
    engine.addCommittedStroke(0, scribble(0, 0));
    store.answerAll();
    EXPECT_EQ(events.failures.size(), 2u) << "a new failure is reported again";
}

TEST_F(InkEngineTest, AFailedDeleteIsRetried) {
    engine.addCommittedStroke(0, scribble(0, 0));
    store.answerAll();
    bool fail = true;
    // Set after the save has been answered, so the one write that fails is the delete sent by
    // undo.
    store.failWrite = [&] { return std::exchange(fail, false); };
    engine.undo();
    store.answerAll();
    EXPECT_EQ(store.pages[0].size(), 1u) << "still stored after the failed delete";
    ASSERT_EQ(events.failures.size(), 1u);
    clock.advance(InkEditEngine::kFirstRetryMs);
    store.answerAll();
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, AnInFlightLoadGoesBelowStrokesCommittedMeanwhile) {
    // Forgets the pages the fixture installed, so page 0 counts as not loaded when the commit
    // arrives.
    engine.clear();
    StrokePtr fresh = scribble(200, 200);
    engine.addCommittedStroke(0, fresh);
    // The load was asked for before the commit; the store saved its strokes earlier.
    std::vector<StrokePtr> loaded{scribble(0, 0)->withId(1), scribble(0, 40)->withId(2)};
    // The fake store already holds the row of the fresh stroke, so the two older rows go in front
    // of it to give the order that the loaded page must have.
    store.pages[0].insert(store.pages[0].begin(), {FakeInkStore::Row{1, toStoredStroke(*loaded[0])},
                                                   FakeInkStore::Row{2, toStoredStroke(*loaded[1])}});
    engine.installLoadedPage(0, loaded);
    ASSERT_EQ(strokes(0).size(), 3u);
    EXPECT_EQ(strokes(0)[2], fresh) << "the committed stroke is kept, on top";
    // The stroke was at index 0 when its record was made and is at index 2 since the load. Undo by
    // the old index would remove a loaded stroke instead.
    engine.undo();
    EXPECT_EQ(strokes(0).size(), 2u) << "the commit's record still names the right stroke";
    store.answerAll();
    expectStoreMatchesMemory();
}

TEST_F(InkEngineTest, ASinkThatAnswersAtOnceIsSafe) {
    // Each answer now comes inside the call that made the write, so the engine is called back
    // before its own edit has returned. No answerAll is needed below.
    store.answerAtOnce = true;
    engine.addCommittedStroke(0, scribble(0, 0));
    EXPECT_TRUE(strokes(0)[0]->id().has_value());
    engine.addStrokes(0, {scribble(0, 50), scribble(0, 90)});
    const int middle[] = {1};
    engine.removeStrokesAt(0, middle);
    engine.undo();
    engine.redo();
    engine.undo();
    expectStoreMatchesMemory();
}

// Random sequences of edits, with answers held back and released out of order, some writes
// failing, pages moved and deleted. Afterwards, once every write has gone through, reopening the
// notebook from the store gives the pages in memory.
class InkEngineProperty : public ::testing::TestWithParam<bool> {};

// Runs 60 seeded sequences of 120 steps, telling the store and the engine of each page move or
// deletion. It then lets every write through and compares the stored rows with the pages in
// memory. The parameter chooses whether the store can insert.
TEST_P(InkEngineProperty, StoreWritesReproduceThePages) {
    const bool inserts = GetParam();
    int totalSaves = 0, totalDeletes = 0, totalFailures = 0, totalUndos = 0, totalSnaps = 0, totalInserts = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // The edits, the failing writes and the order of the answers all draw from this one
        // generator. A seed repeats its run exactly, but one extra write or draw changes
        // everything after it.
        auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

        FakeClock clock;
        FakeInkStore store;
        RecordingInkEvents events;
        InkEditEngine engine(store, events, clock);
        store.engine = &engine;
        store.inserts = inserts;
        store.failWrite = [&] { return chance(0.08); };
        int pageCount = 3;
        for (int p = 0; p < pageCount; ++p) engine.installLoadedPage(p, {});

        const BrushTool tools[] = {BrushTool::pen, BrushTool::pencil, BrushTool::highlighter};
        for (int step = 0; step < 120; ++step) {
            const int page = pick(pageCount);
            // Used only for its size before the edit; the edits below install new lists, so the
            // reference must not be read after them.
            const auto& list = *engine.page(page);
            const int n = static_cast<int>(list.size());
            switch (pick(11)) {
            case 0:
            case 1: {
                BrushTool tool = tools[pick(3)];
                StrokePtr s =
                    chance(0.2) ? drawnLine(50 + pick(300), 50 + pick(900)) : scribble(pick(700), pick(1000), tool);
                totalSnaps += engine.addCommittedStroke(page, s).snapped ? 1 : 0;
                break;
            }
            case 2: {
                std::vector<SP> eraser;
                double x = pick(768), y = pick(1024);
                // A diagonal of five points covering 80 by 60 units, which often misses everything
                // on a thinly filled page.
                for (int i = 0; i < 5; ++i) eraser.push_back(SP{x + i * 20.0, y + i * 15.0, 14});
                engine.eraseWith(page, eraser);
                // A wide sweep now and then, so that erasing really happens.
                if (chance(0.3)) engine.eraseWith(page, std::vector<SP>{{0, y, 40}, {768, y, 40}});
                break;
            }
            case 3:
                // An empty page has to be skipped: pick(0) would ask for a number between 0 and
                // -1, which the distribution does not allow.
                if (n > 0) {
                    // The two picks may be equal or in falling order, so the engine also gets
                    // repeated and unsorted indices.
                    std::vector<int> picked{pick(n), pick(n)};
                    engine.moveStrokesAt(page, picked, pick(40) - 20, pick(40) - 20);
                }
                break;
            case 4:
                if (n > 0) {
                    std::vector<int> picked{pick(n)};
                    engine.removeStrokesAt(page, picked);
                }
                break;
            case 5:
                totalUndos += engine.undo() ? 1 : 0;
                break;
            case 6:
                engine.redo();
                break;
            case 7:
                engine.revertSnap();
                break;
            case 8:
                // Releases between 1 and 6 answers in random order, so later writes may be
                // answered before earlier ones.
                store.answerSomeShuffled(rng, 1 + pick(6));
                break;
            case 9:
                if (chance(0.3)) {
                    // The last page is kept, since pick(pageCount) needs at least one page to
                    // choose from.
                    if (pageCount > 1 && chance(0.5)) {
                        store.deletePage(page);
                        engine.pageDeleted(page);
                        --pageCount;
                    } else {
                        int to = pick(pageCount);
                        if (to != page) {
                            store.movePage(page, to);
                            engine.pageMoved(page, to);
                        }
                    }
                }
                break;
            case 10:
                // Between 0 and 2999 ms, so some waiting retries become due and others do not.
                clock.advance(pick(3000));
                break;
            }
        }

        // Close: let everything through.
        store.failWrite = [] { return false; };
        // Answers can lead to new writes, and retries wait for the clock, so one pass is not
        // enough. The limit of 50 rounds turns writes that never settle into a failed check below
        // instead of an endless loop.
        for (int round = 0; round < 50 && (engine.hasPendingWrites() || !store.replies.empty()); ++round) {
            store.answerSomeShuffled(rng, store.replies.size());
            clock.advance(InkEditEngine::kMaxRetryMs);
        }
        ASSERT_FALSE(engine.hasPendingWrites());
        EXPECT_EQ(store.unknownDeletes, 0);

        // Reopen: every page reads back as the page in memory.
        for (int page = 0; page < pageCount; ++page) {
            const auto& memory = *engine.page(page);
            const auto& rows = store.pages[page];
            ASSERT_EQ(rows.size(), memory.size()) << "page " << page;
            for (std::size_t k = 0; k < memory.size(); ++k) {
                StoredStroke record = rows[k].record;
                // The row keeps its id beside the record, so it must be copied in before the
                // stroke is rebuilt, or the ids could not be compared.
                record.id = rows[k].id;
                StrokePtr reloaded = fromStoredStroke(record);
                EXPECT_EQ(reloaded->id(), memory[k]->id());
                // A reloaded colour comes back fully opaque, so the alpha bits of the one in
                // memory are set before comparing; opacity is checked by itself below.
                EXPECT_EQ(reloaded->color(), memory[k]->color() | 0xFF000000u);
                EXPECT_EQ(reloaded->tool(), memory[k]->tool());
                EXPECT_DOUBLE_EQ(reloaded->opacity(), memory[k]->opacity());
                ASSERT_EQ(reloaded->points().size(), memory[k]->points().size());
                for (std::size_t i = 0; i < memory[k]->points().size(); ++i) {
                    EXPECT_FLOAT_EQ(reloaded->points()[i].x, memory[k]->points()[i].x);
                    EXPECT_FLOAT_EQ(reloaded->points()[i].y, memory[k]->points()[i].y);
                    // The tolerance grows with the radius: for a radius of 1.2 it allows a
                    // difference of 0.000012.
                    EXPECT_NEAR(reloaded->points()[i].r, memory[k]->points()[i].r, 1e-5 * memory[k]->points()[i].r);
                }
            }
        }
        // Deleting pages lowers pageCount, and the store may still have entries for the numbers
        // beyond it. A row left there would be a stroke that no page shows.
        for (const auto& [page, rows] : store.pages)
            if (page >= pageCount) {
                EXPECT_TRUE(rows.empty()) << "page " << page;
            }
        totalSaves += store.saves;
        totalInserts += store.insertCount;
        EXPECT_EQ(store.badInserts, 0);
        totalDeletes += store.deletes;
        totalFailures += static_cast<int>(events.failures.size());
    }
    // The sequences really exercise the paths they are meant to.
    EXPECT_GT(totalSaves, 2000);
    // The minimums are for all 60 seeds together, not for each. If a change to the random mix
    // brings one too low, the runs no longer cover that path well enough.
    EXPECT_GT(totalDeletes, 500);
    EXPECT_GT(totalFailures, 30);
    EXPECT_GT(totalUndos, 200);
    EXPECT_GT(totalSnaps, 50);
    if (inserts) {
        EXPECT_GT(totalInserts, 20);
    } else {
        EXPECT_EQ(totalInserts, 0);
    }
}

// Against a store that only appends, and one that also inserts.
INSTANTIATE_TEST_SUITE_P(AppendOnlyAndInserting, InkEngineProperty, ::testing::Bool());

TEST_F(InkEngineTest, PhotoStrokesSnapDeliberateShapesAsOneStep) {
    std::vector<StrokePtr> photo{drawnLine(100, 200), scribble(10, 10)};
    auto added = engine.addCommittedStrokes(0, photo);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]->points().size(), 17u) << "the line is snapped";
    EXPECT_EQ(added[1], photo[1]) << "handwriting stays as written";
    // Both strokes share one record, so the single undo below must empty the page.
    EXPECT_EQ(engine.undoStack().size(), 1u);
    EXPECT_FALSE(engine.lastSnap()) << "no revert offered for photo strokes";
    engine.undo();
    EXPECT_TRUE(strokes(0).empty());
    store.answerAll();
    expectStoreMatchesMemory();
}
