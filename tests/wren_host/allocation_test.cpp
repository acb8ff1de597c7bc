// The VM's own memory: list storage taken from and given back to the block pool, and the
// storage accounting that paces the collector.
#include "support/vm_harness.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace quirn::wren::test
