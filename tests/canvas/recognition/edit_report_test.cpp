// What recognition hears of undo and redo: the strokes they put back are saved again, and their new
// store ids are reported as the saves return, so the restored ink is read again.
#include "ink/ink_edit_engine.h"

#include "canvas/fake_ink_store.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <set>

namespace quirn {
namespace {

struct Reports final : InkEventSink {
    std::vector<std::vector<int>> notes;
    void storedInkChanged(int, const std::vector<int>& ids) override { notes.push_back(ids); }
    std::set<int> since(std::size_t from) const {
        std::set<int> out;
        for (std::size_t i = from; i < notes.size(); ++i) out.insert(notes[i].begin(), notes[i].end());
        return out;
    }
};

StrokePtr lineAt(double y) {
    return CommittedStroke::make({SP{100, y, 1.2}, SP{160, y + 4, 1.2}}, kDefaultInkColor, BrushTool::pen, 1.0);
}

TEST(EditReports, UndoAndRedoReportTheNewIdsOfRestoredStrokes) {
    test::FakeClock clock;
    test::FakeInkStore store;
    store.answerAtOnce = true;
    Reports reports;
    InkEditEngine engine(store, reports, clock);
    store.engine = &engine;
    engine.addCommittedStroke(0, lineAt(100));
    engine.addCommittedStroke(0, lineAt(200));
    const std::vector<int> first = store.idsOn(0);
    ASSERT_EQ(first.size(), 2u);

    // Removing the first stroke reports its id.
    const std::size_t beforeRemove = reports.notes.size();
    const int lower[] = {0};
    engine.removeStrokesAt(0, lower);
    EXPECT_TRUE(reports.since(beforeRemove).count(first[0]));

    // Undo puts it back: every id the page now holds that is new was reported.
    const std::size_t beforeUndo = reports.notes.size();
    ASSERT_TRUE(engine.undo());
    const std::vector<int> afterUndo = store.idsOn(0);
    ASSERT_EQ(afterUndo.size(), 2u);
    const std::set<int> heard = reports.since(beforeUndo);
    int fresh = 0;
    for (int id : afterUndo) {
        if (std::find(first.begin(), first.end(), id) == first.end()) {
            ++fresh;
            EXPECT_TRUE(heard.count(id)) << id;
        }
    }
    EXPECT_GT(fresh, 0); // the restored stroke is a new stroke for the store

    // Redo removes it again and reports the id it had been given.
    const std::size_t beforeRedo = reports.notes.size();
    ASSERT_TRUE(engine.redo());
    const std::vector<int> afterRedo = store.idsOn(0);
    std::set<int> gone;
    for (int id : afterUndo)
        if (std::find(afterRedo.begin(), afterRedo.end(), id) == afterRedo.end()) gone.insert(id);
    ASSERT_FALSE(gone.empty());
    for (int id : gone) EXPECT_TRUE(reports.since(beforeRedo).count(id)) << id;
}

} // namespace
} // namespace quirn
