// Renumbering per-page caches after page deletes and moves; what opening a page flag does.
#include "canvas/flag_targets.h"
#include "ink/page_remap.h"

#include <gtest/gtest.h>

#include <string>

namespace quirn {
namespace {

// An entry at the deleted index is dropped, higher keys go down by one and lower keys stay. Page 3
// has no entry here, so the gap moves too: key 4 becomes 3 and key 2 stays absent.
TEST(PageRemap, DeleteMovesLaterPagesDown) {
    // Deleting page 2 of 5 (index 1).
    std::map<int, std::string> strokes{{0, "a"}, {1, "b"}, {2, "c"}, {4, "e"}};
    remapAfterDelete(strokes, 1);
    EXPECT_EQ(strokes, (std::map<int, std::string>{{0, "a"}, {1, "c"}, {3, "e"}}));
    // The same call has to work on Qt and standard containers, ordered or hashed.
    QHash<int, int> counts{{0, 10}, {1, 11}, {3, 13}};
    remapAfterDelete(counts, 1);
    EXPECT_EQ(counts, (QHash<int, int>{{0, 10}, {2, 13}}));
    // Deleting the page that holds the only entry leaves an empty map, with nothing shifted into
    // its place.
    QMap<int, QString> scripts{{4, "last"}};
    remapAfterDelete(scripts, 4);
    EXPECT_TRUE(scripts.isEmpty());
    std::unordered_map<int, int> rows{{2, 1}, {0, 0}};
    remapAfterDelete(rows, 0);
    EXPECT_EQ(rows, (std::unordered_map<int, int>{{1, 1}}));
}

TEST(PageRemap, MoveFollowsEveryPage) {
    struct Row {
        int from, to;
        std::vector<int> expected; // new index of pages 0..4
    };
    // Moving 1 to 3 puts page 1 at index 3 and closes the gap, so old pages 2 and 3 become 1 and
    // 2, while 0 and 4 stay put.
    for (const Row& r : std::vector<Row>{
             {1, 3, {0, 3, 1, 2, 4}}, {3, 1, {0, 2, 3, 1, 4}}, {2, 2, {0, 1, 2, 3, 4}}, {0, 4, {4, 0, 1, 2, 3}}}) {
        SCOPED_TRACE(testing::Message() << r.from << "->" << r.to);
        std::map<int, int> m;
        // Each value records its page's old index, so after the move the entry at expected[k] must
        // hold k.
        for (int k = 0; k < 5; ++k) m[k] = k;
        remapAfterMove(m, r.from, r.to);
        // Two pages landing on one key would shrink the map; stopping here also keeps at() below
        // from throwing on a missing key.
        ASSERT_EQ(m.size(), 5u);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(m.at(r.expected[k]), k);
    }
}

TEST(FlagTargets, LinksOpenOnlyWebAddresses) {
    struct Row {
        std::string target;
        QString url; // empty: nothing opens
    };
    // An address without a scheme gets https, and surrounding spaces are dropped. In
    // "localhost:8080/x" the colon introduces a port, not a scheme, so it still opens, unlike
    // "mailto:" or "httpfoo:".
    for (const Row& r : std::vector<Row>{
             {"ncert.nic.in/textbook", "https://ncert.nic.in/textbook"},
             {"http://example.org/a?b=1", "http://example.org/a?b=1"},
             {"HTTPS://Example.org", "https://example.org"},
             {"  example.org  ", "https://example.org"},
             {"", ""},
             {"file:///etc/passwd", ""},
             {"javascript:alert(1)", ""},
             {"httpfoo:evil", ""},
             {"http//broken", ""},
             {"mailto:a@b.c", ""},
             {"localhost:8080/x", "https://localhost:8080/x"},
         }) {
        SCOPED_TRACE(r.target);
        const FlagOpen open = flagOpenFor({FlagKind::link, "x", r.target}, 5);
        if (r.url.isEmpty()) {
            EXPECT_EQ(open.kind, FlagOpen::Kind::nothing);
        } else {
            ASSERT_EQ(open.kind, FlagOpen::Kind::openUrl);
            EXPECT_EQ(open.url.toString(), r.url);
        }
    }
    EXPECT_EQ(flagOpenFor({FlagKind::link, "x", std::nullopt}, 5).kind, FlagOpen::Kind::nothing);
}

TEST(FlagTargets, PagesChatAndBooks) {
    struct Row {
        std::optional<std::string> target;
        int page; // -1: nothing
    };
    // Targets count pages from 1 and results from 0, clamped to the 5 pages: "3" gives 2, "0"
    // gives 0 and "99" gives 4. Text that isn't a number opens nothing.
    for (const Row& r :
         std::vector<Row>{{"3", 2}, {"0", 0}, {"99", 4}, {"12", 4}, {"p12", -1}, {std::nullopt, -1}, {" 2 ", 1}}) {
        SCOPED_TRACE(r.target.value_or("<none>"));
        const FlagOpen open = flagOpenFor({FlagKind::page, "x", r.target}, 5);
        if (r.page < 0) {
            EXPECT_EQ(open.kind, FlagOpen::Kind::nothing);
        } else {
            ASSERT_EQ(open.kind, FlagOpen::Kind::goToPage);
            EXPECT_EQ(open.page, r.page);
        }
    }
    EXPECT_EQ(flagOpenFor({FlagKind::chat, "x", "ignored"}, 5).kind, FlagOpen::Kind::openChat);
    EXPECT_EQ(flagOpenFor({FlagKind::book, "x", std::nullopt}, 5).kind, FlagOpen::Kind::bookNotice);
    const std::vector<PageFlag> flags = {{FlagKind::chat, "c", std::nullopt}};
    EXPECT_EQ(flagOpenAt(flags, 0, 5).kind, FlagOpen::Kind::openChat);
    // The list holds one flag, so indexes 1 and -1 lie just outside it on either side and must
    // yield nothing.
    EXPECT_EQ(flagOpenAt(flags, 1, 5).kind, FlagOpen::Kind::nothing);
    EXPECT_EQ(flagOpenAt(flags, -1, 5).kind, FlagOpen::Kind::nothing);
}

} // namespace
} // namespace quirn
