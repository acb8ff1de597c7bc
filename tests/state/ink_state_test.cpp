// The open notebook's ink, pages and flags inside AppState, against the real notebook store
// through the built native core: what survives closing and reopening, the renumbering of every
// per-page cache, flags that must not overwrite other data, the ink reveal and the receivers the
// edits report to.
#include "bridge/api/storage_api.h"
#include "ink/native_ink_store.h"
#include "library/real_core.h"
#include "log/log.h"
#include "platform/preferences.h"
#include "state/app_state.h"
#include "state/app_state_canvas.h"
#include "state/app_state_flags.h"
#include "state/app_state_ink_reveal.h"
#include "state/app_state_library.h"
#include "state/app_state_pages.h"
#include "state/app_state_recognition.h"
#include "state/app_state_strokes.h"
#include "support/fake_services/fake_services.h"
#include "support/temp_dir.h"
#include "support/wait_task.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quirn {
namespace {

using test::waitTask;

// Runs the event loop until `done` holds, for at most two seconds.
template <typename Pred> bool settleUntil(Pred done) {
    // Store calls finish through the event loop, so the wait has to process events; sleeping would
    // keep the awaited result from arriving.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // A timeout is not reported as such. The condition is asked once more, so a change made by the
    // last round of events still counts.
    return done();
}

// Eight points in a zigzag covering x to x + 21 and y to y + 4, with one radius throughout. The
// eraser paths and coordinate checks in the tests rely on this extent.
StrokePtr scribble(double x, double y, BrushTool tool = BrushTool::pen, Argb colour = 0xFF203040) {
    std::vector<SP> pts;
    const double r = tool == BrushTool::highlighter ? 6.0 : 1.2;
    for (int i = 0; i < 8; ++i) pts.push_back(SP{x + i * 3.0, y + (i % 2) * 4.0, r});
    return CommittedStroke::make(std::move(pts), colour, tool, toolOpacity(tool));
}

// Long and straight: snapped to a clean line when committed.
StrokePtr drawnLine(double x, double y) {
    // 31 points over 120 units, straying at most 0.5 from the level, which is straight enough to
    // be snapped. The snap test uses the count of 31 to tell the drawn stroke from the clean one.
    std::vector<SP> pts;
    for (int i = 0; i <= 30; ++i) pts.push_back(SP{x + i * 4.0, y + 0.5 * std::sin(i), 1.0 + (i % 4) * 0.1});
    return CommittedStroke::make(std::move(pts), 0xFF0000AA, BrushTool::pen, 1.0);
}

// Opens a real notebook in a temporary folder for each test. Reads through ink() show what is in
// memory, and stored() and slot() ask the native store directly, so a test can compare the two.
// Edits are saved in the background: settle() has to run before the store is expected to match.
class InkState : public testing::Test {
protected:
    void SetUp() override {
        // The skip ends SetUp before the state is built, yet TearDown still runs, which is why it
        // checks for a null state.
        if (!test::openRealCore()) GTEST_SKIP() << "the native core was not built";
        QDir().mkpath(temp.file("data"));
        prefs = std::make_unique<PreferenceStore>(temp.file("prefs.json"), QStringLiteral("quirn_test."));
        state = std::make_unique<AppState>(secure);
        state->setPreferenceSource([this] { return prefs.get(); });
        // Init comes before opening the library, and the tests need the current notebook that
        // opening provides.
        waitTask(state->init(temp.file("data")));
        waitTask(lib().openLibrary(temp.file("data")));
        ASSERT_TRUE(lib().currentNotebook);
    }
    void TearDown() override {
        if (state) {
            // Pending saves must finish while the store is still open, so settling comes before
            // the close.
            waitTask(ink().settle());
            native::storageClose();
        }
    }

    AppStateLibrary& lib() { return state->library(); }
    AppStateStrokes& ink() { return state->strokes(); }
    AppStatePages& pages() { return state->pages(); }
    AppStateFlags& flags() { return state->flags(); }

    // Adds pages up to the count but removes none, then returns to page 0 so that each test starts
    // from the same page.
    void withPages(int count) {
        while (state->pageCount < count) waitTask(pages().addPage());
        waitTask(pages().loadPage(0));
    }
    std::vector<StrokePtr> inMemory(int page) {
        // The list is null for a page that is not loaded, which reads as no strokes. The returned
        // vector is a copy, so later edits do not change it.
        const StrokeList list = ink().strokes(page);
        return list ? *list : std::vector<StrokePtr>{};
    }
    QList<native::RawStrokeDto> stored(int page) { return waitTask(native::storageLoadStrokes(quint32(page))); }
    std::optional<QString> slot(int page) { return waitTask(native::storageLoadFilumScript(quint32(page))); }
    // Closes the notebook and opens it again, as a switch back to it does.
    void reopen() {
        waitTask(ink().settle());
        // A copy is taken because opening a notebook sets currentNotebook anew.
        const native::NotebookMetaDto nb = *lib().currentNotebook;
        waitTask(lib().openNotebook(nb));
    }
    std::vector<StrokePtr> reloaded(int page) {
        waitTask(pages().loadPage(page));
        return inMemory(page);
    }

    // Destruction runs upwards from the last member: the state goes first, while the preferences,
    // secure storage and folder it uses still exist.
    test::TempDir temp;
    test::FakeSecureStorage secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<AppState> state;
};

// --- the reading overlay -------------------------------------------------------------------------

// With the reading overlay on, every page that shows has its stored boxes, not only the page that
// was current when the overlay was turned on: the boxes of a page are read when it loads, and all
// loaded pages' when the overlay is turned on.
TEST_F(InkState, TheReadingOverlayHasTheBoxesOfEveryLoadedPage) {
    withPages(3);
    native::RecognitionDto row;
    row.kind = 0;
    row.left = 60;
    row.top = 100;
    row.width = 200;
    row.height = 30;
    row.text = QStringLiteral("photosynthesis");
    // The rows go straight into the store, so the overlay can get them just by reading each page.
    for (quint32 page : {0u, 1u, 2u}) waitTask(native::storageSaveRecognitions(page, QStringLiteral("m1"), {row}, 1.0));
    waitTask(pages().loadPage(1)); // page 1 is in memory, page 0 is current
    waitTask(pages().loadPage(0));
    AppStateRecognition& reading = state->recognition();
    reading.toggleRecognitionDebug();
    auto rowsOf = [&](int page) {
        // A page without an entry counts as 0 rows, so the condition can be polled before anything
        // has been read.
        const auto it = reading.recognisedRows().find(page);
        return it == reading.recognisedRows().end() ? 0 : int(it->second.size());
    };
    // Turning the overlay on starts the reads without waiting for them. The result is not checked
    // here, so that a timeout shows below which page lacks its boxes.
    settleUntil([&] { return rowsOf(0) == 1 && rowsOf(1) == 1; });
    EXPECT_EQ(rowsOf(0), 1);
    EXPECT_EQ(rowsOf(1), 1) << "a loaded page that is not current shows its boxes too";
    // A page loaded while the overlay is on brings its boxes.
    waitTask(pages().loadPage(2));
    settleUntil([&] { return rowsOf(2) == 1; });
    EXPECT_EQ(rowsOf(2), 1);
    reading.toggleRecognitionDebug();
}

// --- ink across closing and reopening ----------------------------------------------------------

TEST_F(InkState, ReloadedInkKeepsItsToolOpacityWeightAndOrder) {
    withPages(1);
    // Three tools in a known order: the checks after reopening go by index, so they also prove
    // that the drawing order is stored.
    ink().addCommittedStroke(0, scribble(50, 60, BrushTool::pen, 0xFFD0342C));
    ink().addCommittedStroke(0, scribble(80, 90, BrushTool::highlighter, 0x80FFE000));
    ink().addCommittedStroke(0, scribble(20, 200, BrushTool::pencil));
    reopen();
    const std::vector<StrokePtr> back = reloaded(0);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0]->tool(), BrushTool::pen);
    EXPECT_EQ(back[0]->color(), 0xFFD0342Cu);
    EXPECT_EQ(back[1]->tool(), BrushTool::highlighter);
    EXPECT_DOUBLE_EQ(back[1]->opacity(), toolOpacity(BrushTool::highlighter)) << "highlighter stays see-through";
    EXPECT_EQ(back[1]->color(), 0xFFFFE000u) << "the store keeps no alpha";
    for (const SP& p : back[1]->points()) EXPECT_DOUBLE_EQ(p.r, 6.0) << "highlighter ink keeps one width";
    for (const SP& p : back[0]->points()) {
        // The store does not give back the pen's exact radius: 1.2 may return as anything from
        // 0.84 to 1.56. Highlighter ink must come back at exactly 6.
        EXPECT_GE(p.r, 1.2 * 0.7 - 1e-9);
        EXPECT_LE(p.r, 1.2 * 1.3 + 1e-9) << "pen ink keeps about the weight it had live";
    }
    EXPECT_EQ(back[2]->tool(), BrushTool::pencil);
}

TEST_F(InkState, EditsOnSavesStillInFlightNeverComeBackOnReopen) {
    withPages(1);
    // Undone, erased and moved before their saves returned.
    ink().addCommittedStroke(0, scribble(50, 50));
    // Nothing is settled between these edits, so each one can meet a stroke whose save has not yet
    // returned its id. Such a save must not bring the old form back.
    ink().undo();
    ink().addCommittedStroke(0, scribble(50, 300));
    // The path runs down x = 62 from y 290 to 320 and cuts through the stroke at y 300 to 304,
    // which spans x 50 to 71.
    const std::vector<SP> eraser{{62, 290, 6}, {62, 320, 6}};
    ink().eraseWith(0, eraser);
    ink().addCommittedStroke(0, scribble(400, 500));
    // New ink goes on top, so the last index is the stroke just added.
    const int last[] = {int(inMemory(0).size()) - 1};
    ink().moveStrokesAt(0, last, 10, 10);
    waitTask(ink().settle());
    // Taken after settling, when the saved strokes have their ids and can be compared with the
    // reloaded ones.
    const std::vector<StrokePtr> memory = inMemory(0);
    reopen();
    const std::vector<StrokePtr> back = reloaded(0);
    ASSERT_EQ(back.size(), memory.size());
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i]->id(), memory[i]->id()) << i;
    // The undone stroke lay at y 50; what may remain starts near 300 or, after the move, at 510,
    // so 250 separates them.
    EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](const StrokePtr& s) { return s->points().front().y > 250; }))
        << "the undone stroke is not in the store";
}

TEST_F(InkState, APageLoadInFlightKeepsTheStrokeCommittedMeanwhile) {
    withPages(2);
    ink().addCommittedStroke(1, scribble(30, 30));
    reopen();
    // The load is started but not awaited, so the commit below lands while the page's stored
    // stroke is still on its way.
    auto loading = pages().loadPage(1);
    const StrokePtr fresh = scribble(300, 300, BrushTool::highlighter);
    ink().addCommittedStroke(1, fresh);
    waitTask(std::move(loading));
    waitTask(ink().settle());
    const std::vector<StrokePtr> memory = inMemory(1);
    // The loaded stroke must be merged below the new one. Replacing the list with the stored one
    // would lose the new stroke.
    ASSERT_EQ(memory.size(), 2u);
    EXPECT_EQ(memory[1]->tool(), BrushTool::highlighter) << "the new stroke stays on top";
    // The second reopen shows that the store holds both strokes in the same order as memory.
    reopen();
    const std::vector<StrokePtr> back = reloaded(1);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->id(), memory[0]->id());
    EXPECT_EQ(back[1]->id(), memory[1]->id());
}

// --- renumbering ---------------------------------------------------------------------------------

TEST_F(InkState, UndoAfterAPageDeleteOrMoveNeverEditsAnotherPage) {
    withPages(3);
    ink().addCommittedStroke(0, scribble(10, 10)); // on the page that goes
    ink().addCommittedStroke(1, scribble(20, 20));
    ink().addCommittedStroke(2, scribble(30, 30));
    // The undo records carry page numbers. The one for page 0 is dropped with its page, and those
    // for pages 1 and 2 now have to point to 0 and 1.
    waitTask(pages().deletePage(0)); // pages 1 and 2 become 0 and 1
    ASSERT_EQ(state->pageCount, 2);
    ink().undo(); // the stroke of the former page 2
    EXPECT_EQ(inMemory(0).size(), 1u);
    EXPECT_TRUE(inMemory(1).empty());
    ink().undo(); // the former page 1
    EXPECT_TRUE(inMemory(0).empty());
    ink().undo(); // the deleted page's record is gone
    EXPECT_FALSE(ink().canUndo());
    // Redo uses the renumbered records too: the first brings back the stroke on page 0, the second
    // the one on page 1.
    ink().redo();
    ink().redo();
    ASSERT_EQ(inMemory(0).size(), 1u);
    ASSERT_EQ(inMemory(1).size(), 1u);

    // With two pages this is a swap: page 0 now holds the stroke from (30, 30) and page 1 the one
    // from (20, 20). The stroke added next moves to page 1 with the second swap, so the undo has
    // to take it from there.
    waitTask(pages().reorderPage(1, 0));
    ink().addCommittedStroke(0, scribble(40, 40)); // on the moved page
    waitTask(pages().reorderPage(0, 1));
    ink().undo();
    EXPECT_EQ(inMemory(1).size(), 1u) << "the undo followed its page";
    EXPECT_EQ(inMemory(0).size(), 1u);
    waitTask(ink().settle());
    for (int page = 0; page < 2; ++page) {
        const auto rows = stored(page);
        ASSERT_EQ(rows.size(), 1) << page;
        EXPECT_EQ(rows[0].id, *inMemory(page)[0]->id());
    }
    // After both swaps the page that began as page 1 is first again, so its stroke starts at x =
    // 20 in the store as well.
    EXPECT_NEAR(stored(0)[0].points[0].x, 20, 1e-3) << "the store moved the same pages";
}

TEST_F(InkState, ADeleteTheStoreRefusesPutsEveryPageBack) {
    withPages(3);
    ink().addCommittedStroke(0, scribble(10, 10));
    ink().addCommittedStroke(2, scribble(30, 30));
    waitTask(ink().settle());
    // Keeping the pointer lets the test see that the same stroke object is put back and not a copy
    // read again, which the closed store could not supply.
    const StrokePtr onLast = inMemory(2)[0];
    native::storageClose(); // every store call fails from here
    ScopedLogCapture log;
    // The failure reaches the caller as an exception, and the page count and later pages must
    // stand as before the call.
    EXPECT_ANY_THROW(waitTask(pages().deletePage(1)));
    EXPECT_EQ(state->pageCount, 3);
    ASSERT_EQ(inMemory(2).size(), 1u);
    EXPECT_EQ(inMemory(2)[0], onLast) << "the later page is back at its number";
    EXPECT_FALSE(ink().engine().isLoaded(1)) << "the page itself reloads from the store";
    // A refused move is rolled back in the same way as a refused delete.
    EXPECT_ANY_THROW(waitTask(pages().reorderPage(0, 2)));
    EXPECT_EQ(inMemory(2)[0], onLast);
    EXPECT_EQ(state->currentPage, 0);

    // Marking the document changed stamps the current page: here the stamp fails, which is logged.
    const auto stampFailed = [&] {
        for (const auto& r : log.records())
            if (r.msg == QLatin1String("could not stamp the page")) return true;
        return false;
    };
    // Checked before the call, so that the wait below cannot be satisfied by a message the refused
    // delete or move had logged.
    EXPECT_FALSE(stampFailed());
    state->markDocumentChanged();
    // The stamp is written in the background, so the failure appears in the log some time after
    // markDocumentChanged returns.
    EXPECT_TRUE(QTest::qWaitFor(stampFailed, 5000));
    const native::NotebookMetaDto nb = *lib().currentNotebook;
    // Opens the store again, so that TearDown settles and closes a working notebook.
    waitTask(lib().openNotebook(nb));
}

TEST_F(InkState, RegisteredCachesFollowDeletesAndMovesAndAreNotCalledForNothing) {
    withPages(4);
    std::map<int, QString> cache{{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}};
    // The callback receives one description of the change, and renumberPages applies it to the
    // map's keys, so a cache need not know whether a page was moved or deleted.
    pages().addPageRenumbering([&](const PageRenumbering& r) { renumberPages(cache, r); });
    waitTask(pages().reorderPage(0, 2));
    // Moving page 0 to 2 slides pages 1 and 2 down by one, and page 3 lies outside the range and
    // stays.
    EXPECT_EQ(cache, (std::map<int, QString>{{0, "b"}, {1, "c"}, {2, "a"}, {3, "d"}}));
    waitTask(pages().deletePage(1));
    // Deleting page 1 drops "c"; "a" stays at 1 and "d" moves from 3 to 2.
    EXPECT_EQ(cache, (std::map<int, QString>{{0, "b"}, {1, "a"}, {2, "d"}}));
    // A move onto itself and a delete beyond the last page change nothing and do not throw.
    waitTask(pages().reorderPage(1, 1));
    waitTask(pages().deletePage(7));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(state->pageCount, 3);
}

TEST_F(InkState, DuplicatingANeverShownPageCopiesItsStoredInk) {
    withPages(2);
    ink().addCommittedStroke(1, scribble(60, 60));
    ink().addCommittedStroke(1, scribble(90, 90, BrushTool::highlighter));
    reopen(); // page 1 is not loaded now
    // If the page were loaded, the copy could come from memory and the stored path would go
    // untested.
    ASSERT_FALSE(ink().engine().isLoaded(1));
    waitTask(pages().duplicatePage(1));
    EXPECT_EQ(state->pageCount, 3);
    // The copy is placed directly after its source and becomes the current page.
    EXPECT_EQ(state->currentPage, 2);
    waitTask(ink().settle());
    EXPECT_EQ(inMemory(2).size(), 2u);
    EXPECT_EQ(stored(2).size(), 2);
    EXPECT_FALSE(ink().canUndo()) << "duplicating records no undo step";
    // Erasing on the copy leaves the source alone.
    const std::vector<SP> eraser{{60, 50, 30}, {90, 100, 30}};
    ink().eraseWith(2, eraser);
    waitTask(ink().settle());
    // The copies have rows of their own, so erasing them must not touch the two rows of the
    // source.
    EXPECT_EQ(stored(1).size(), 2);
}

// --- the snap record ------------------------------------------------------------------------------

TEST_F(InkState, ASnapHintAndRevertRecordNeverReachAnotherNotebook) {
    withPages(1);
    ink().addCommittedStroke(0, drawnLine(100, 200));
    ASSERT_TRUE(ink().engine().lastSnap());
    const std::size_t shapePoints = inMemory(0).at(0)->points().size();
    // The drawn stroke had 31 points, so another count proves that the snapped shape replaced it.
    ASSERT_NE(shapePoints, 31u);
    const native::NotebookMetaDto first = *lib().currentNotebook;
    // Creating a notebook also opens it, so this is a switch away with the snap record still
    // fresh.
    waitTask(lib().createNotebook(0xFF00AA00u, QStringLiteral("Second"), QString()));
    ASSERT_NE(lib().currentNotebook->id, first.id);
    EXPECT_FALSE(ink().takeSnapHint());
    EXPECT_FALSE(ink().engine().lastSnap());
    ink().addCommittedStroke(0, scribble(30, 30));
    // With the record gone there is nothing to revert, so the new notebook's stroke stays.
    ink().revertSnap();
    EXPECT_EQ(inMemory(0).size(), 1u);
    waitTask(lib().openNotebook(first));
    // Coming back does not restore the record either. A revert here would change the stored point
    // count.
    ink().revertSnap();
    const auto rows = stored(0);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(std::size_t(rows[0].points.size()), shapePoints) << "the clean line stays as it was stored";
}

// --- flags --------------------------------------------------------------------------------------

TEST_F(InkState, FlagsAreStoredPerPageAndFollowTheirPages) {
    withPages(3);
    QSignalSpy notified(state.get(), &AppState::changed);
    for (int page = 0; page < 3; ++page) {
        // A flag goes on the current page, so each page is loaded first. The label names the page
        // it was made on, which makes later moves traceable.
        waitTask(pages().loadPage(page));
        const auto refused = waitTask(
            flags().addPageFlag(PageFlag{FlagKind::page, "to " + std::to_string(page), std::to_string(page + 1)}));
        // An empty answer means the flag was accepted; a refusal returns the message for the
        // student.
        EXPECT_FALSE(refused);
    }
    EXPECT_GE(notified.count(), 3);
    waitTask(pages().loadPage(2));
    waitTask(flags().addPageFlag(PageFlag{FlagKind::link, "web", std::nullopt}));
    EXPECT_EQ(flags().currentPageFlags().size(), 2u);
    waitTask(flags().removePageFlag(2)); // past the end: nothing
    // Flags are stored in the order they were added, with the kind as a number under k. The target
    // t is left out when there is none.
    EXPECT_EQ(slot(2), QString(R"([{"k":2,"l":"to 2","t":"3"},{"k":0,"l":"web"}])"));

    waitTask(pages().reorderPage(2, 0)); // 2 0 1
    waitTask(pages().deletePage(1));     // 2 1
    // Page 2 with its two flags was moved to the front, and the delete then took the former page
    // 0, so the former page 1 now sits at index 1.
    ASSERT_EQ(flags().flagsOf(0).size(), 2u);
    EXPECT_EQ(flags().flagsOf(1).at(0).label, "to 1");
    waitTask(pages().loadPage(0));
    // Removes "to 2" by its index, which leaves "web" as the one flag that must survive the
    // reopen.
    waitTask(flags().removePageFlag(0));
    reopen();
    waitTask(pages().loadPage(0));
    ASSERT_EQ(flags().currentPageFlags().size(), 1u);
    EXPECT_EQ(flags().currentPageFlags()[0].label, "web");
    waitTask(pages().loadPage(1));
    EXPECT_EQ(flags().currentPageFlags().at(0).label, "to 1");
}

TEST_F(InkState, FlagsNeverOverwriteOtherDataInTheTextSlot) {
    withPages(3);
    struct Row {
        QString text;
        bool writable;
    };
    // The first three are text that is not JSON, an object where a list is expected, and a list
    // whose element has a kind of the wrong type. None can be read as flags, so writing flags
    // there would destroy someone else's data.
    const Row rows[] = {{QStringLiteral("Drawing.line(0, 0, 10, 10)"), false},
                        {QStringLiteral(R"({"k":1,"l":"an object"})"), false},
                        {QStringLiteral(R"([{"k":"x"}])"), false},
                        {QString(), true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        waitTask(native::storageSaveFilumScript(1, r.text));
        // The text was written past the state, so the notebook is reopened to make the page load
        // read the slot afresh.
        reopen();
        waitTask(pages().loadPage(1));
        EXPECT_TRUE(flags().currentPageFlags().empty());
        const auto answer = waitTask(flags().addPageFlag(PageFlag{FlagKind::chat, "ask", std::nullopt}));
        if (r.writable) {
            EXPECT_FALSE(answer);
            EXPECT_TRUE(flags().notice().isEmpty());
            EXPECT_EQ(slot(1), QString(R"([{"k":1,"l":"ask"}])"));
        } else {
            // The refusal is both returned to the caller and kept as the notice.
            EXPECT_EQ(answer, QString::fromUtf8(kFlagSlotTakenMessage));
            EXPECT_EQ(flags().notice(), *answer);
            EXPECT_TRUE(flags().currentPageFlags().empty());
            EXPECT_EQ(slot(1), r.text) << "the other data is kept";
        }
    }
}

TEST_F(InkState, AFlagAddedBeforeThePageWasReadChecksTheSlotFirst) {
    withPages(2);
    waitTask(native::storageSaveFilumScript(1, QStringLiteral("keep me")));
    reopen();
    // Setting the number directly skips loadPage, so the state has not read what is in the slot.
    state->currentPage = 1; // shown without loading (as a page turn racing its load)
    ASSERT_FALSE(flags().isLoaded(1));
    // The add has to read the slot itself before writing. Taking unread as empty would overwrite
    // the text.
    EXPECT_TRUE(waitTask(flags().addPageFlag(PageFlag{FlagKind::link, "x", std::nullopt})));
    EXPECT_EQ(slot(1), QString("keep me"));
}

// --- reveal and receivers -------------------------------------------------------------------------

TEST_F(InkState, RevealShowsAPrefixUntilTheStudentWrites) {
    withPages(2);
    AppStateInkReveal& reveal = state->inkReveal();
    EXPECT_EQ(reveal.revealedStrokes(5), nullptr) << "not loaded";
    for (int i = 0; i < 3; ++i) ink().addCommittedStroke(1, scribble(20 + 40 * i, 40));
    // The hold gives a count of strokes from the bottom of the page: 2 of the 3 show.
    reveal.holdReveal(1, 2);
    const StrokeList shown = reveal.revealedStrokes(1);
    ASSERT_EQ(shown->size(), 2u);
    EXPECT_EQ(AppStateCanvas(*state).strokes(1), shown) << "the canvas paints what the reveal shows";
    // This compares the list pointers, not the contents: repeated calls return the same object
    // until something changes.
    EXPECT_EQ(reveal.revealedStrokes(1), shown) << "the same list while nothing changed";
    // A count beyond the three strokes hides nothing, so the page's own list is returned without a
    // copy.
    reveal.holdReveal(1, 9);
    EXPECT_EQ(reveal.revealedStrokes(1), ink().strokes(1));

    reveal.holdReveal(1, 1);
    waitTask(pages().reorderPage(1, 0));
    EXPECT_EQ(reveal.revealedStrokes(0)->size(), 1u) << "the count follows its page";
    QSignalSpy notified(state.get(), &AppState::changed);
    // The held page is now 0 and this stroke goes on page 1: writing on either page ends the
    // reveal, and page 0 shows its three strokes again.
    ink().addCommittedStroke(1, scribble(20, 300));
    EXPECT_FALSE(reveal.hasReveals());
    EXPECT_EQ(reveal.revealedStrokes(0)->size(), 3u);
    EXPECT_GE(notified.count(), 1);
    notified.clear();
    reveal.cancelInkReveals();
    EXPECT_EQ(notified.count(), 0) << "nothing held, nothing to tell";
}

// Records each report as it arrives, with page and ids kept together, so both the order and the
// grouping can be checked.
struct Edits : InkEditReceiver {
    std::vector<std::pair<int, std::vector<int>>> notes;
    void noteEdit(int page, const std::vector<int>& ids) override { notes.emplace_back(page, ids); }
};
// Lets the test switch the connection on and off and lists the pages for which a capture was
// requested.
struct Tutor : TutorPageContextReceiver {
    bool connected = false;
    std::vector<int> scheduled;
    bool tutorConnected() const override { return connected; }
    void scheduleContextCapture(int page) override { scheduled.push_back(page); }
};

TEST_F(InkState, EditsReportStoredIdsAndPenStrokesScheduleTheTutorContext) {
    withPages(2);
    ink().addCommittedStroke(0, scribble(10, 10)); // the default receivers do nothing
    Edits edits;
    Tutor tutor;
    ink().setEditReceiver(&edits);
    ink().setTutorContextReceiver(&tutor);

    ink().addCommittedStroke(1, scribble(20, 20)); // disconnected: no context
    tutor.connected = true;
    ink().addCommittedStroke(1, scribble(40, 40));
    // An eraser stroke schedules no capture.
    ink().addCommittedStroke(1, scribble(60, 60, BrushTool::eraser));
    // A batch schedules one capture for its page, however many strokes it has, and the empty batch
    // below schedules none. The expected list is therefore 1 for the single pen stroke and 0 for
    // the batch.
    ink().addCommittedStrokes(0, {scribble(80, 80), scribble(90, 90)});
    ink().addCommittedStrokes(0, {});
    EXPECT_EQ(tutor.scheduled, (std::vector<int>{1, 0}));
    // A stroke's id is known once its save returns, so the reports are complete after settling.
    waitTask(ink().settle());

    std::vector<int> idsOnOne;
    for (const auto& [page, ids] : edits.notes)
        if (page == 1) idsOnOne.insert(idsOnOne.end(), ids.begin(), ids.end());
    std::vector<int> expected;
    for (const StrokePtr& s : inMemory(1)) expected.push_back(*s->id());
    // Reports are gathered from separate saves, so they are sorted before the comparison. The
    // expected ids are in page order, which is rising here.
    std::sort(idsOnOne.begin(), idsOnOne.end());
    EXPECT_EQ(idsOnOne, expected) << "every saved stroke is reported with its id";

    edits.notes.clear();
    const int first[] = {0};
    // Read before the removal, since the stroke is then no longer in the list.
    const int removedId = *inMemory(1)[0]->id();
    ink().removeStrokesAt(1, first);
    // No settle is needed here: removing a saved stroke is reported at once, because its id is
    // already known.
    ASSERT_FALSE(edits.notes.empty());
    EXPECT_EQ(edits.notes[0], (std::pair<int, std::vector<int>>{1, {removedId}}));

    // Both receivers are locals and the state holds plain pointers to them. They are detached
    // before they go out of scope, because TearDown still settles the ink.
    ink().setEditReceiver(nullptr);
    ink().setTutorContextReceiver(nullptr);
    ink().addCommittedStroke(1, scribble(20, 500));
    // The stroke just added is a pen stroke and the tutor is still marked connected, so the
    // unchanged count shows that the receiver is detached.
    EXPECT_EQ(tutor.scheduled.size(), 2u);
}

// --- the whole road: random edits and page changes, then close and reopen -------------------------

TEST_F(InkState, RandomEditsAndPageChangesThenReopenEqualMemory) {
    // Fixed seeds make a failing run repeatable, and the trace names the seed, page and stroke
    // that differ.
    for (unsigned seed = 11; seed <= 13; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        withPages(3);
        for (int step = 0; step < 70; ++step) {
            // The page need be neither current nor loaded, so edits also reach pages that are not
            // showing.
            const int page = int(rng() % unsigned(state->pageCount));
            const std::vector<StrokePtr> list = inMemory(page);
            const int n = int(list.size());
            // Cases that share a body weigh the choice: scribbles get 3 of 14 and undo 2 of 14, so
            // ink builds up faster than it is removed.
            switch (rng() % 14) {
            case 0:
            case 1:
            case 2: {
                const BrushTool tools[] = {BrushTool::pen, BrushTool::pencil, BrushTool::highlighter};
                const Argb colours[] = {kDefaultInkColor, 0xFFD0342C, 0xFF2456C8};
                ink().addCommittedStroke(
                    page, scribble(40 + rng() % 600, 40 + rng() % 900, tools[rng() % 3], colours[rng() % 3]));
                break;
            }
            case 3:
                ink().addCommittedStroke(page, drawnLine(40 + rng() % 300, 40 + rng() % 900));
                break;
            case 4: {
                // An empty page is skipped, because the remainder by n below would divide by zero.
                if (n == 0) break;
                const auto& pts = list[rng() % unsigned(n)]->points();
                if (pts.empty()) break;
                const SP mid = pts[pts.size() / 2];
                // A short vertical sweep, 15 units to either side of the middle point, which cuts
                // the stroke where it surely has ink.
                const std::vector<SP> path{{mid.x, mid.y - 15, 4}, {mid.x, mid.y + 15, 4}};
                ink().eraseWith(page, path);
                break;
            }
            case 5: {
                if (n == 0) break;
                const int idx[] = {int(rng() % unsigned(n))};
                if (rng() % 2)
                    ink().moveStrokesAt(page, idx, 6, 9);
                else
                    ink().removeStrokesAt(page, idx);
                break;
            }
            case 6:
            case 7:
                ink().undo();
                break;
            case 8:
                ink().redo();
                break;
            case 9:
                ink().revertSnap();
                break;
            case 10:
                // At most five pages keep the run short and the edits dense. At the limit, case 13
                // loads a page instead of copying one.
                if (state->pageCount < 5) waitTask(pages().addPage());
                break;
            case 11:
                waitTask(pages().deletePage(page));
                break;
            case 12:
                // The target may equal the page itself, which must be harmless.
                waitTask(pages().reorderPage(page, int(rng() % unsigned(state->pageCount))));
                break;
            case 13:
                if (state->pageCount < 5)
                    waitTask(pages().duplicatePage(page));
                else
                    waitTask(pages().loadPage(page));
                break;
            }
            // Settling after about one step in six leaves the other edits to meet saves in flight,
            // so both situations occur in each run.
            if (rng() % 6 == 0) waitTask(ink().settle());
        }
        waitTask(ink().settle());
        // After a failed write the store could not match memory, so the comparison stops here with
        // the real cause.
        ASSERT_TRUE(ink().writeFailure().isEmpty());
        const int count = state->pageCount;
        std::vector<std::vector<StrokePtr>> memory;
        // Visiting each page brings in those not yet in memory. Loading can overlap with saves, so
        // the lists are taken again below once everything has settled.
        for (int page = 0; page < count; ++page) memory.push_back(reloaded(page));
        waitTask(ink().settle());
        for (int page = 0; page < count; ++page) memory[std::size_t(page)] = inMemory(page);

        reopen();
        ASSERT_EQ(state->pageCount, count);
        for (int page = 0; page < count; ++page) {
            SCOPED_TRACE(testing::Message() << "page " << page);
            const std::vector<StrokePtr>& m = memory[std::size_t(page)];
            // Read straight from the store before the page is loaded, so the rows and the reloaded
            // strokes are two separate checks.
            const auto rows = stored(page);
            const std::vector<StrokePtr> back = reloaded(page);
            ASSERT_EQ(back.size(), m.size());
            ASSERT_EQ(rows.size(), qsizetype(m.size()));
            for (std::size_t i = 0; i < m.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "stroke " << i);
                // Without this, two strokes that both lack an id would compare as equal.
                ASSERT_TRUE(m[i]->id());
                EXPECT_EQ(back[i]->id(), m[i]->id());
                EXPECT_EQ(back[i]->tool(), m[i]->tool());
                EXPECT_EQ(back[i]->color(), m[i]->color());
                EXPECT_DOUBLE_EQ(back[i]->opacity(), m[i]->opacity());
                const auto& pts = rows[qsizetype(i)].points;
                // Points are compared with the stored rows, within 0.001. The radius is left out,
                // since pen ink does not come back with its exact weight.
                ASSERT_EQ(pts.size(), qsizetype(m[i]->points().size()));
                for (std::size_t k = 0; k < m[i]->points().size(); ++k) {
                    EXPECT_NEAR(pts[qsizetype(k)].x, m[i]->points()[k].x, 1e-3);
                    EXPECT_NEAR(pts[qsizetype(k)].y, m[i]->points()[k].y, 1e-3);
                }
            }
        }
        // The next seed starts on a fresh notebook.
        waitTask(lib().createNotebook(0xFF6C8EF5u, QStringLiteral("Seed"), QString()));
    }
}

} // namespace
} // namespace quirn

namespace quirn {
namespace {

// Each tool keeps the size it was last used at: picking the eraser after a fine pen gives the
// eraser its own size, not the pen's, and the pen is fine again when taken back. Whoever changes
// the tool alone (the toolkit, a key, the stylus's barrel button) gets this.
TEST(InkBrush, EachToolKeepsItsOwnSize) {
    // The brush needs no init or open notebook; a bare AppState is enough.
    test::FakeSecureStorage secrets;
    AppState state{secrets};
    AppStateStrokes& ink = state.strokes();
    ink.setBrush(ink.brush().copyWith(BrushTool::pen, BrushSize::small));
    // The copy still carries the pen's small size. As the tool changed and the size did not,
    // setBrush puts in the size remembered for the eraser, which is medium before its first use.
    ink.setBrush(ink.brush().copyWith(BrushTool::eraser));
    EXPECT_EQ(ink.brush().tool, BrushTool::eraser);
    EXPECT_EQ(ink.brush().size, BrushSize::medium) << "the eraser's own size, not the fine pen's";
    // Changing the size alone records it for the tool in hand, so large now belongs to the eraser
    // and the pen's small is untouched.
    ink.setBrush(ink.brush().copyWith(std::nullopt, BrushSize::large));
    ink.setBrush(ink.brush().copyWith(BrushTool::pen));
    EXPECT_EQ(ink.brush().size, BrushSize::small);
    ink.setBrush(ink.brush().copyWith(BrushTool::eraser));
    EXPECT_EQ(ink.brush().size, BrushSize::large);
    // A tool and a size chosen together are taken as chosen.
    ink.setBrush(BrushConfig{BrushTool::highlighter, BrushSize::small, 0xFFFFD000});
    EXPECT_EQ(ink.brush().size, BrushSize::small);
    EXPECT_EQ(ink.brush().color, 0xFFFFD000u);
}

// The eraser's middle size takes less than a ruled line (26 units), so a word can be rubbed out
// without the lines above and below it; the small one is about a letter's stroke, the large one
// clears two lines.
TEST(InkBrush, TheErasersSizesFitTheRuledLines) {
    // The preset's width is doubled to get the full span the eraser clears, which can then be
    // compared with the 26 units between ruled lines.
    const double small = 2 * brushPreset(BrushTool::eraser, BrushSize::small).width;
    const double medium = 2 * brushPreset(BrushTool::eraser, BrushSize::medium).width;
    const double large = 2 * brushPreset(BrushTool::eraser, BrushSize::large).width;
    EXPECT_LT(medium, 26.0);
    // More than half a line, so one pass still covers most of a word's height.
    EXPECT_GT(medium, 13.0);
    EXPECT_LT(small, medium);
    EXPECT_GT(large, 26.0);
    // Two line spacings are 52 units, the upper limit for the large size.
    EXPECT_LE(large, 52.0);
}

} // namespace
} // namespace quirn
