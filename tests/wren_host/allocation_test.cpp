// The VM's own memory: list storage taken from and given back to the block pool, and the
// storage accounting that paces the collector.
#include "support/vm_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace quirn::wren::test {
namespace {

ObjList* asList(Value v) {
    return static_cast<ObjList*>(v.asObj());
}

void addNumbers(VmHarness& h, Value list, int from, int to) {
    for (int i = from; i < to; ++i) {
        const Value arg = Value::number(i);
        ASSERT_EQ(callMethod(*h.vm, list, "add(_)", {&arg, 1}).result, InterpretResult::Success) << h.lastError();
    }
}

TEST(Allocation, ListStorageGrowsKeepingItsElementsAndIsCountedOnce) {
    // Sizes on both sides of a capacity step and of the largest pooled block (32 values).
    for (int n : {1, 3, 4, 5, 8, 9, 31, 32, 33, 64, 65, 1000}) {
        SCOPED_TRACE(n);
        VmHarness h;
        Value list = Value::object(h.vm->newList());
        PinnedValue pin(*h.vm, list);
        h.vm->collectGarbage();
        ASSERT_EQ(h.vm->storageSinceCollection(), 0u);
        addNumbers(h, list, 0, n);
        const auto& els = asList(list)->elements;
        ASSERT_EQ(els.size(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) ASSERT_EQ(els[i].asNum(), i);
        EXPECT_GE(els.capacity(), 4u);
        EXPECT_LE(els.capacity(), std::max<size_t>(4, 2 * static_cast<size_t>(n)));
        // Each growth counts the storage it added, and nothing else does.
        EXPECT_EQ(h.vm->storageSinceCollection(), els.capacity() * sizeof(Value));
    }
}

TEST(Allocation, ListStorageFreedByACollectionIsReused) {
    VmHarness h;
    h.vm->collectGarbage();
    auto makeLists = [&](int count, int length) {
        ObjList* keep = h.vm->newList();
        PinnedValue pin(*h.vm, Value::object(keep));
        for (int k = 0; k < count; ++k) {
            Value l = Value::object(h.vm->newList());
            addNumbers(h, l, 0, length);
            keep->elements.push_back(l);
        }
        return pin;
    };
    { PinnedValue first = makeLists(200, 10); }
    h.vm->collectGarbage();
    const size_t pooled = h.vm->pooledBytes();
    // 200 list objects and 200 storages of 16 values, at least.
    EXPECT_GE(pooled, 200 * (sizeof(ObjList) + 16 * sizeof(Value)));
    PinnedValue second = makeLists(200, 10);
    // The second round took its objects and storage from what the first left: the pool gave up
    // at least that much again.
    EXPECT_LE(h.vm->pooledBytes() + 200 * (sizeof(ObjList) + 16 * sizeof(Value)), pooled);
    const auto& outer = asList(second.value())->elements;
    ASSERT_EQ(outer.size(), 200u);
    for (Value l : outer) {
        ASSERT_EQ(asList(l)->elements.size(), 10u);
        EXPECT_EQ(asList(l)->elements[9].asNum(), 9);
    }
}

TEST(Allocation, SmallMapsTakeTheirStorageFromThePoolAndCountIt) {
    VmHarness h;
    h.vm->collectGarbage();
    auto makeMaps = [&](int count) {
        ObjList* keep = h.vm->newList();
        PinnedValue pin(*h.vm, Value::object(keep));
        for (int k = 0; k < count; ++k) {
            ObjMap* m = h.vm->newMap();
            keep->elements.push_back(Value::object(m));
            for (int e = 0; e < 3; ++e) {
                const Value args[] = {Value::number(e), Value::number(k * 10 + e)};
                EXPECT_EQ(callMethod(*h.vm, Value::object(m), "[_]=(_)", args).result, InterpretResult::Success);
            }
        }
        return pin;
    };
    const size_t perMap = sizeof(ObjMap) + 4 * sizeof(ObjMap::Entry) + 8 * sizeof(ObjMap::Slot);
    {
        const size_t storageBefore = h.vm->storageSinceCollection();
        PinnedValue first = makeMaps(1);
        const auto* m = static_cast<ObjMap*>(asList(first.value())->elements[0].asObj());
        // Room for four entries from the start, and all of the storage is counted.
        EXPECT_EQ(m->entries.capacity(), 4u);
        // (the host's own push onto `keep` counts nothing)
        EXPECT_EQ(h.vm->storageSinceCollection() - storageBefore,
                  m->entries.capacity() * sizeof(ObjMap::Entry) + m->index.capacity() * sizeof(ObjMap::Slot));
    }
    { PinnedValue first = makeMaps(300); }
    h.vm->collectGarbage();
    const size_t pooled = h.vm->pooledBytes();
    EXPECT_GE(pooled, 300 * perMap);
    PinnedValue second = makeMaps(300);
    EXPECT_LE(h.vm->pooledBytes() + 300 * perMap, pooled);
    const auto& maps = asList(second.value())->elements;
    ASSERT_EQ(maps.size(), 300u);
    for (size_t k = 0; k < maps.size(); ++k) {
        auto* m = static_cast<ObjMap*>(maps[k].asObj());
        ASSERT_EQ(m->count, 3u);
        const Value* v = m->find(Value::number(2));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->asNum(), static_cast<double>(k * 10 + 2));
    }
}

std::string textOf(int k) {
    // 1 to 150 bytes: blocks of every pooled size, so chunks end with leftovers of all kinds.
    return std::string(static_cast<size_t>(1 + k % 150), static_cast<char>('a' + k % 26)) + std::to_string(k);
}

TEST(Allocation, BlocksCutFromChunksHoldTheirObjectsApartAndAreReusedAfterACollection) {
    VmHarness h;
    ObjList* keep = h.vm->newList();
    PinnedValue pin(*h.vm, Value::object(keep));
    constexpr int kCount = 20000; // about 2 MiB: many chunks
    for (int k = 0; k < kCount; ++k) keep->elements.push_back(h.vm->stringValue(textOf(k)));
    // Overlapping blocks would have overwritten earlier texts.
    for (int k = 0; k < kCount; ++k) {
        ASSERT_EQ(static_cast<ObjString*>(keep->elements[k].asObj())->bytes(), textOf(k)) << k;
    }
    // Drop every other string: the collection pools their blocks, and new strings of the same
    // sizes take them back without disturbing the survivors.
    for (int k = 0; k < kCount; k += 2) keep->elements[k] = Value::null();
    h.vm->collectGarbage();
    const size_t pooled = h.vm->pooledBytes();
    for (int k = 0; k < kCount; k += 2) keep->elements[k] = h.vm->stringValue(textOf(k + 1));
    EXPECT_LT(h.vm->pooledBytes(), pooled);
    for (int k = 0; k < kCount; ++k) {
        ASSERT_EQ(static_cast<ObjString*>(keep->elements[k].asObj())->bytes(), textOf(k % 2 ? k : k + 1)) << k;
    }
}

TEST(Allocation, PastThePoolCapBlocksFromMallocGoBackAndChunkBlocksStayPooled) {
    // 64 MiB of 256-byte blocks: the first 16 MiB are cut from chunks, the rest come from
    // malloc. Freed (newest first), malloc blocks are pooled up to the 32 MiB cap and the rest
    // go back to malloc, while chunk blocks are always pooled. A chunk block handed to free()
    // would crash here; a pool without its cap would hold all 64 MiB.
    VmHarness h;
    const std::string text(200, 'x');
    static_assert(sizeof(ObjString) + 201 > 240 && sizeof(ObjString) + 201 <= 256);
    constexpr size_t kMiB = size_t{1} << 20, kCount = 64 * kMiB / 256;
    {
        ObjList* keep = h.vm->newList();
        PinnedValue pin(*h.vm, Value::object(keep));
        keep->elements.reserve(kCount);
        for (size_t k = 0; k < kCount; ++k) keep->elements.push_back(Value::object(h.vm->newString(text)));
    }
    h.vm->collectGarbage();
    const size_t pooled = h.vm->pooledBytes();
    // 32 MiB of malloc blocks and the chunks' 16 MiB less what the core's objects hold.
    EXPECT_GE(pooled, 46 * kMiB);
    EXPECT_LE(pooled, 48 * kMiB + 4096);
    // Everything pooled is usable again.
    for (size_t k = 0; k < kCount; ++k) ASSERT_EQ(h.vm->newString(text)->bytes(), text);
}

TEST(Allocation, TheNextCollectionComesSoonerForASmallLiveHeapAndNeverLater) {
    constexpr size_t kMiB = size_t{1} << 20;
    struct Row {
        size_t keptBytes;       // strings kept alive beside the core
        size_t atLeast, atMost; // where the next collection may lie
    };
    for (const Row& row : {
             Row{0, 1 * kMiB, 3 * kMiB},          // an eighth of the 8 MiB minimum plus four times the core
             Row{1 * kMiB, 5 * kMiB, 7 * kMiB},   // the floor grows with what lives
             Row{3 * kMiB, 8 * kMiB, 8 * kMiB},   // ... up to the minimum
             Row{6 * kMiB, 12 * kMiB, 13 * kMiB}, // past it, as much again as lives
         }) {
        SCOPED_TRACE(row.keptBytes);
        VmHarness h;
        ObjList* keep = h.vm->newList();
        PinnedValue pin(*h.vm, Value::object(keep));
        const std::string text(200, 'k');
        for (size_t bytes = 0; bytes < row.keptBytes; bytes += sizeof(ObjString) + text.size() + 1) {
            keep->elements.push_back(h.vm->stringValue(text));
        }
        h.vm->collectGarbage();
        EXPECT_GE(h.vm->nextCollectionAt(), row.atLeast);
        EXPECT_LE(h.vm->nextCollectionAt(), row.atMost);
    }
}

} // namespace
} // namespace quirn::wren::test
