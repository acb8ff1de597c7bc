// Stroke records that cannot be ink (a point list cut short, points that are no numbers or lie
// far off the page, an impossible radius) are reported as damage when read, never handed out to be
// painted; and the store never writes such a record itself.
#include "store_fixture.h"

#include "store/document_file.h"
#include "store/sqlite_db.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace quirn::core::store::test {
namespace {

using ::testing::HasSubstr;

using DamagedInkTest = LibraryFixture;

std::vector<uint8_t> packed(std::initializer_list<float> values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::size_t at = 0;
    for (float v : values) {
        std::memcpy(out.data() + at, &v, 4);
        at += 4;
    }
    return out;
}

TEST_F(DamagedInkTest, ABrokenStrokeRecordFailsThePageLoadAsDamage) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* what;
        std::vector<uint8_t> points;
        double radius;
    };
    std::vector<uint8_t> cut = packed({10, 20, 0.5f, 30, 40, 0.5f});
    cut.resize(cut.size() - 1);
    const Row rows[] = {
        {"a point list cut short", cut, 2},
        {"a point that is not a number", packed({10, 20, 0.5f, kNaN, 40, 0.5f}), 2},
        {"an infinite point", packed({10, kInf, 0.5f}), 2},
        {"a point thousands of pages away", packed({1e30f, 20, 0.5f}), 2},
        {"a point far above the page", packed({10, -50000, 0.5f}), 2},
        {"an infinite radius", packed({10, 20, 0.5f}), std::numeric_limits<double>::infinity()},
        {"a negative radius", packed({10, 20, 0.5f}), -3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const NotebookMeta m = openNew();
        store.saveStroke(0, makeStroke(3), 1, kDevice);
        const int32_t bad = store.saveStroke(0, makeStroke(4), 2, kDevice);
        store.close();
        {
            Db db(m.path, Db::Mode::ReadWrite);
            Stmt(db, "UPDATE stroke SET points=?, base_radius=? WHERE id=?")
                .bindBlob(1, row.points)
                .bind(2, row.radius)
                .bind(3, static_cast<int64_t>(bad))
                .run();
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        ASSERT_EQ(store.open(m.path), 1u); // the file itself is sound
        EXPECT_THAT([&] { store.loadStrokes(0); },
                    ::testing::ThrowsMessage<StoreError>(HasSubstr("damaged and cannot be opened")));
        // The store stays usable: the reader's statement was reset, a second read fails the same way.
        EXPECT_THROW(store.loadStrokes(0), StoreError);
        store.close();
    }
}

TEST_F(DamagedInkTest, SoundInkAtThePageEdgesAndBeyondItLoads) {
    openNew();
    Stroke edges = makeStroke(0);
    edges.points = {{0, 0, 0.5f}, {768, 1024, 0.5f}, {-500, -700, 0.5f}, {1500, 2000, 0.5f}};
    const int32_t id = store.saveStroke(0, edges, 1, kDevice);
    reopen();
    const auto loaded = store.loadStrokes(0);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id, id);
    EXPECT_EQ(loaded[0].points, edges.points);
}

TEST_F(DamagedInkTest, TheStoreRefusesNonNumbersAndKeepsStrayPointsWithinReach) {
    openNew();
    Stroke notANumber = makeStroke(3);
    notANumber.points[1].x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(store.saveStroke(0, notANumber, 1, kDevice), StoreError);
    Stroke badRadius = makeStroke(3);
    badRadius.baseRadius = std::numeric_limits<float>::infinity();
    EXPECT_THROW(store.saveStroke(0, badRadius, 1, kDevice), StoreError);

    Stroke stray = makeStroke(2);
    stray.points[1] = {1e9f, -1e9f, 0.5f};
    store.saveStroke(0, stray, 1, kDevice);
    reopen();
    const auto loaded = store.loadStrokes(0);
    ASSERT_EQ(loaded.size(), 1u); // nothing of the refused strokes was stored
    EXPECT_EQ(loaded[0].points[0], stray.points[0]);
    EXPECT_EQ(loaded[0].points[1].x, document::kInkMaxX);
    EXPECT_EQ(loaded[0].points[1].y, document::kInkMinY);
}

} // namespace
} // namespace quirn::core::store::test
