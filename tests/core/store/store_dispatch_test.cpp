// The library and storage operations through libquirn_core's C entry points, as the bridge sends
// them: arguments in wire order, error texts as action 1, and store operations answered strictly
// in arrival order.
#include "core_client.h"
#include "store_fixture.h"

#include "wire/records.h"

#include <gmock/gmock.h>

namespace quirn::core::store::test {
namespace {

using quirn::test::CoreClient;
using quirn::test::CoreReply;
using quirn::test::request;
using wire::Reader;
using wire::Writer;
using Id = quirn::wire::OpId;

// Checks that the action is 0 and decodes the body as Tag. A reply with action 1 or 3 carries a
// message as its body, so that text is added to the failure. The check is an EXPECT because
// GoogleTest's ASSERT macros need a function returning void.
template <class Tag> wire::CoreT<Tag> okValue(const CoreReply& reply) {
    EXPECT_EQ(reply.action, 0) << (reply.action == 1 || reply.action == 3 ? reply.text() : "");
    Reader r = reply.reader();
    return r.read<Tag>();
}

// Sends one operation over the asynchronous route and hands back its reply. The empty default
// serves operations without arguments, such as libraryList and storageCheckpoint.
CoreReply call(Id id, const wire::Bytes8& bytes = {}) {
    return CoreClient::instance().callAsync(id, bytes);
}

// The fields carry no names on the wire, so their order is the contract: page, stroke, time stamp,
// device. Moving one of these writes would make the core read one field as another.
wire::Bytes8 saveStrokeRequest(uint32_t page, const RawStrokeDto& stroke, double now) {
    return request([&](Writer& w) {
        w.u32(page);
        w.write<RawStrokeDto>(stroke);
        w.f64(now);
        w.str(kDevice);
    });
}

// Point i is (i, 2i, 0.5), so n = 3 gives (0, 0), (1, 2), (2, 4), and n = 0 a stroke without
// points. These are values a float holds exactly, so a loaded stroke can be compared with ==. The
// red value tells strokes apart within a test; the id is left for the store to give.
RawStrokeDto dtoStroke(int n, uint8_t red) {
    RawStrokeDto s;
    s.colorR = red;
    s.baseRadius = 2.5f;
    s.toolIndex = 1;
    for (int i = 0; i < n; ++i) s.points.push_back({static_cast<float>(i), static_cast<float>(2 * i), 0.5f});
    return s;
}

struct StoreDispatchTest : ::testing::Test {
    ScopedFolder folder;
    // The client is one instance shared by the tests, so a notebook left open would still be open
    // in the next one. TearDown runs before the fixture's members are destroyed, which puts the
    // close ahead of the folder's removal. The reply is ignored, as a test may have closed the
    // notebook itself.
    void TearDown() override { CoreClient::instance().callSync(Id::storageClose, {}); }

    // Takes the path a notebook goes through: open the library on an empty folder, create, then
    // open the file by the path that create answered. The returned record is the one from
    // creation, so later changes such as a rename do not show in it.
    NotebookMetaDto openFreshNotebook() {
        EXPECT_TRUE(okValue<wire::List<NotebookMetaDto>>(
                        call(Id::libraryOpen, request([&](Writer& w) { w.str(folder.str()); })))
                        .empty());
        const auto meta = okValue<NotebookMetaDto>(call(Id::libraryCreate, request([](Writer& w) {
                                                            w.str("Scratchpad");
                                                            w.u32(0xFF6C8EF5u);
                                                            w.str("");
                                                        })));
        // This test has sent no storageOpen yet; a close at this point still has to answer 0.
        EXPECT_EQ(CoreClient::instance().callSync(Id::storageClose, {}).action, 0);
        // Opening answers the page count. A new notebook has one page, which is why the tests can
        // save to page 0 at once.
        EXPECT_EQ(okValue<wire::U32>(call(Id::storageOpen, request([&](Writer& w) { w.str(meta.path); }))), 1u);
        return meta;
    }
};

TEST_F(StoreDispatchTest, ALibraryRoundTripThroughTheFrame) {
    const NotebookMetaDto meta = openFreshNotebook();
    EXPECT_EQ(meta.name, "Scratchpad");
    EXPECT_EQ(meta.color, 0xFF6C8EF5u);
    EXPECT_EQ(okValue<wire::Unit>(call(Id::libraryMarkOpened, request([&](Writer& w) { w.str(meta.id); }))),
              wire::CoreT<wire::Unit>{});
    okValue<wire::Unit>(call(Id::libraryRename, request([&](Writer& w) {
                                 w.str(meta.id);
                                 w.str("Maths");
                             })));
    // Duplicating after markOpened puts the order of the list to the test: the newer copy must
    // still come after the notebook that was opened.
    const auto copy = okValue<NotebookMetaDto>(call(Id::libraryDuplicate, request([&](Writer& w) { w.str(meta.id); })));
    const auto list = okValue<wire::List<NotebookMetaDto>>(call(Id::libraryList));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, meta.id); // opened most recently
    EXPECT_EQ(list[0].name, "Maths");
    EXPECT_GT(list[0].lastOpened, 0.0);
    EXPECT_EQ(list[1].id, copy.id);

    const CoreReply missing = call(Id::libraryDelete, request([](Writer& w) { w.str("no-such-id"); }));
    EXPECT_EQ(missing.action, 1);
    EXPECT_THAT(missing.text(), ::testing::HasSubstr("No notebook with id"));
}

TEST_F(StoreDispatchTest, StrokesPagesAndErrorsTravelInWireOrder) {
    openFreshNotebook();
    const int32_t first = okValue<wire::I32>(call(Id::storageSaveStroke, saveStrokeRequest(0, dtoStroke(3, 7), 1000)));
    // A stroke without points is stored like any other: it gets an id and comes back empty below.
    const int32_t second = okValue<wire::I32>(call(Id::storageSaveStroke, saveStrokeRequest(0, dtoStroke(0, 8), 1001)));
    // The answer is the page count after the addition, so the new page has index 1.
    EXPECT_EQ(okValue<wire::U32>(call(Id::storageAddPage, request([](Writer& w) {
                                          w.f64(1002);
                                          w.str(kDevice);
                                      }))),
              2u);
    const auto strokes =
        okValue<wire::List<RawStrokeDto>>(call(Id::storageLoadStrokes, request([](Writer& w) { w.u32(0); })));
    ASSERT_EQ(strokes.size(), 2u);
    RawStrokeDto expected = dtoStroke(3, 7);
    // The id is the one field the store fills in; everything else must come back as it was sent.
    expected.id = first;
    EXPECT_EQ(strokes[0], expected);
    EXPECT_EQ(strokes[1].id, second);
    EXPECT_TRUE(strokes[1].points.empty());

    // Page 1 exists but has no script. That is answered as an empty optional with action 0, unlike
    // a page that does not exist, which is an error.
    EXPECT_EQ(okValue<wire::Opt<wire::Str>>(call(Id::storageLoadFilumScript, request([](Writer& w) { w.u32(1); }))),
              std::nullopt);
    EXPECT_TRUE(
        okValue<wire::Opt<PageRecognitionsDto>>(call(Id::storageLoadRecognitions, request([](Writer& w) { w.u32(0); })))
            .has_value() == false);
    EXPECT_TRUE(okValue<wire::List<PendingDecisionDto>>(call(Id::storagePendingPageDecisions)).empty());

    // Valid indices are 0 and 1 here, and the message counts the page added above.
    const CoreReply outOfRange = call(Id::storageLoadStrokes, request([](Writer& w) { w.u32(5); }));
    EXPECT_EQ(outOfRange.action, 1);
    EXPECT_EQ(outOfRange.text(), "Page 5 does not exist; the notebook has 2 pages");
    // Just the page number is sent, so the reader runs out of bytes where the stroke should begin.
    const CoreReply shortRequest = call(Id::storageSaveStroke, request([](Writer& w) { w.u32(0); }));
    EXPECT_EQ(shortRequest.action, 3); // a malformed request is the frame's panic, not a store error
}

TEST_F(StoreDispatchTest, AnInsertBeforeAStrokeAnswersTheNewIdAndTheMovedOnes) {
    openFreshNotebook();
    const int32_t a = okValue<wire::I32>(call(Id::storageSaveStroke, saveStrokeRequest(0, dtoStroke(2, 1), 1000)));
    const int32_t b = okValue<wire::I32>(call(Id::storageSaveStroke, saveStrokeRequest(0, dtoStroke(2, 3), 1001)));
    // The stroke id after the new stroke names the one to insert before. The answer is a flat
    // list: the new stroke's id, then an old and a new id for the stroke that moved. With b alone
    // behind the insertion point that makes 1 + 2 = 3 entries.
    const auto ids = okValue<wire::List<wire::U32>>(call(Id::storageInsertStroke, request([&](Writer& w) {
                                                             w.u32(0);
                                                             w.write<RawStrokeDto>(dtoStroke(4, 2));
                                                             w.u32(static_cast<uint32_t>(b));
                                                             w.f64(1002);
                                                             w.str(kDevice);
                                                         })));
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1], static_cast<uint32_t>(b));
    const auto strokes =
        okValue<wire::List<RawStrokeDto>>(call(Id::storageLoadStrokes, request([](Writer& w) { w.u32(0); })));
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes[0].id, a);
    EXPECT_EQ(strokes[1].id, static_cast<int32_t>(ids[0]));
    // The red values are 1 and 3 for the saved strokes and 2 for the inserted one, so this shows
    // that the new stroke's content, and not just its id, landed in the middle.
    EXPECT_EQ(strokes[1].colorR, 2);
    EXPECT_EQ(strokes[2].id, static_cast<int32_t>(ids[2]));
    const CoreReply gone = call(Id::storageInsertStroke, request([&](Writer& w) {
                                    w.u32(0);
                                    w.write<RawStrokeDto>(dtoStroke(1, 9));
                                    w.u32(static_cast<uint32_t>(b)); // moved away: no longer an id
                                    w.f64(1003);
                                    w.str(kDevice);
                                }));
    EXPECT_EQ(gone.action, 1);
    EXPECT_THAT(gone.text(), ::testing::HasSubstr("No stroke with id"));
}

TEST_F(StoreDispatchTest, StoreOperationsRunInArrivalOrder) {
    openFreshNotebook();
    auto& client = CoreClient::instance();
    // Ports are kept in sending order, which the loop over the replies below relies on.
    std::vector<int64_t> ports;
    for (int i = 0; i < 40; ++i) {
        // Page stamps that nobody awaits, between the saves.
        client.sendAsync(Id::storageTouchPage, request([](Writer& w) {
                             w.u32(0);
                             w.f64(5);
                             w.str(kDevice);
                         }));
        ports.push_back(
            client.sendAsync(Id::storageSaveStroke, saveStrokeRequest(0, dtoStroke(2, static_cast<uint8_t>(i)), 10)));
    }
    // The synchronous close waits for everything queued before it: every save has answered already.
    EXPECT_EQ(client.callSync(Id::storageClose, {}).action, 0);
    // Starting from 0 also requires the first id to be positive.
    int32_t last = 0;
    for (int64_t port : ports) {
        // With a timeout of zero the reply must already be there; a longer wait would hide a save
        // that finished after the close.
        auto message = client.waitMessage(port, std::chrono::milliseconds(0));
        ASSERT_TRUE(message) << "a save queued before the close had not answered";
        ASSERT_EQ((*message)[0], 0);
        // Byte 0 is the action and the body starts at byte 1. The reader works on the message's
        // own bytes, so the message has to outlive it.
        Reader r(message->data() + 1, message->size() - 1);
        const int32_t id = r.i32();
        EXPECT_GT(id, last); // ids in the order the saves were sent
        last = id;
    }
}

TEST_F(StoreDispatchTest, MergeAndPageDecisionsTravelAsTheirRecords) {
    const NotebookMetaDto meta = openFreshNotebook();
    okValue<wire::I32>(call(Id::storageSaveStroke, saveStrokeRequest(0, dtoStroke(4, 1), 1000)));
    okValue<wire::Unit>(call(Id::storageCheckpoint));
    const auto bytes = fileBytes(meta.path); // complete after the checkpoint, with the document still open

    // The same snapshot goes in as both copies. A document merged with itself has nothing to add,
    // erase or contest, hence the zero counts, yet a whole document is still answered.
    const auto merged = okValue<MergedDocumentDto>(call(Id::storageMergeSnapshots, request([&](Writer& w) {
                                                            w.bytes(bytes);
                                                            w.bytes(bytes);
                                                            w.f64(2000);
                                                            w.str(kDevice);
                                                        })));
    EXPECT_EQ(merged.report.pagesAdded, 0u);
    EXPECT_EQ(merged.report.strokesAdded, 0u);
    EXPECT_EQ(merged.report.erasures, 0u);
    EXPECT_TRUE(merged.report.contestedPageIds.empty());
    EXPECT_GT(merged.document.size(), 0u);
    EXPECT_EQ(fileBytes(meta.path), bytes); // the merge works on bytes and leaves the open document alone

    const CoreReply bad = call(Id::storageMergeSnapshots, request([&](Writer& w) {
                                   w.bytes(bytes);
                                   // The first snapshot is good and the second is 4096 equal
                                   // bytes, so the error has to name the second one as the remote
                                   // copy.
                                   w.bytes(wire::Bytes8(4096, 0x42));
                                   w.f64(2000);
                                   w.str(kDevice);
                               }));
    EXPECT_EQ(bad.action, 1);
    EXPECT_THAT(bad.text(), ::testing::HasSubstr("the remote copy"));

    const CoreReply unknown = call(Id::storageResolvePageDecision, request([](Writer& w) {
                                       w.str("no-such-page");
                                       w.boolean(true);
                                       w.f64(3000);
                                       w.str(kDevice);
                                   }));
    EXPECT_EQ(unknown.action, 1);
    EXPECT_THAT(unknown.text(), ::testing::HasSubstr("No page waits for a decision"));
}

} // namespace
} // namespace quirn::core::store::test

namespace quirn::core::store::test {
namespace {

// A buffer whose capacity is negative cannot hold what its length claims: both dispatchers refuse
// it with a panic reply instead of reading `len` bytes from it.
TEST(CoreEntryPoints, ANegativeCapacityIsRefusedNotRead) {
    CoreClient& client = CoreClient::instance();
    (void)client; // installs the post hook
    uint8_t* syncBuffer = quirn_core_buffer_new(4);
    // storageClose takes no arguments, so the refusal cannot come from a missing field. The buffer
    // was made for 4 bytes while the length claims 4096.
    const QuirnReply reply = quirn_core_dispatch_sync(static_cast<int32_t>(Id::storageClose), syncBuffer, -1, 4096);
    ASSERT_GT(reply.len, 0);
    // The body is copied out before the release below, after which the reply's memory must not be
    // touched.
    const CoreReply sync{reply.ptr[0], wire::Bytes8(reply.ptr + 1, reply.ptr + reply.len)};
    quirn_core_release_reply(reply.ptr, reply.len);
    EXPECT_EQ(sync.action, 3);
    EXPECT_THAT(sync.text(), ::testing::HasSubstr("negative"));

    // The entry point is called directly, not through sendAsync, so the test picks the port itself
    // and waits on the same number.
    const int64_t port = 424242;
    quirn_core_dispatch_async(static_cast<int32_t>(Id::libraryList), port, quirn_core_buffer_new(4), -8, 4096);
    const auto message = client.waitMessage(port, std::chrono::seconds(10));
    ASSERT_TRUE(message);
    ASSERT_FALSE(message->empty());
    EXPECT_EQ((*message)[0], 3);
}

} // namespace
} // namespace quirn::core::store::test
