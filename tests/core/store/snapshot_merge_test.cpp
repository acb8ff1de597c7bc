// The snapshot merge of two copies of one notebook changed on two devices.
#include "store_fixture.h"

#include "store/document_file.h"
#include "store/snapshot_merge.h"

#include <gmock/gmock.h>

namespace quirn::core::store::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Two copies of one notebook: a base with two pages of three strokes each, then `local` and
// `remote` edited apart. Strokes are told apart by their red channel.
struct MergeTest : LibraryFixture {
    std::string localPath, remotePath, mergedPath;
    NotebookStore remote;

    void SetUp() override {
        LibraryFixture::SetUp();
        const NotebookMeta m = openNew("Shared");
        store.addPage(100, "base");
        for (uint32_t p = 0; p < 2; ++p)
            for (int i = 0; i < 3; ++i)
                store.saveStroke(p, makeStroke(3, static_cast<uint8_t>(10 * p + i)), 100, "base");
        store.close();
        localPath = m.path;
        remotePath = (folder.path() / "remote.quirn").string();
        mergedPath = (folder.path() / "merged.quirn").string();
        fs::copy_file(localPath, remotePath);
        store.open(localPath);
        remote.open(remotePath);
    }

    int32_t idOf(NotebookStore& s, uint32_t page, uint8_t red) {
        for (const Stroke& st : s.loadStrokes(page))
            if (st.colorR == red) return st.id;
        ADD_FAILURE() << "no stroke " << int(red) << " on page " << page;
        return 0;
    }

    MergedDocument merge() {
        store.close();
        remote.close();
        MergedDocument out = mergeSnapshots(fileBytes(localPath), fileBytes(remotePath), 5000, "merger");
        writeFile(mergedPath, out.document);
        store.open(mergedPath);
        return out;
    }

    std::vector<int> reds(uint32_t page) {
        std::vector<int> out;
        for (const Stroke& s : store.loadStrokes(page)) out.push_back(s.colorR);
        return out;
    }
};

TEST_F(MergeTest, TheUnionOfPagesAndStrokesWithErasuresApplied) {
    store.saveStroke(0, makeStroke(4, 50), 200, "A");                          // local adds ink
    remote.deleteStroke(static_cast<uint32_t>(idOf(remote, 1, 11)), 200, "B"); // remote erases
    remote.addPage(200, "B");                                                  // and adds a page
    remote.saveStroke(2, makeStroke(5, 60), 210, "B");
    remote.saveStroke(0, makeStroke(5, 61), 220, "B");
    remote.saveTextSlot(2, "[]", 230);

    const MergedDocument merged = merge();
    EXPECT_EQ(merged.report.pagesAdded, 1u);
    EXPECT_EQ(merged.report.strokesAdded, 2u);
    EXPECT_EQ(merged.report.erasures, 1u);
    EXPECT_TRUE(merged.report.contestedPageIds.empty());
    ASSERT_EQ(store.pageCount(), 3u);
    EXPECT_THAT(reds(0), ElementsAre(0, 1, 2, 50, 61));
    EXPECT_THAT(reds(1), ElementsAre(10, 12));
    EXPECT_THAT(reds(2), ElementsAre(60));
    EXPECT_EQ(store.loadTextSlot(2), std::optional<std::string>("[]"));
    EXPECT_TRUE(store.pendingDecisions().empty());
    // The merged file is a notebook of its own, with the local notebook's identity.
    EXPECT_EQ(document::readMeta(store.db()).name, "Shared");
}

TEST_F(MergeTest, APageDeletedHereAndWrittenOnThereWaitsForADecision) {
    const std::string pageId = store.pageTextId(1);
    store.deletePage(1, 300, "A");
    remote.saveStroke(1, makeStroke(3, 70), 400, "B"); // written on after the deletion

    const MergedDocument merged = merge();
    EXPECT_THAT(merged.report.contestedPageIds, ElementsAre(pageId));
    ASSERT_EQ(store.pageCount(), 2u); // present until decided
    EXPECT_THAT(reds(1), ElementsAre(10, 11, 12, 70));
    const auto decisions = store.pendingDecisions();
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].pageId, pageId);
    EXPECT_EQ(decisions[0].kind, DecisionKind::PageDeleted);
    EXPECT_EQ(decisions[0].firstDevice, "A");
    EXPECT_EQ(decisions[0].secondDevice, "B");

    store.resolveDecision(pageId, false, 6000, kDevice); // false deletes the page
    reopen();
    EXPECT_EQ(store.pageCount(), 1u);
    EXPECT_TRUE(store.pendingDecisions().empty());
}

TEST_F(MergeTest, APageDeletedWithoutLaterWritingGoes) {
    store.saveStroke(0, makeStroke(3, 80), 150, "A"); // page 1 untouched here since the base
    remote.deletePage(1, 300, "B");
    const MergedDocument merged = merge();
    EXPECT_TRUE(merged.report.contestedPageIds.empty());
    EXPECT_EQ(store.pageCount(), 1u);
    EXPECT_THAT(reds(0), ElementsAre(0, 1, 2, 80));
}

TEST_F(MergeTest, DifferentErasuresOnOnePageKeepBothInksUntilDecided) {
    const std::string pageId = store.pageTextId(0);
    store.deleteStroke(static_cast<uint32_t>(idOf(store, 0, 0)), 300, "A");
    remote.deleteStroke(static_cast<uint32_t>(idOf(remote, 0, 2)), 300, "B");

    const MergedDocument merged = merge();
    EXPECT_THAT(merged.report.contestedPageIds, ElementsAre(pageId));
    EXPECT_THAT(reds(0), ElementsAre(0, 1, 2));
    ASSERT_EQ(store.pendingDecisions().size(), 1u);
    EXPECT_EQ(store.pendingDecisions()[0].kind, DecisionKind::ErasuresDisagree);

    store.resolveDecision(pageId, true, 6000, kDevice); // true keeps the first (local) device's version
    reopen();
    EXPECT_THAT(reds(0), ElementsAre(1, 2));
    EXPECT_TRUE(store.pendingDecisions().empty());
}

// Copies of one notebook passed between two devices as bytes: merged, looked at and answered in a
// store of their own.
struct Copies : MergeTest {
    using Bytes = std::vector<uint8_t>;
    int files = 0;

    Bytes bytesOf(NotebookStore& s) {
        const std::string p = s.path();
        s.close();
        return fileBytes(p);
    }
    // Opens `bytes` in `store` (closing what it held).
    void look(const Bytes& bytes) {
        store.close();
        const std::string p = (folder.path() / ("copy-" + std::to_string(++files) + ".quirn")).string();
        writeFile(p, bytes);
        store.open(p);
    }
    Bytes merged(const Bytes& mine, const Bytes& theirs, std::vector<std::string>* contested = nullptr) {
        MergedDocument out = mergeSnapshots(mine, theirs, 5000, "merger");
        if (contested) *contested = out.report.contestedPageIds;
        return out.document;
    }
    Bytes answered(const Bytes& copy, const std::string& pageId, bool keep) {
        look(copy);
        store.resolveDecision(pageId, keep, 7000, kDevice);
        return bytesOf(store);
    }
    std::vector<DecisionKind> asked(const Bytes& copy) {
        look(copy);
        std::vector<DecisionKind> kinds;
        for (const auto& d : store.pendingDecisions()) kinds.push_back(d.kind);
        return kinds;
    }
    std::vector<int> redsOf(const Bytes& copy, uint32_t page) {
        look(copy);
        return reds(page);
    }
};

// A erased stroke 0 and B stroke 2 of page 0; B's merge asks which version to keep. Whichever device
// answers, and whether or not A had already taken in B's question, both end with the chosen
// version and nothing left to ask.
TEST_F(Copies, ErasuresAnsweredOnOneDeviceAreNotAskedAgainOnTheOther) {
    const std::string page = store.pageTextId(0);
    store.deleteStroke(static_cast<uint32_t>(idOf(store, 0, 0)), 300, "A");
    remote.deleteStroke(static_cast<uint32_t>(idOf(remote, 0, 2)), 310, "B");
    const Bytes a = bytesOf(store), b = bytesOf(remote);

    std::vector<std::string> contested;
    const Bytes bAsks = merged(b, a, &contested); // first B (kept: 2 erased), second A (kept: 0 erased)
    ASSERT_THAT(contested, ElementsAre(page));
    EXPECT_THAT(redsOf(bAsks, 0), ElementsAre(0, 1, 2));
    const Bytes aAsks = merged(a, bAsks); // A takes in the question; its own erasure still stands
    EXPECT_THAT(asked(aAsks), ElementsAre(DecisionKind::ErasuresDisagree));

    struct Case {
        const char* what;
        bool keepFirst;       // keep B's version (2 erased) rather than A's (0 erased)
        bool answeredOnA;     // answered on A's copy of the question rather than on B's
        bool aSawTheQuestion; // A had merged B's copy with the question before the answer came
        std::vector<int> page0;
    };
    const Case cases[] = {
        {"B keeps its own; A had not seen the question", true, false, false, {0, 1}},
        {"B keeps its own; A had", true, false, true, {0, 1}},
        {"B keeps A's; A had not seen the question", false, false, false, {1, 2}},
        {"B keeps A's; A had", false, false, true, {1, 2}},
        {"A keeps B's version", true, true, true, {0, 1}},
        {"A keeps its own", false, true, true, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes aNow = c.aSawTheQuestion ? aAsks : a;
        const Bytes answer = answered(c.answeredOnA ? aAsks : bAsks, page, c.keepFirst);
        EXPECT_THAT(redsOf(answer, 0), ElementsAreArray(c.page0));
        // The answer meets the other device's copy, in both directions.
        const Bytes other = c.answeredOnA ? bAsks : aNow;
        for (const auto& [mine, theirs] : {std::pair(&other, &answer), std::pair(&answer, &other)}) {
            const Bytes result = merged(*mine, *theirs, &contested);
            EXPECT_TRUE(contested.empty());
            EXPECT_THAT(redsOf(result, 0), ElementsAreArray(c.page0));
            EXPECT_TRUE(asked(result).empty());
        }
    }
}

// A deleted page 1 and B wrote on it afterwards: the answer to "keep this page?" given on B holds
// on A too, whether A had not merged B's question yet or holds it.
TEST_F(Copies, APageKeptOrDeletedOnOneDeviceIsNotAskedAgainOnTheOther) {
    const std::string page = store.pageTextId(1);
    store.deletePage(1, 300, "A");
    remote.saveStroke(1, makeStroke(3, 70), 400, "B");
    const Bytes a = bytesOf(store), b = bytesOf(remote);
    const Bytes bAsks = merged(b, a);
    ASSERT_THAT(asked(bAsks), ElementsAre(DecisionKind::PageDeleted));
    const Bytes aAsks = merged(a, bAsks);
    ASSERT_THAT(asked(aAsks), ElementsAre(DecisionKind::PageDeleted));

    std::vector<std::string> contested;
    const Bytes kept = answered(bAsks, page, true);
    for (const Bytes* aNow : {&a, &aAsks})
        for (const auto& [mine, theirs] : {std::pair(aNow, &kept), std::pair(&kept, aNow)}) {
            const Bytes result = merged(*mine, *theirs, &contested);
            EXPECT_TRUE(contested.empty());
            EXPECT_TRUE(asked(result).empty());
            ASSERT_EQ(store.pageCount(), 2u);
            EXPECT_THAT(reds(1), ElementsAre(10, 11, 12, 70));
        }

    const Bytes gone = answered(bAsks, page, false);
    for (const auto& [mine, theirs] : {std::pair(&aAsks, &gone), std::pair(&gone, &aAsks)}) {
        const Bytes result = merged(*mine, *theirs, &contested);
        EXPECT_TRUE(contested.empty());
        EXPECT_TRUE(asked(result).empty());
        EXPECT_EQ(store.pageCount(), 1u);
    }
}

TEST_F(MergeTest, BadSnapshotsFailWithAClearText) {
    store.close();
    remote.close();
    const auto good = fileBytes(localPath);
    const std::vector<uint8_t> garbage(8192, 0x42);
    EXPECT_THAT([&] { mergeSnapshots(good, garbage, 1, kDevice); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("This file is not a quirn notebook: the remote copy")));
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    EXPECT_THAT([&] { mergeSnapshots(cut, good, 1, kDevice); },
                ::testing::ThrowsMessage<StoreError>(HasSubstr("the local copy")));
}

} // namespace
} // namespace quirn::core::store::test
