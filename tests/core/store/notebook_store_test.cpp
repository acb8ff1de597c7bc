// The open document on real files: every case ends with a close and a reopen, so what it checks is
// what the file holds.
#include "store_fixture.h"

#include "store/document_file.h"

#include <gmock/gmock.h>

namespace quirn::core::store::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

using StoreTest = LibraryFixture;

// Each page carries one marker stroke whose red channel is its original page number.
std::vector<int> pageMarkers(NotebookStore& store) {
    std::vector<int> out;
    for (uint32_t i = 0; i < store.pageCount(); ++i) {
        auto strokes = store.loadStrokes(i);
        // No red channel can be -1, so a page that lost its ink is not mistaken for the page
        // marked 0.
        out.push_back(strokes.empty() ? -1 : strokes.front().colorR);
    }
    return out;
}

// Tops the notebook up to `count` pages, counting those it already has: a new notebook with one
// page gets two more for a count of 3. The marker is a uint8_t, so page numbers stay distinct up
// to 256 pages.
void makeMarkedPages(NotebookStore& store, int count) {
    while (store.pageCount() < static_cast<uint32_t>(count)) store.addPage(1, kDevice);
    for (int i = 0; i < count; ++i)
        store.saveStroke(static_cast<uint32_t>(i), makeStroke(2, static_cast<uint8_t>(i)), 1, kDevice);
}

TEST_F(StoreTest, StrokesComeBackInSavedOrderWithTheirIds) {
    openNew();
    ASSERT_EQ(store.pageCount(), 1u); // a new notebook opens with one page
    std::vector<Stroke> saved;
    for (int i = 0; i < 5; ++i) {
        // Point counts run from 3 to 7 and reds from 200 to 204, so two strokes that changed
        // places would not compare equal.
        Stroke s = makeStroke(3 + i, static_cast<uint8_t>(200 + i), i % 3);
        s.isErase = i == 4;
        // The id handed out by the store goes into the expected stroke, so the comparison after
        // the reopen covers ids too.
        s.id = store.saveStroke(0, s, clock, kDevice);
        saved.push_back(s);
    }
    // A stroke without points is a valid record: it must be stored and come back with its radius,
    // not be dropped.
    Stroke empty = makeStroke(0);
    empty.baseRadius = 2;
    empty.id = store.saveStroke(0, empty, clock, kDevice);
    saved.push_back(empty);

    reopen();
    const auto loaded = store.loadStrokes(0);
    ASSERT_EQ(loaded.size(), saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(loaded[i], saved[i]) << "stroke " << i;
    EXPECT_TRUE(loaded.back().points.empty());
    EXPECT_FLOAT_EQ(loaded.back().baseRadius, 2.0f);
    // Ids rise in page order. insertStroke depends on this, which is why it has to renumber the
    // strokes that follow the new one.
    for (std::size_t i = 1; i < loaded.size(); ++i) EXPECT_GT(loaded[i].id, loaded[i - 1].id);
}

TEST_F(StoreTest, DeletedStrokesStayGoneAndTheirIdsAreNotReused) {
    openNew();
    const int32_t a = store.saveStroke(0, makeStroke(2, 1), clock, kDevice);
    const int32_t b = store.saveStroke(0, makeStroke(2, 2), clock, kDevice);
    store.deleteStroke(static_cast<uint32_t>(b), clock, kDevice);
    store.deleteStroke(static_cast<uint32_t>(b), clock, kDevice); // twice is harmless
    // The deleted stroke had the highest id, so taking the next number from the live strokes alone
    // would hand it out again.
    const int32_t c = store.saveStroke(0, makeStroke(2, 3), clock, kDevice);
    EXPECT_GT(c, b);
    // An id that never existed is an error, unlike one whose stroke is already deleted.
    EXPECT_THAT([&] { store.deleteStroke(9999, clock, kDevice); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("No stroke with id 9999")));
    reopen();
    const auto loaded = store.loadStrokes(0);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].id, a);
    EXPECT_EQ(loaded[1].id, c);
}

// An erased stroke brought back goes where it was, in one write: the page's later strokes take new
// ids in their order, and nothing is written again.
TEST_F(StoreTest, AStrokeInsertedBeforeAnotherComesBackThereAndTheLaterOnesTakeNewIds) {
    openNew();
    store.addPage(clock, kDevice);
    std::vector<int32_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(store.saveStroke(0, makeStroke(2, static_cast<uint8_t>(i)), clock, kDevice));
    // Saved between two strokes of page 0. The renumbering must pass over it, because it belongs
    // to another page.
    const int32_t other = store.saveStroke(1, makeStroke(2, 50), clock, kDevice);
    const int32_t late = store.saveStroke(0, makeStroke(2, 5), clock, kDevice);
    // Leaves a gap between ids[1] and ids[3]. The old id may not be used again, so filling the gap
    // means moving the later strokes to new ids.
    store.deleteStroke(static_cast<uint32_t>(ids[2]), clock, kDevice); // the one erased

    // The answer begins with the new stroke's id, followed by an old and a new id for each stroke
    // moved. If the new stroke gets N, it reads N, ids[3], N+1, ids[4], N+2, late, N+3. A caller
    // needs these pairs to update the ids it holds.
    const std::vector<int32_t> answer =
        store.insertStroke(0, makeStroke(3, 2), static_cast<uint32_t>(ids[3]), clock, kDevice);
    ASSERT_EQ(answer.size(), 1u + 2 * 3); // the new one, then ids[3], ids[4] and late moved
    EXPECT_GT(answer[0], late);
    EXPECT_EQ(answer[1], ids[3]);
    EXPECT_EQ(answer[3], ids[4]);
    EXPECT_EQ(answer[5], late);
    EXPECT_EQ(answer[2], answer[0] + 1);
    EXPECT_EQ(answer[6], answer[0] + 3);

    reopen();
    const auto page = store.loadStrokes(0);
    std::vector<int> reds, loadedIds;
    for (const Stroke& st : page) {
        reds.push_back(st.colorR);
        loadedIds.push_back(st.id);
    }
    // The stroke with red 2 is third again, though its id is newer than those handed out before
    // the insert.
    EXPECT_THAT(reds, ElementsAre(0, 1, 2, 3, 4, 5));
    EXPECT_THAT(loadedIds, ElementsAre(ids[0], ids[1], answer[0], answer[2], answer[4], answer[6]));
    // The erased stroke had two points and the inserted one has three, so this is the new record
    // and not the old one revived.
    EXPECT_EQ(page[2].points.size(), 3u);
    ASSERT_EQ(store.loadStrokes(1).size(), 1u);
    EXPECT_EQ(store.loadStrokes(1)[0].id, other);
    // Later saves still go on top, and old ids are not taken again.
    const int32_t next = store.saveStroke(0, makeStroke(2, 6), clock, kDevice);
    EXPECT_GT(next, answer[6]);

    // Only before a live stroke of the same page.
    EXPECT_THAT([&] { store.insertStroke(0, makeStroke(2), static_cast<uint32_t>(ids[2]), clock, kDevice); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("No stroke with id")));
    // The target is live but on page 1, so the message has to name that page and not claim the
    // stroke is missing.
    EXPECT_THAT([&] { store.insertStroke(0, makeStroke(2), static_cast<uint32_t>(other), clock, kDevice); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("on page 1")));
    // Six strokes after the insert and one saved since make seven, so the two refused inserts
    // stored nothing.
    EXPECT_EQ(store.loadStrokes(0).size(), 7u);
}

TEST_F(StoreTest, DeletingAPageShiftsTheLaterPagesDown) {
    openNew();
    makeMarkedPages(store, 3);
    // Returns the number of pages left. Page indexes start at 0, so it is the middle page of three
    // that goes.
    EXPECT_EQ(store.deletePage(1, clock, kDevice), 2u);
    reopen();
    EXPECT_EQ(store.pageCount(), 2u);
    // Marker 2 now answers at index 1, so the ink moved down together with its page.
    EXPECT_THAT(pageMarkers(store), ElementsAre(0, 2));
}

TEST_F(StoreTest, MovingAPageShiftsThePagesBetween) {
    struct Row {
        uint32_t from, to;
        std::vector<int> expected;
    };
    // `to` is the page's index once the move is done. For 0 -> 2, taking page 0 out of 0, 1, 2
    // leaves 1, 2, and putting it back at index 2 gives 1, 2, 0. A move to the page's own index
    // changes nothing.
    const std::vector<Row> rows = {
        {0, 2, {1, 2, 0}}, {2, 0, {2, 0, 1}}, {1, 2, {0, 2, 1}}, {1, 0, {1, 0, 2}}, {1, 1, {0, 1, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to));
        // A new notebook for each row, so an earlier move cannot alter the starting order.
        openNew();
        makeMarkedPages(store, 3);
        store.movePage(row.from, row.to);
        reopen();
        EXPECT_EQ(pageMarkers(store), row.expected);
    }
}

TEST_F(StoreTest, AnIndexOutOfRangeFailsClearlyAndChangesNothing) {
    openNew();
    store.saveStroke(0, makeStroke(2), clock, kDevice);
    // Every call must give the same text, which quotes the index as it was passed in, counted from
    // 0, beside the number of pages.
    const auto expectOutOfRange = [](auto&& call) {
        EXPECT_THAT(call,
                    ::testing::ThrowsMessage<StoreError>(HasSubstr("Page 3 does not exist; the notebook has 1 page")));
    };
    expectOutOfRange([&] { store.saveStroke(3, makeStroke(2), clock, kDevice); });
    expectOutOfRange([&] { store.loadStrokes(3); });
    expectOutOfRange([&] { store.deletePage(3, clock, kDevice); });
    // Page 0 exists, so here it is the destination that is out of range.
    expectOutOfRange([&] { store.movePage(0, 3); });
    expectOutOfRange([&] { store.touchPage(3, clock, kDevice); });
    expectOutOfRange([&] { store.saveTextSlot(3, "x", clock); });
    expectOutOfRange([&] { store.loadRecognitions(3); });
    // Read again from the file, the notebook still has its one page and one stroke, so none of the
    // refused calls left a partial change behind.
    reopen();
    EXPECT_EQ(store.pageCount(), 1u);
    EXPECT_EQ(store.loadStrokes(0).size(), 1u);
}

TEST_F(StoreTest, NothingOpenFailsClearlyAndCloseIsQuiet) {
    store.close();
    // Whatever the first call found, this one meets a closed store and must do nothing.
    store.close();
    EXPECT_THAT([&] { store.loadStrokes(0); }, ::testing::ThrowsMessage<StoreError>(HasSubstr("No notebook is open")));
    EXPECT_THAT([&] { store.addPage(1, kDevice); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("No notebook is open")));
}

TEST_F(StoreTest, TextSlotReadsBackAsWritten) {
    openNew();
    store.addPage(clock, kDevice);
    store.addPage(clock, kDevice);
    // Page 0 is left unwritten on purpose: a reader has to be able to tell a slot never written
    // from one that was, whatever text it holds.
    store.saveTextSlot(1, "", clock);
    store.saveTextSlot(2, R"([{"k":0,"l":"https://example.org","t":"ref"}])", clock);
    reopen();
    EXPECT_EQ(store.loadTextSlot(0), std::nullopt); // never written
    EXPECT_EQ(store.loadTextSlot(1), std::optional<std::string>(""));
    EXPECT_EQ(store.loadTextSlot(2), std::optional<std::string>(R"([{"k":0,"l":"https://example.org","t":"ref"}])"));
}

TEST_F(StoreTest, RecognitionsReadBackAndClear) {
    openNew();
    const int32_t s1 = store.saveStroke(0, makeStroke(4), clock, kDevice);
    Recognition text{2,   10, 20, 300, 40, "hello world", {{"hello", 10, 20, 120, 40}, {"world", 140, 20, 160, 40}},
                     {s1}};
    // No stroke 77 was saved here, yet it must come back in the list. Stroke ids are stored as
    // given and not checked against the page.
    Recognition math{1, 10, 80, 100, 40, "x^2", {}, {s1, 77}};
    // The model version is stored once for the page's whole set of items, not with each item.
    store.saveRecognitions(0, "text-v1+math-v2", {text, math}, clock);
    reopen();
    auto loaded = store.loadRecognitions(0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->modelVersion, "text-v1+math-v2");
    EXPECT_THAT(loaded->items, ElementsAre(text, math));
    EXPECT_EQ(loaded->items[0].kind, 2); // kept as written; the reader decides what 2 means

    store.saveRecognitions(0, "text-v1", {math}, clock); // a save replaces the page's rows
    EXPECT_THAT(store.loadRecognitions(0)->items, ElementsAre(math));
    // Clearing makes the page read as never recognised, with no value at all instead of an empty
    // set of items.
    store.clearRecognitions(0);
    reopen();
    EXPECT_EQ(store.loadRecognitions(0), std::nullopt);
}

TEST_F(StoreTest, ScriptsKeepTheirBytecodeAndItsVersion) {
    openNew();
    Script sc;
    sc.name = "pendulum";
    sc.title = "A pendulum";
    sc.source = "System.print(1)";
    sc.origin = 1;
    sc.version = 3;
    sc.left = 10;
    sc.top = 20;
    sc.width = 300;
    sc.height = 200;
    sc.extraText = "extra";
    // Behind version 3, which marks the bytecode as out of date. Adding the script must keep the
    // two numbers apart as given.
    sc.bytecodeVersion = 1; // stale
    sc.id = store.addScript(0, sc, clock, kDevice);
    reopen();
    ASSERT_EQ(store.loadScripts(0).size(), 1u);
    EXPECT_EQ(store.loadScripts(0)[0], sc);

    const std::vector<uint8_t> code = {0x57, 0x42, 0x43, 0x00, 2, 0, 0, 0};
    // Stores the code and brings bytecodeVersion up to the script's version, so the stale mark
    // from above is gone after the reopen.
    store.setScriptBytecode(static_cast<uint32_t>(sc.id), code, clock, "quirn authoring");
    reopen();
    const Script loaded = store.loadScripts(0).at(0);
    EXPECT_EQ(loaded.bytecode, code);
    EXPECT_EQ(loaded.bytecodeVersion, loaded.version);
    EXPECT_THROW(store.setScriptBytecode(999, code, clock, kDevice), StoreError);
}

TEST_F(StoreTest, BoardSessionsAreKeptVerbatimAndAddressedById) {
    openNew();
    store.addPage(clock, kDevice);
    // Holds characters outside ASCII, so a change of encoding on the way in or out would show.
    const std::string json = R"({"version":2,"commands":[{"type":"text","text":"é ∑"}]})";
    const int32_t a = store.saveBoardSession(0, json, clock, kDevice);
    // The store neither parses nor checks a session, so text that is no JSON is accepted too.
    const int32_t b = store.saveBoardSession(1, "not json at all", clock, kDevice);
    const int32_t c = store.saveBoardSession(0, "{}", clock, kDevice);
    store.updateBoardSession(static_cast<uint32_t>(c), R"({"version":2})", clock, kDevice);
    store.deleteBoardSession(static_cast<uint32_t>(b), clock, kDevice); // no page index needed
    // Once deleted, a session can no longer be updated; the call throws instead of bringing it
    // back.
    EXPECT_THROW(store.updateBoardSession(static_cast<uint32_t>(b), "{}", clock, kDevice), StoreError);
    reopen();
    // Session c keeps its id and its place after a, with the updated text.
    EXPECT_THAT(store.loadBoardSessions(0), ElementsAre(BoardSession{a, json}, BoardSession{c, R"({"version":2})"}));
    EXPECT_TRUE(store.loadBoardSessions(1).empty());
}

TEST_F(StoreTest, CloseLeavesNoWalAndCheckpointMakesTheFileComplete) {
    const NotebookMeta m = openNew();
    for (int i = 0; i < 20; ++i) store.saveStroke(0, makeStroke(50), clock, kDevice);
    // Shows that a WAL exists while the document is open, so its absence after the close means
    // something.
    EXPECT_TRUE(fs::exists(m.path + "-wal"));
    store.checkpoint();
    // The file's bytes alone, copied while the document is still open, are the whole notebook.
    const std::string copy = (folder.path() / "copy.quirn").string();
    fs::copy_file(m.path, copy);
    // Saved after the copy was taken, so the copy must end up with 20 strokes and the original
    // with 21.
    store.saveStroke(0, makeStroke(3), clock, kDevice);
    store.close();
    EXPECT_FALSE(fs::exists(m.path + "-wal"));
    EXPECT_FALSE(fs::exists(m.path + "-shm"));
    store.open(copy);
    EXPECT_EQ(store.loadStrokes(0).size(), 20u);
    // Opens the original while the copy is still open; the store then reads from the newly opened
    // file.
    store.open(m.path);
    EXPECT_EQ(store.loadStrokes(0).size(), 21u);
}

TEST_F(StoreTest, AFreshNotebookHasNoPendingDecisions) {
    openNew();
    EXPECT_TRUE(store.pendingDecisions().empty());
    // Answering for a page with no open question is an error and is not silently ignored.
    EXPECT_THAT([&] { store.resolveDecision("nope", true, clock, kDevice); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("No page waits for a decision")));
}

} // namespace
} // namespace quirn::core::store::test
