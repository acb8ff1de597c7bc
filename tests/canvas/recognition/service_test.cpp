// The background service on a FakeClock, with recognisers and a row store of our own: debounce,
// passes and caps, failures, page moves, and what is stored.
#include "canvas/recognition/recognition_service.h"

#include "ink_fixtures.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <stdexcept>

namespace quirn::recognition {
namespace {

using test::boxStroke;

// Drives the recognition service through whole drains on a clock the tests move by hand. An edit
// marks a page dirty; once the clock passes the delay, the service fetches the page's strokes,
// reads them with a scripted recogniser and saves rows to an in-memory store that can be told to
// fail. The fakes wait for nothing unless a gate is closed, so a drain finishes inside the clock
// call that started it. With a closed gate, readings stay suspended and a test can edit, renumber
// or reset in the meantime, then open the gate and look at what was stored.
class FakeRowStore final : public RecognitionRowStore {
public:
    std::map<int, native::PageRecognitionsDto> pages;
    std::vector<int> savedPages;
    int clears = 0;
    int failSaves = 0; // the next n saves throw

    QCoro::Task<std::optional<native::PageRecognitionsDto>> load(int page) override {
        auto it = pages.find(page);
        if (it == pages.end()) co_return std::nullopt;
        // Hands out a copy, so later saves and clears cannot change what the caller holds.
        native::PageRecognitionsDto copy = it->second;
        co_return copy;
    }
    QCoro::Task<void> save(int page, QString version, QList<native::RecognitionDto> rows, double) override {
        // Throws before anything is recorded, so a failed save leaves no trace in savedPages or
        // pages. The exception reaches the caller when it awaits the task.
        if (failSaves > 0) {
            --failSaves;
            throw std::runtime_error("disk full");
        }
        // One entry per successful save, repeats included, which lets a test count the passes that
        // wrote something.
        savedPages.push_back(page);
        pages[page] = native::PageRecognitionsDto{version, rows};
        co_return;
    }
    QCoro::Task<void> clear(int page) override {
        // Counted even when the page has no rows, so a test can tell that a clear was requested.
        ++clears;
        pages.erase(page);
        co_return;
    }
    QStringList texts(int page) const {
        QStringList out;
        auto it = pages.find(page);
        if (it != pages.end())
            for (const auto& r : it->second.items) out << r.text;
        return out;
    }
};

// Holds readings until released, for edits that arrive while a read is in flight.
struct Gate {
    bool closed = false;
    std::vector<std::coroutine_handle<>> waiting;
    // The awaiter points at the gate: awaiters may be copied.
    struct Wait {
        Gate* gate;
        // With the gate open, the reading goes on without suspending.
        bool await_ready() const { return !gate->closed; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
        void await_resume() const {}
    };
    // The flag is lowered first, so readings started by a resumed one pass straight through. The
    // list is emptied before the loop because resumed code may reach this gate again, and adding
    // to a vector while walking it would invalidate the iteration.
    void open() {
        closed = false;
        for (auto h : std::exchange(waiting, {})) h.resume();
    }
};

// Reads a segment as "s" followed by its stroke ids; a segment whose first id is in `failing`
// throws; versions cycle through `versions`.
class FakeRecogniser final : public Recogniser {
public:
    SegmentKind kind = SegmentKind::text;
    std::set<int> failing;
    // Must not be empty: the call number is taken modulo its size.
    std::vector<QString> versions{QStringLiteral("fake-v1")};
    // Reported with every result together with points; the two give the speed in time per point
    // that can move the tier.
    std::chrono::microseconds elapsed{0};
    int points = 0;
    Gate* gate = nullptr;
    int calls = 0;

    QCoro::Task<std::optional<SegmentResult>> recognise(InkSegment segment, StrokeList) override {
        // Numbered on entry, before any wait, so versions follow the order of the calls and not
        // the order in which readings finish. Calls that throw later are counted too.
        const int n = calls++;
        if (gate) {
            Gate::Wait waiting{gate};
            co_await waiting;
        }
        // Checked after the gate, so a failing segment can also be held in flight first.
        if (!segment.strokeIds.empty() && failing.count(segment.strokeIds.front())) throw std::runtime_error("boom");
        SegmentResult r;
        r.kind = kind;
        r.box = segment.box;
        r.text = QStringLiteral("s");
        for (int id : segment.strokeIds) r.text += QString::number(id);
        r.strokeIds = segment.strokeIds;
        r.modelVersion = versions[std::size_t(n) % versions.size()];
        r.elapsed = elapsed;
        r.pointCount = points;
        co_return r;
    }
};

// Offers no probabilities, so the kinds in these tests come from the heuristic alone.
class NoRouter final : public SegmentRouter {
public:
    bool unavailable() const override { return true; }
    QCoro::Task<std::optional<std::vector<double>>> probabilities(const InkSegment&,
                                                                  std::span<const StrokePtr>) override {
        co_return std::nullopt;
    }
};

// Memory is ample in all three. The false flag alone brings the tier to low, and four processors
// instead of eight bring it to mid.
DeviceSignals signalsFor(DeviceTier tier) {
    if (tier == DeviceTier::low) return {8, 16.0, false};
    if (tier == DeviceTier::mid) return {4, 16.0, true};
    return {8, 16.0, true};
}

// Owns everything the service uses. The service is declared last and so destroyed first, while the
// clock, store and pages it refers to still exist. The callbacks capture this, so the object must
// stay where it was built.
struct Service {
    test::FakeClock clock;
    FakeRowStore store;
    std::map<int, StrokeList> pages;
    std::shared_ptr<FakeRecogniser> text = std::make_shared<FakeRecogniser>();
    std::vector<int> recognised;
    std::unique_ptr<RecognitionService> service;

    explicit Service(DeviceTier tier = DeviceTier::high) {
        RecognitionService::Options o;
        o.clock = &clock;
        o.router = std::make_unique<NoRouter>();
        o.deviceSignals = signalsFor(tier);
        service = std::make_unique<RecognitionService>(
            StorageRecognitionHost(
                [this](int p) -> StrokeList {
                    auto it = pages.find(p);
                    // A null list stands for a page that is not in memory, unlike a page that is
                    // present but has no strokes.
                    return it == pages.end() ? nullptr : it->second;
                },
                [] { return 1.0; }, &store),
            [this](int p) { recognised.push_back(p); }, RecognitionService::Recognisers{{SegmentKind::text, text}},
            std::move(o));
    }
    // An empty id list requests the whole page.
    void edit(int page, std::vector<int> ids) { service->noteEdit(page, ids); }
};

// `n` one-stroke segments on separate lines, ids first..first+n-1.
std::vector<StrokePtr> lines(int n, int first = 1) {
    std::vector<StrokePtr> s;
    // Lines are 40 apart and 14 high, which leaves a gap of 26 so that each stroke becomes a
    // segment of its own.
    for (int i = 0; i < n; ++i) s.push_back(boxStroke(100, 30 + 40.0 * i, 30, 14, first + i));
    return s;
}

// Edits come 100 ms apart, and each one restarts the 500 ms wait. The strokes are 10 wide at steps
// of 12, close enough to form one segment, hence a single call for ten strokes.
TEST(RecognitionService, TenQuickStrokesGiveOneDrainHalfASecondAfterTheLast) {
    Service f;
    std::vector<StrokePtr> word;
    for (int i = 0; i < 10; ++i) {
        word.push_back(boxStroke(100 + 12.0 * i, 100, 10, 16, i + 1));
        f.pages[0] = test::page(word);
        f.edit(0, {i + 1});
        f.clock.advance(100);
    }
    // The loop has already advanced 100 ms past the last edit, so this reaches 499 ms and the next
    // step exactly 500.
    f.clock.advance(399);
    EXPECT_EQ(f.text->calls, 0);
    EXPECT_TRUE(f.store.savedPages.empty());
    f.clock.advance(1);
    EXPECT_EQ(f.text->calls, 1);
    EXPECT_EQ(f.store.savedPages, (std::vector<int>{0}));
    EXPECT_EQ(f.recognised, (std::vector<int>{0}));
    EXPECT_EQ(f.store.texts(0), (QStringList{QStringLiteral("s12345678910")}));
    EXPECT_EQ(f.store.pages[0].modelVersion, QStringLiteral("fake-v1"));
    EXPECT_FALSE(f.service->draining());
    EXPECT_TRUE(f.service->queue().pendingPages().empty());

    // Nothing changed: a new drain plans nothing and writes nothing.
    f.edit(0, {999});
    // Id 999 belongs to no stroke on the page, and the existing row covers the only segment.
    f.clock.advance(500);
    EXPECT_EQ(f.text->calls, 1);
    EXPECT_EQ(f.store.savedPages.size(), 1u);
}

// Four calls for four segments show that the failed one is not tried again. The versions that
// succeeded are A, B, A, joined without the repeat in order of first appearance.
TEST(RecognitionService, AFailingRecogniserCostsOnlyItsSegmentAndVersionsJoinOnce) {
    Service f;
    f.text->failing = {2};
    // Calls in order: s1 (A), s2 (fails), s3 (B), s4 (A).
    f.text->versions = {QStringLiteral("A"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")};
    f.pages[0] = test::page(lines(4));
    f.edit(0, {1, 2, 3, 4});
    f.clock.advance(500);
    EXPECT_EQ(f.text->calls, 4);
    EXPECT_EQ(f.store.texts(0), (QStringList{QStringLiteral("s1"), QStringLiteral("s3"), QStringLiteral("s4")}));
    EXPECT_EQ(f.store.pages[0].modelVersion, QStringLiteral("A+B"));
    // The failed segment's id was handled: the page left the queue.
    EXPECT_TRUE(f.service->queue().pendingPages().empty());
}

// The failed save leaves the page dirty and sends no notification. Nothing retries by itself; the
// next edit starts a drain that also reads strokes 1 and 2 again, as their first results were
// never stored.
TEST(RecognitionService, AStoreFailureEndsTheDrainAndTheNextEditResumesIt) {
    Service f;
    f.store.failSaves = 1;
    f.pages[0] = test::page(lines(2));
    f.edit(0, {1, 2});
    f.clock.advance(500);
    EXPECT_FALSE(f.service->draining());
    EXPECT_TRUE(f.store.pages.empty());
    EXPECT_EQ(f.service->queue().pendingPages(), (std::vector<int>{0}));
    EXPECT_TRUE(f.recognised.empty());

    auto more = lines(3);
    f.pages[0] = test::page(more);
    f.edit(0, {3});
    f.clock.advance(500);
    EXPECT_EQ(f.store.texts(0), (QStringList{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}));
    EXPECT_TRUE(f.service->queue().pendingPages().empty());
}

// The low tier reads two segments per pass, so 20 segments take ten passes with one save each, all
// in the drain started by a single edit. Exactly 20 calls means no pass repeated a segment.
TEST(RecognitionService, ACappedDrainReadsEverySegmentOnceAndEnds) {
    Service f(DeviceTier::low);
    f.pages[0] = test::page(lines(20));
    std::vector<int> ids;
    for (int i = 1; i <= 20; ++i) ids.push_back(i);
    f.edit(0, ids);
    f.clock.advance(500);
    EXPECT_EQ(f.text->calls, 20);
    EXPECT_EQ(f.store.savedPages.size(), 10u);
    EXPECT_EQ(f.store.texts(0).size(), 20);
    EXPECT_TRUE(f.service->queue().pendingPages().empty());
    EXPECT_FALSE(f.service->draining());
}

TEST(RecognitionService, ASlowPassDropsTheTierAndCountsAsFull) {
    Service f(DeviceTier::high);
    f.text->points = 30;
    // 6600 us over 30 points is 0.22 ms per point, just above the 0.2 that the high tier still
    // accepts.
    f.text->elapsed = std::chrono::microseconds(6600); // 0.22 ms per point
    f.pages[0] = test::page(lines(5));
    f.edit(0, {1, 2, 3, 4, 5});
    f.clock.advance(500);
    EXPECT_EQ(f.service->tier(), DeviceTier::mid);
    EXPECT_EQ(f.service->policy().maxSegmentsPerPass, 4);
    EXPECT_EQ(f.text->calls, 5); // the next pass of the drain planned nothing new
    EXPECT_EQ(f.service->speedSamples().size(), 5u);
    EXPECT_TRUE(f.service->queue().pendingPages().empty());
}

// 100 ms over 29 points is about 3.4 ms per point, far beyond the limit for the low tier if it
// counted. Readings of fewer than 30 points give no sample, so the tier holds.
TEST(RecognitionService, FewSamplesOrShortInkNeverMoveTheTier) {
    Service f(DeviceTier::high);
    f.text->points = 29;
    f.text->elapsed = std::chrono::microseconds(100000);
    f.pages[0] = test::page(lines(6));
    f.edit(0, {1, 2, 3, 4, 5, 6});
    f.clock.advance(500);
    EXPECT_TRUE(f.service->speedSamples().empty());
    EXPECT_EQ(f.service->tier(), DeviceTier::high);
}

// The edit names the erased stroke. The row over 1 and 2 is dropped because it includes stroke 1,
// which leaves stroke 2 without a row, so it alone is read and appended after the untouched row
// for 3.
TEST(RecognitionService, ErasedStrokesTakeTheirRowsAndTheRestIsReadAgain) {
    Service f;
    // Stored: one row over strokes 1 and 2, one over 3. Stroke 1 was erased.
    native::RecognitionDto a, b;
    a.text = QStringLiteral("old12");
    a.strokeIds = {1, 2};
    b.text = QStringLiteral("old3");
    b.strokeIds = {3};
    f.store.pages[0] = native::PageRecognitionsDto{QStringLiteral("v0"), {a, b}};
    f.pages[0] = test::page({boxStroke(100, 30, 30, 14, 2), boxStroke(100, 70, 30, 14, 3)});
    f.edit(0, {1});
    f.clock.advance(500);
    EXPECT_EQ(f.store.texts(0), (QStringList{QStringLiteral("old3"), QStringLiteral("s2")}));
    EXPECT_EQ(f.text->calls, 1);
}

// Stroke 1 already has a row, and a segment with a row and no dirty id counts as read. Clearing
// first is what gets it read afresh.
TEST(RecognitionService, AWholePageRequestClearsTheRowsFirst) {
    Service f;
    native::RecognitionDto a;
    a.text = QStringLiteral("old1");
    a.strokeIds = {1};
    f.store.pages[0] = native::PageRecognitionsDto{QStringLiteral("v0"), {a}};
    f.pages[0] = test::page(lines(2));
    f.edit(0, {});
    f.clock.advance(500);
    EXPECT_EQ(f.store.clears, 1);
    EXPECT_EQ(f.store.texts(0), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
}

// Even a whole-page request must not clear here: without the strokes, the rows could not be
// produced again.
TEST(RecognitionService, APageNotInMemoryLeavesTheQueueWithItsRowsUntouched) {
    Service f;
    native::RecognitionDto a;
    a.text = QStringLiteral("kept");
    a.strokeIds = {1};
    f.store.pages[4] = native::PageRecognitionsDto{QStringLiteral("v0"), {a}};
    f.edit(4, {});
    f.clock.advance(500);
    EXPECT_EQ(f.store.clears, 0);
    EXPECT_EQ(f.store.texts(4), (QStringList{QStringLiteral("kept")}));
    EXPECT_TRUE(f.service->queue().pendingPages().empty());
}

// The loop is 200 high, about 7.7 in units of 26, with 600 of line in an area of 40000, so it is
// tall and sparse. The page still leaves the queue although nothing was read; otherwise it would
// stay pending for good.
TEST(RecognitionService, UnsavedStrokesAndDiagramsAreNeverRead) {
    Service f;
    // No ids yet, and a tall sparse loop (a diagram).
    f.pages[0] = test::page(
        {boxStroke(100, 30, 30, 14), CommittedStroke::make({{300, 300, 0}, {500, 300, 0}, {500, 500, 0}, {300, 500, 0}},
                                                           kDefaultInkColor, BrushTool::pen, 1, 7)});
    f.edit(0, {7});
    f.clock.advance(500);
    EXPECT_EQ(f.text->calls, 0);
    EXPECT_TRUE(f.store.savedPages.empty());
    EXPECT_TRUE(f.service->queue().pendingPages().empty());
}

TEST(RecognitionService, DeletingAnEarlierPageDuringAReadStoresOnTheMovedPage) {
    Service f;
    Gate gate;
    gate.closed = true;
    f.text->gate = &gate;
    // Page 1 is never marked dirty. It is there to be deleted, and its line accounts for none of
    // the calls.
    f.pages[1] = test::page(lines(1, 50));
    f.pages[3] = test::page(lines(2, 1));
    f.edit(3, {1, 2});
    f.clock.advance(500);
    ASSERT_TRUE(f.service->draining());
    ASSERT_EQ(f.text->calls, 2); // both segments of the pass are in flight

    // Page 1 goes while page 3 is being read: page 3 becomes page 2.
    const auto r = PageRenumbering::deletion(1);
    // The page map and the service get the same renumbering while the readings wait, so both agree
    // on page 2 when the results arrive.
    renumberPages(f.pages, r);
    f.service->renumber(r);
    // Resumes both readings, and the rest of the drain runs before this returns.
    gate.open();
    ASSERT_FALSE(f.service->draining());
    EXPECT_EQ(f.store.savedPages, (std::vector<int>{2}));
    EXPECT_EQ(f.store.texts(2), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    EXPECT_EQ(f.recognised, (std::vector<int>{2}));
    EXPECT_TRUE(f.store.texts(3).isEmpty());
}

// The reading finishes after the reset and its result must be dropped: page 0 may exist in the
// next notebook too, and the row would land there.
TEST(RecognitionService, ANotebookSwitchDuringAReadStoresNothing) {
    Service f;
    Gate gate;
    gate.closed = true;
    f.text->gate = &gate;
    f.pages[0] = test::page(lines(1));
    f.edit(0, {1});
    f.clock.advance(500);
    f.service->reset();
    f.pages.clear();
    gate.open();
    EXPECT_FALSE(f.service->draining());
    EXPECT_TRUE(f.store.savedPages.empty());
}

TEST(RecognitionService, EditsDuringADrainAreReadByItsLaterPasses) {
    Service f;
    Gate gate;
    gate.closed = true;
    f.text->gate = &gate;
    f.pages[0] = test::page(lines(1));
    f.edit(0, {1});
    f.clock.advance(500);
    // A second line while the first is read; its timer finds the drain running.
    f.pages[0] = test::page(lines(2));
    f.edit(0, {2});
    f.clock.advance(500);
    f.text->gate = nullptr;
    gate.open();
    EXPECT_EQ(f.store.texts(0), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    EXPECT_FALSE(f.service->draining());
}

// The service keeps its own copy of the host it is given; a host on the native store must then
// reach the copy's store, not the one of the object it was moved from (which is gone by the first
// drain).
TEST(StorageRecognitionHost, AMovedHostUsesItsOwnNativeStore) {
    auto original = std::make_unique<StorageRecognitionHost>([](int) { return nullptr; }, [] { return 1.0; });
    StorageRecognitionHost moved(std::move(*original));
    // With the original destroyed, the moved host has only its own store left to use.
    original.reset();
    const auto* store = reinterpret_cast<const char*>(&moved.store());
    const auto* self = reinterpret_cast<const char*>(&moved);
    // A store held as a member lies within the bytes of its host. A reference still aimed at the
    // original, which was a separate heap object, would fall outside this range.
    EXPECT_GE(store, self);
    EXPECT_LT(store, self + sizeof moved);
}

} // namespace
} // namespace quirn::recognition
