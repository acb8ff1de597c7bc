// The snapshot merge of two copies of one notebook changed on two devices.
#include "store_fixture.h"

#include "store/document_file.h"
#include "store/snapshot_merge.h"

#include <gmock/gmock.h>

namespace quirn::core::store::test {
namespace {

using ::testing::ElementsAre;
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
