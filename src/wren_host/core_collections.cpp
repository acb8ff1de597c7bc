// List, Map and Range primitives: storage, subscripts and the iteration protocol (iterate(_)
// answers the next iterator, null starts and false ends). Every check runs before the
// collection is touched, so a failed primitive changes nothing.
#include "wren_host/core_internal.h"

#include <cmath>

namespace quirn::wren::core {

namespace {

// ---- List ----------------------------------------------------------------------------------

ObjList* list(Value* args) {
    // The receiver sits in args[0] until ret() overwrites it with the result, so primitives fetch
    // the list first. The cast is unchecked and relies on the receiver being a list.
    return static_cast<ObjList*>(args[0].asObj());
}

// A list's first storage holds a few elements at once: most lists a script builds stay short,
// and growing 1, 2, 4 costs three allocations where one would do.
constexpr size_t kFirstListCapacity = 4;

// Grows the storage by hand, to 4 and then by doubling, so the push below does not reallocate and
// the Vm hears of the growth in bytes. Adding a fifth element to a full list of 4 reserves 8 and
// reports the 4 or more new slots.
void append(Vm& vm, ObjList* l, Value v) {
    const size_t before = l->elements.capacity();
    if (l->elements.size() == before) {
        l->elements.reserve(before < kFirstListCapacity ? kFirstListCapacity : before * 2);
        vm.noteStorageGrowth((l->elements.capacity() - before) * sizeof(Value));
    }
    l->elements.push_back(v);
}

bool listNew(Vm& vm, Value* args) {
    return ret(args, Value::object(vm.newList()));
}

bool listFilled(Vm& vm, Value* args) {
    // Infinity counts as an integer in this check, so the two bounds below are also what keeps the
    // cast to size_t in range. A size of 0 is fine and gives an empty list.
    if (!validateInt(vm, args[1], "Size")) return false;
    const double n = args[1].asNum();
    if (n < 0) return vm.runtimeError("Size cannot be negative.");
    // Far beyond what a board or a lab needs; refusing it keeps a typo from taking the app down.
    if (n > 1e8) return vm.runtimeError("Size is too large.");
    ObjList* l = vm.newList(static_cast<size_t>(n));
    // The slots receive the same value, so an object passed as the fill is shared between them,
    // not cloned.
    for (Value& v : l->elements) v = args[2];
    return ret(args, Value::object(l));
}

// A range answers a new list, a plain position takes the short path, and what remains goes through
// the full checks, which resolve negative subscripts and raise the errors.
bool listSubscript(Vm& vm, Value* args) {
    ObjList* l = list(args);
    if (isKind(args[1], ObjType::Range)) {
        Slice slice;
        if (!calculateRange(vm, static_cast<ObjRange*>(args[1].asObj()), l->elements.size(), slice)) return false;
        ObjList* out = vm.newList(static_cast<size_t>(slice.count));
        // A step of -1 reads backwards: start 3, count 3 copies elements 3, 2, 1. An empty slice
        // may start at the list's length, but with count 0 nothing is read.
        for (int64_t i = 0; i < slice.count; ++i) out->elements[i] = l->elements[slice.start + i * slice.step];
        return ret(args, Value::object(out));
    }
    if (size_t i; plainPosition(args[1], l->elements.size(), i)) return ret(args, l->elements[i]);
    // Tested here because validateIndex would complain about a number alone, while this subscript
    // takes ranges too.
    if (!args[1].isNum()) return vm.runtimeError("Subscript must be a number or a range.");
    // Negative subscripts arrive here: -1 in a list of 3 resolves to 2.
    const int64_t i = validateIndex(vm, args[1], l->elements.size(), "Subscript");
    if (i < 0) return false;
    return ret(args, l->elements[i]);
}

// Assignment takes no ranges, so one fails as not being a number. The result is the assigned
// value, not the list.
bool listSubscriptSet(Vm& vm, Value* args) {
    ObjList* l = list(args);
    if (size_t i; plainPosition(args[1], l->elements.size(), i)) {
        l->elements[i] = args[2];
        return ret(args, args[2]);
    }
    const int64_t i = validateIndex(vm, args[1], l->elements.size(), "Subscript");
    if (i < 0) return false;
    l->elements[i] = args[2];
    return ret(args, args[2]);
}

bool listAdd(Vm& vm, Value* args) {
    append(vm, list(args), args[1]);
    return ret(args, args[1]);
}

bool listAddCore(Vm& vm, Value* args) {
    append(vm, list(args), args[1]);
    // No result is stored, so args[0] still holds the list and the call answers the list itself,
    // unlike add(_), which answers the element. That lets calls be chained while a list is being
    // filled.
    return true;
}

bool listClear(Vm&, Value* args) {
    // The vector keeps its capacity, so refilling the list up to its old size reports no new
    // storage.
    list(args)->elements.clear();
    return ret(args, Value::null());
}

bool listCount(Vm&, Value* args) {
    return retNum(args, static_cast<double>(list(args)->elements.size()));
}

bool listInsert(Vm& vm, Value* args) {
    ObjList* l = list(args);
    // The count is one more than the size, so inserting at the end is allowed. Negative indices
    // count from there as well: with 3 elements, -1 resolves to 3 and appends.
    const int64_t i = validateIndex(vm, args[1], l->elements.size() + 1, "Index");
    if (i < 0) return false;
    // Here the vector chooses its own growth, so the capacity is compared afterwards.
    const size_t before = l->elements.capacity();
    l->elements.insert(l->elements.begin() + i, args[2]);
    if (l->elements.capacity() != before) vm.noteStorageGrowth((l->elements.capacity() - before) * sizeof(Value));
    return ret(args, args[2]);
}

bool listRemoveAt(Vm& vm, Value* args) {
    ObjList* l = list(args);
    const int64_t i = validateIndex(vm, args[1], l->elements.size(), "Index");
    if (i < 0) return false;
    // Copied out before the erase, which shifts the later elements down over this slot.
    const Value v = l->elements[i];
    l->elements.erase(l->elements.begin() + i);
    return ret(args, v);
}

// Removes the first equal element and leaves later duplicates in place. Null means no match, but
// it is also the answer when the removed element was null.
bool listRemove(Vm&, Value* args) {
    ObjList* l = list(args);
    for (size_t i = 0; i < l->elements.size(); ++i) {
        if (wrenValuesEqual(l->elements[i], args[1])) {
            const Value v = l->elements[i];
            l->elements.erase(l->elements.begin() + static_cast<std::ptrdiff_t>(i));
            return ret(args, v);
        }
    }
    return ret(args, Value::null());
}

bool listIndexOf(Vm&, Value* args) {
    ObjList* l = list(args);
    for (size_t i = 0; i < l->elements.size(); ++i) {
        if (wrenValuesEqual(l->elements[i], args[1])) return retNum(args, static_cast<double>(i));
    }
    return retNum(args, -1);
}

bool listSwap(Vm& vm, Value* args) {
    ObjList* l = list(args);
    // Both indices are resolved before the swap, so a bad second one leaves the list as it was.
    // Equal indices change nothing.
    const int64_t a = validateIndex(vm, args[1], l->elements.size(), "Index 0");
    if (a < 0) return false;
    const int64_t b = validateIndex(vm, args[2], l->elements.size(), "Index 1");
    if (b < 0) return false;
    std::swap(l->elements[a], l->elements[b]);
    return ret(args, Value::null());
}

// Shared by List and Map: positions 0 .. count-1.
bool iteratePositions(Vm& vm, Value* args, size_t count) {
    // args[1] is the previous position. With count 3 the answers run null -> 0 -> 1 -> 2 -> false;
    // the ordinary step is tried first, ahead of the null start.
    if (size_t i; plainPosition(args[1], count, i)) {
        if (i + 1 >= count) return retBool(args, false);
        return ret(args, Value::numberUnchecked(static_cast<double>(static_cast<int64_t>(i + 1))));
    }
    if (args[1].isNull()) return count == 0 ? retBool(args, false) : retNum(args, 0);
    if (!validateInt(vm, args[1], "Iterator")) return false;
    const double a = args[1].asNum();
    // A whole number outside the positions ends the loop instead of raising an error. If the list
    // shrank to 2 elements while the iterator stood at 4, the next step answers false; a
    // fractional or non-numeric iterator has already failed above.
    if (a < 0 || a + 1 >= static_cast<double>(count)) return retBool(args, false);
    return retNum(args, a + 1);
}

bool listIterate(Vm& vm, Value* args) {
    return iteratePositions(vm, args, list(args)->elements.size());
}

bool listIteratorValue(Vm& vm, Value* args) {
    ObjList* l = list(args);
    if (size_t i; plainPosition(args[1], l->elements.size(), i)) return ret(args, l->elements[i]);
    // The full check accepts negative iterators too, so -1 reads the last element.
    const int64_t i = validateIndex(vm, args[1], l->elements.size(), "Iterator");
    if (i < 0) return false;
    return ret(args, l->elements[i]);
}

// ---- Map -----------------------------------------------------------------------------------

ObjMap* map(Value* args) {
    return static_cast<ObjMap*>(args[0].asObj());
}

// Measured by capacity, since that is the memory held, and over both the entries and the index, as
// either can grow.
size_t storageOf(const ObjMap* m) {
    return m->entries.capacity() * sizeof(ObjMap::Entry) + m->index.capacity() * sizeof(ObjMap::Slot);
}

void store(Vm& vm, ObjMap* m, Value key, Value value) {
    const size_t before = storageOf(m);
    m->set(key, value);
    const size_t after = storageOf(m);
    // Replacing the value of a present key may need no storage at all. The comparison also keeps
    // the unsigned difference from wrapping.
    if (after > before) vm.noteStorageGrowth(after - before);
}

bool mapNew(Vm& vm, Value* args) {
    return ret(args, Value::object(vm.newMap()));
}

bool mapSubscript(Vm& vm, Value* args) {
    if (!validateKey(vm, args[1])) return false;
    const Value* v = map(args)->find(args[1]);
    // A missing key and a key stored with null both answer null; containsKey(_) tells them apart.
    return ret(args, v ? *v : Value::null());
}

bool mapSubscriptSet(Vm& vm, Value* args) {
    if (!validateKey(vm, args[1])) return false;
    store(vm, map(args), args[1], args[2]);
    return ret(args, args[2]);
}

bool mapAddCore(Vm& vm, Value* args) {
    if (!validateKey(vm, args[1])) return false;
    store(vm, map(args), args[1], args[2]);
    // As in listAddCore, args[0] is left alone and the call answers the map.
    return true;
}

bool mapClear(Vm&, Value* args) {
    map(args)->clear();
    return ret(args, Value::null());
}

bool mapContainsKey(Vm& vm, Value* args) {
    if (!validateKey(vm, args[1])) return false;
    return retBool(args, map(args)->find(args[1]) != nullptr);
}

bool mapCount(Vm&, Value* args) {
    return retNum(args, map(args)->count);
}

bool mapRemove(Vm& vm, Value* args) {
    if (!validateKey(vm, args[1])) return false;
    // The removed value comes back as an optional, and an absent key turns into null rather than
    // an error.
    auto v = map(args)->remove(args[1]);
    return ret(args, v ? *v : Value::null());
}

bool mapIterate(Vm& vm, Value* args) {
    ObjMap* m = map(args);
    // An empty map ends the loop before the iterator is looked at, so even an invalid iterator
    // answers false here.
    if (m->count == 0) return retBool(args, false);
    return iteratePositions(vm, args, m->count);
}

// The iterator is a position in 0 .. count-1, the same one for keys and values, so a given number
// reads the key here and its value in mapValueIteratorValue.
bool mapKeyIteratorValue(Vm& vm, Value* args) {
    ObjMap* m = map(args);
    const int64_t i = validateIndex(vm, args[1], m->count, "Iterator");
    if (i < 0) return false;
    return ret(args, m->at(static_cast<uint32_t>(i)).key);
}

bool mapValueIteratorValue(Vm& vm, Value* args) {
    ObjMap* m = map(args);
    const int64_t i = validateIndex(vm, args[1], m->count, "Iterator");
    if (i < 0) return false;
    return ret(args, m->at(static_cast<uint32_t>(i)).value);
}

// ---- Range ---------------------------------------------------------------------------------

ObjRange* range(Value* args) {
    return static_cast<ObjRange*>(args[0].asObj());
}

bool rangeFrom(Vm&, Value* args) {
    return retNum(args, range(args)->from);
}
bool rangeTo(Vm&, Value* args) {
    return retNum(args, range(args)->to);
}
bool rangeIsInclusive(Vm&, Value* args) {
    return retBool(args, range(args)->isInclusive);
}

bool rangeMin(Vm&, Value* args) {
    const ObjRange* r = range(args);
    // Comparisons with NaN are false, so without this test a range with one NaN end could answer
    // the other end.
    if (std::isnan(r->from) || std::isnan(r->to)) return retNum(args, NAN);
    // Equal ends matter for zeros alone: 0 and -0 compare equal, and the sign bit makes the
    // minimum -0. rangeMax mirrors this and answers 0.
    if (r->from == r->to) return retNum(args, std::signbit(r->from) ? r->from : r->to);
    return retNum(args, r->from < r->to ? r->from : r->to);
}

bool rangeMax(Vm&, Value* args) {
    const ObjRange* r = range(args);
    if (std::isnan(r->from) || std::isnan(r->to)) return retNum(args, NAN);
    if (r->from == r->to) return retNum(args, std::signbit(r->from) ? r->to : r->from);
    return retNum(args, r->from > r->to ? r->from : r->to);
}

// The iterator is the number itself, not a position. 1..3 gives 1, 2, 3 and its exclusive form 1,
// 2; a descending 5..3 gives 5, 4, 3.
bool rangeIterate(Vm& vm, Value* args) {
    const ObjRange* r = range(args);
    // Has to precede the null start, which would otherwise yield the one value an empty range
    // excludes. An inclusive 3..3 passes and yields 3 once.
    if (r->from == r->to && !r->isInclusive) return retBool(args, false);
    if (args[1].isNull()) return retNum(args, r->from);
    if (!validateNum(vm, args[1], "Iterator")) return false;
    const double step = r->from > r->to ? -1 : 1;
    const double next = args[1].asNum() + step;
    // Overshooting is tested by direction, because fractional ends may be stepped over without
    // being hit: 0.5..2 gives 0.5 and 1.5, then 2.5 ends it.
    if (step > 0 ? next > r->to : next < r->to) return retBool(args, false);
    if (!r->isInclusive && next == r->to) return retBool(args, false);
    return retNum(args, next);
}

bool rangeIteratorValue(Vm&, Value* args) {
    return ret(args, args[1]);
}

bool rangeToString(Vm& vm, Value* args) {
    return ret(args, vm.stringValue(wrenValueToString(args[0])));
}

} // namespace

void bindList(Vm& vm, ObjClass* cls) {
    staticPrim(vm, cls, "new()", listNew);
    staticPrim(vm, cls, "filled(_,_)", listFilled);
    prim(vm, cls, "[_]", listSubscript);
    prim(vm, cls, "[_]=(_)", listSubscriptSet);
    prim(vm, cls, "add(_)", listAdd);
    prim(vm, cls, "addCore_(_)", listAddCore);
    prim(vm, cls, "clear()", listClear);
    prim(vm, cls, "count", listCount);
    prim(vm, cls, "insert(_,_)", listInsert);
    prim(vm, cls, "removeAt(_)", listRemoveAt);
    prim(vm, cls, "remove(_)", listRemove);
    prim(vm, cls, "indexOf(_)", listIndexOf);
    prim(vm, cls, "swap(_,_)", listSwap);
    prim(vm, cls, "iterate(_)", listIterate);
    prim(vm, cls, "iteratorValue(_)", listIteratorValue);
    // The tags follow the prim() calls because prim() builds its Method without a numOp, and the
    // entries must exist before they are indexed by symbol.
    cls->methods[vm.symbol("iterate(_)")].numOp = NumFastOp::ListIterate;
    cls->methods[vm.symbol("iteratorValue(_)")].numOp = NumFastOp::ListIteratorValue;
}

void bindMap(Vm& vm, ObjClass* cls) {
    staticPrim(vm, cls, "new()", mapNew);
    prim(vm, cls, "[_]", mapSubscript);
    prim(vm, cls, "[_]=(_)", mapSubscriptSet);
    prim(vm, cls, "addCore_(_,_)", mapAddCore);
    prim(vm, cls, "clear()", mapClear);
    prim(vm, cls, "containsKey(_)", mapContainsKey);
    prim(vm, cls, "count", mapCount);
    prim(vm, cls, "remove(_)", mapRemove);
    prim(vm, cls, "iterate(_)", mapIterate);
    // Keys and values have separate readers because iterate(_) hands out a bare position that
    // serves both.
    prim(vm, cls, "keyIteratorValue_(_)", mapKeyIteratorValue);
    prim(vm, cls, "valueIteratorValue_(_)", mapValueIteratorValue);
}

void bindRange(Vm& vm, ObjClass* cls) {
    prim(vm, cls, "from", rangeFrom);
    prim(vm, cls, "to", rangeTo);
    prim(vm, cls, "isInclusive", rangeIsInclusive);
    prim(vm, cls, "min", rangeMin);
    prim(vm, cls, "max", rangeMax);
    prim(vm, cls, "iterate(_)", rangeIterate);
    prim(vm, cls, "iteratorValue(_)", rangeIteratorValue);
    prim(vm, cls, "toString", rangeToString);
}

} // namespace quirn::wren::core
