// The VM's object model: allocation, the mark-and-sweep collector, classes, modules, maps,
// strings, and the value services (equality, text forms, number texts).
//
// The collector runs only at safe points of the interpreter (calls, loop back-edges, returns),
// where every live value is reachable from a root: the modules, the core classes, the fibers of
// the host entries in progress, the pending module builders' closures and the values the host
// pinned. Primitives and the loader may therefore hold raw object pointers while they allocate.
#include "wren_host/vm.h"

#include "wren_host/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. The feature test sits in
// a nested #if because a compiler without __has_feature could not parse it on the same line as the
// defined() check.
#define QUIRN_WREN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIRN_WREN_ASAN 1
#endif
#endif
#if defined(QUIRN_WREN_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace quirn::wren {

// ---- strings -------------------------------------------------------------------------------

uint32_t ObjString::hashCode() const {
    // The hash covers the raw bytes and is computed on first use. A separate flag records that it
    // is known, since 0 is itself a possible hash. The bytes must be final before the first call,
    // as the cached number is not recomputed.
    if (!hashed) {
        uint32_t h = 2166136261u; // FNV-1a
        for (uint32_t i = 0; i < length; ++i) {
            // Without the cast a byte above 0x7f could sign-extend and flip the upper 24 bits of
            // the hash.
            h ^= static_cast<uint8_t>(chars()[i]);
            h *= 16777619u;
        }
        hash = h;
        hashed = true;
    }
    return hash;
}

// Decodes once and keeps the result, so later calls cost nothing. The reference points into this
// string object and dies with it when the collector frees it.
const std::string& ObjString::text() const {
    if (!decoded) decoded = std::make_unique<std::string>(decodeUtf8Lossy(bytes()));
    return *decoded;
}

// ---- classes and modules -------------------------------------------------------------------

void ObjClass::bindSuperclass(ObjClass* super) {
    superclass = super;
    if (!super) return;
    // A numFields of -1 is left as it is. Otherwise the inherited fields are added: 2 own fields
    // under a superclass with 3 give 5. Because the count is added to, binding the same class
    // twice would count them twice.
    if (numFields != -1 && super->numFields > 0) numFields += super->numFields;
    if (methods.size() < super->methods.size()) methods.resize(super->methods.size());
    // Inherited methods are copied into the same index of this class's table, replacing whatever
    // was there. Own methods therefore have to be stored after this call, and a method added to
    // the superclass later does not reach this class.
    for (size_t i = 0; i < super->methods.size(); ++i) {
        if (super->methods[i].type != MethodType::None) methods[i] = super->methods[i];
    }
    // The method table has changed, so the class takes a new version number and anything
    // remembered under the old one stops matching.
    version = freshClassVersion();
}

std::optional<size_t> ObjModule::findVariable(std::string_view n) const {
    for (size_t i = 0; i < variableNames.size(); ++i) {
        if (variableNames[i] == n) return i;
    }
    return std::nullopt;
}

// Redefining a name overwrites its value in place and keeps its index, so an index handed out
// earlier stays valid.
size_t ObjModule::defineVariable(std::string_view n, Value v) {
    if (auto i = findVariable(n)) {
        variables[*i] = v;
        return *i;
    }
    // Names and values are parallel vectors: entry i of one belongs to entry i of the other, so
    // both must grow together.
    variableNames.emplace_back(n);
    variables.push_back(v);
    return variables.size() - 1;
}

// ---- map -----------------------------------------------------------------------------------

namespace {

// The 64-bit finalizer of MurmurHash3, cut to its low 32 bits. The map picks slots by masking low
// bits, so differences in the high bits of a pointer or double have to be carried down.
uint32_t mix64(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

// Agrees with wrenValuesEqual on every key kind (0 and -0 hash alike; a NaN by its bits).
uint32_t hashKey(Value v) {
    if (v.isNum()) {
        const double d = v.asNum();
        // 0 and -0 compare equal but differ in their sign bit, so hashing the bits would lose one
        // when looking for the other.
        if (d == 0) return 0;
        // Small integers keep their order, so counting keys fill neighbouring slots (lists of
        // points, frame numbers); folding in the high bits keeps strided keys from piling up.
        if (d >= -2147483648.0 && d < 2147483648.0) {
            // The range test comes before the cast because converting an out-of-range double to
            // int32_t is undefined. NaN fails both comparisons and goes on to the bit hash.
            const auto n = static_cast<int32_t>(d);
            if (static_cast<double>(n) == d) {
                const auto u = static_cast<uint32_t>(n);
                // 5 hashes to 5. The keys 0, 1024 and 2048 hash to 0, 1025 and 2050, which under a
                // mask of 7 are slots 0, 1 and 2 instead of all slot 0.
                return u ^ (u >> 10) ^ (u >> 20);
            }
        }
        return mix64(v.bits());
    }
    if (v.isObj()) {
        Obj* o = v.asObj();
        if (o->type == ObjType::String) return static_cast<ObjString*>(o)->hashCode();
        if (o->type == ObjType::Range) {
            auto* r = static_cast<ObjRange*>(o);
            // Range equality compares the ends with ==, so -0 has to be folded into 0 before the
            // bits are taken, or two equal ranges could hash apart.
            const double f = r->from == 0 ? 0.0 : r->from, t = r->to == 0 ? 0.0 : r->to;
            uint64_t fb, tb;
            std::memcpy(&fb, &f, 8);
            std::memcpy(&tb, &t, 8);
            // Multiplying one end by 31 keeps 1..3 and 3..1 from cancelling to the same input, and
            // the added 1 sets 1..3 apart from 1...3.
            return mix64(fb ^ (tb * 31 + (r->isInclusive ? 1 : 0)));
        }
    }
    // Null, booleans and the remaining object kinds are equal by identity, so their bits are the
    // right thing to hash.
    return mix64(v.bits());
}

} // namespace

// Linear probing over a power-of-two index. A slot holds an entry number, -1 for empty or -2 for a
// removed key. The loop ends because the index keeps at least half its slots empty.
int32_t ObjMap::findEntry(Value key, uint32_t hash) const {
    if (index.empty()) return -1;
    const size_t mask = index.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = index[i];
        // An empty slot ends the probe run, while a removed one (-2) is stepped over, since the
        // key may have been placed beyond it.
        if (s.entry == -1) return -1;
        if (s.entry >= 0 && s.hash == hash) {
            const Value k = entries[s.entry].key;
            if (k.same(key) || wrenValuesEqual(k, key)) return s.entry;
        }
    }
}

// The pointer leads into the entries vector, so a later set, remove, clear or compaction of the
// map can invalidate it.
const Value* ObjMap::find(Value key) const {
    const int32_t e = findEntry(key, hashKey(key));
    return e < 0 ? nullptr : &entries[e].value;
}

// The capacity must be a power of two, for the mask, and larger than the number of live entries,
// or the probe for an empty slot would not end. Removed-key markers vanish here. Keys are not
// compared, because live entries are already distinct.
void ObjMap::rebuildIndex(size_t capacity) {
    index.assign(capacity, Slot{0, -1});
    const size_t mask = capacity - 1;
    for (size_t e = 0; e < entries.size(); ++e) {
        if (!entries[e].live) continue;
        const uint32_t h = hashKey(entries[e].key);
        size_t i = h & mask;
        while (index[i].entry != -1) i = (i + 1) & mask;
        index[i] = Slot{h, static_cast<int32_t>(e)};
    }
}

// Slides the live entries together in insertion order: A, hole, C becomes A, C, and C moves from
// entry 2 to 1. The index refers to entries by number, so it has to be rebuilt afterwards.
void ObjMap::compact() {
    if (holes == 0) return;
    size_t w = 0;
    for (size_t r = 0; r < entries.size(); ++r) {
        if (entries[r].live) entries[w++] = entries[r];
    }
    entries.resize(w);
    holes = 0;
    rebuildIndex(index.empty() ? 8 : index.size());
}

void ObjMap::set(Value key, Value value) {
    // Kept at most half full (holes count as used) so that probe runs stay short.
    if ((entries.size() + 1) * 2 > index.size()) {
        // With 8 slots the fifth entry triggers this, as (4 + 1) * 2 is 10. If more than half the
        // entries are holes, compacting may free enough room; the test is then repeated and the
        // index doubles to 16 only if it is still too full.
        if (holes > entries.size() / 2) compact();
        if ((entries.size() + 1) * 2 > index.size()) {
            size_t cap = index.empty() ? 8 : index.size() * 2;
            while ((entries.size() + 1) * 2 > cap) cap *= 2;
            rebuildIndex(cap);
        }
    }
    const uint32_t h = hashKey(key);
    const size_t mask = index.size() - 1;
    size_t free = SIZE_MAX;
    size_t i = h & mask;
    for (;; i = (i + 1) & mask) {
        const Slot& s = index[i];
        if (s.entry == -1) break;
        if (s.entry == -2) {
            // The first removed slot is remembered for reuse, but the search goes on to an empty
            // slot, because the key may still sit further along and would otherwise be entered
            // twice.
            if (free == SIZE_MAX) free = i;
            continue;
        }
        if (s.hash == h) {
            Entry& e = entries[s.entry];
            if (e.key.same(key) || wrenValuesEqual(e.key, key)) {
                // An existing key keeps its place in the order and its original key object; just
                // the value changes.
                e.value = value;
                return;
            }
        }
    }
    if (free != SIZE_MAX) i = free;
    // Room for four entries at first: most maps a script makes are small records.
    if (entries.size() == entries.capacity()) entries.reserve(entries.empty() ? 4 : entries.capacity() * 2);
    // A new entry goes at the end even when an index slot is reused, which preserves insertion
    // order. The hole in the entries stays until compact or clear.
    entries.push_back({key, value, true});
    ++count;
    index[i] = Slot{h, static_cast<int32_t>(entries.size() - 1)};
}

std::optional<Value> ObjMap::remove(Value key) {
    const uint32_t h = hashKey(key);
    if (index.empty()) return std::nullopt;
    const size_t mask = index.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const int32_t e = index[i].entry;
        if (e == -1) return std::nullopt;
        if (e >= 0 && index[i].hash == h && wrenValuesEqual(entries[e].key, key)) {
            Value v = entries[e].value;
            entries[e].live = false;
            // The collector marks the entries without looking at live, so a removed entry must
            // drop its references or it would keep dead objects reachable.
            entries[e].key = entries[e].value = Value::null();
            // Marking the slot -1 would cut the probe run here and hide keys that were placed
            // after it.
            index[i].entry = -2;
            --count;
            ++holes;
            // An emptied map drops its holes and removed markers at once. The value was copied out
            // beforehand because clear destroys the entries.
            if (count == 0) clear();
            return v;
        }
    }
}

void ObjMap::clear() {
    entries.clear();
    // With no index a lookup returns at once, and the next set sees a size of 0 and builds a fresh
    // one of 8 slots.
    index.clear();
    count = 0;
    holes = 0;
}

// Gives the i-th live entry in insertion order. Compacting first makes i a plain position; i must
// be below count, which is not checked. The reference lasts until the map next changes.
const ObjMap::Entry& ObjMap::at(uint32_t i) {
    compact();
    return entries[i];
}

// ---- the VM --------------------------------------------------------------------------------

namespace {
// Pooled blocks are dead objects: under AddressSanitizer any read of one (a dangling pointer
// into the heap) is reported as if it had gone back to malloc.
#if defined(QUIRN_WREN_ASAN)
void poisonBlock(void* block, size_t size) {
    ASAN_POISON_MEMORY_REGION(block, size);
}
void unpoisonBlock(void* block, size_t size) {
    ASAN_UNPOISON_MEMORY_REGION(block, size);
}
#else
// Without the sanitizer these do nothing, so the callers need no conditionals of their own.
void poisonBlock(void*, size_t) {}
void unpoisonBlock(void*, size_t) {}
#endif
} // namespace

Vm::Vm(ForeignBinder binder, ErrorCallback errorCallback, WriteCallback writeCallback)
    : binder_(std::move(binder)), errorCallback_(std::move(errorCallback)), writeCallback_(std::move(writeCallback)) {}

// The order matters. Objects go first, as freeing them files their blocks in the pool; then pooled
// blocks that came from malloc; the chunks last, because the free-list links are stored inside the
// blocks themselves.
Vm::~Vm() {
    Obj* o = objects_;
    while (o) {
        Obj* next = o->next;
        freeObject(o);
        o = next;
    }
    // Pooled blocks need handing back only when some came from malloc; chunks go whole.
    for (void*& head : freeBlocks_) {
        while (smallBlocksFromMalloc_ && head) {
            unpoisonBlock(head, kBlockStep); // the link; delete needs no more
            void* next = *static_cast<void**>(head);
            // A block cut from a chunk is not an allocation of its own and must not be deleted
            // singly.
            if (!inChunk(head)) ::operator delete(head);
            head = next;
        }
    }
    for (char* chunk : chunks_) {
        unpoisonBlock(chunk, kChunkBytes);
        ::operator delete(chunk);
    }
}

bool Vm::inChunk(const void* block) const {
    const auto* p = static_cast<const char*>(block);
    // The chunks are sorted, so the one before the first that starts beyond p is the sole
    // candidate. With chunks at 0x10000 and 0x40000, 0x1fff0 lies inside the first, and 0x30000
    // finds the same candidate but is past its end at 0x20000. std::less orders unrelated
    // pointers, which a plain < does not guarantee.
    auto it = std::upper_bound(chunks_.begin(), chunks_.end(), p, std::less<const char*>());
    return it != chunks_.begin() && std::less<const char*>()(p, *(it - 1) + kChunkBytes);
}

void* Vm::carveBlock(size_t blockBytes) {
    // Before the first chunk both pointers are null, the difference is 0, and the first request
    // falls through to making one.
    if (static_cast<size_t>(chunkEnd_ - chunkNext_) < blockBytes) {
        // 16 MiB of 64 KiB chunks is 256 chunks. From then on a block that does not fit the
        // current chunk comes from malloc, and the flag tells the destructor to look for such
        // blocks.
        if (chunks_.size() * kChunkBytes >= kMaxChunkBytes) {
            smallBlocksFromMalloc_ = true;
            return ::operator new(blockBytes);
        }
        chunks_.reserve(chunks_.size() + 1); // nothing to undo if this throws
        auto* chunk = static_cast<char*>(::operator new(kChunkBytes));
        // Inserted in address order, which inChunk's binary search depends on.
        chunks_.insert(std::upper_bound(chunks_.begin(), chunks_.end(), chunk, std::less<char*>()), chunk);
        // The rest of the old chunk (whole 16-byte steps, less than one block) is pooled.
        if (const auto rest = static_cast<size_t>(chunkEnd_ - chunkNext_); rest >= kBlockStep) {
            // The rest is filed under the class it fills exactly: 48 bytes give class 2. It is
            // shorter than the block asked for, so the class stays within the table.
            const size_t c = rest / kBlockStep - 1;
            unpoisonBlock(chunkNext_, kBlockStep); // the link
            *reinterpret_cast<void**>(chunkNext_) = freeBlocks_[c];
            freeBlocks_[c] = chunkNext_;
            poisonBlock(chunkNext_, rest);
            pooledBytes_ += rest;
        }
        // The whole chunk starts out poisoned and each block is opened as it is cut, so a read
        // past the cut part is reported.
        poisonBlock(chunk, kChunkBytes);
        chunkNext_ = chunk;
        chunkEnd_ = chunk + kChunkBytes;
    }
    void* block = chunkNext_;
    chunkNext_ += blockBytes;
    unpoisonBlock(block, blockBytes);
    return block;
}

void* Vm::allocateBlock(size_t size) {
    // Sizes 1 to 16 give class 0, 17 gives 1, 256 gives 15, and 257 gives 16, which is beyond the
    // pool. A size of 0 wraps round to a huge class and also goes to operator new; freeBlock does
    // the same sum and so takes the same path.
    const size_t c = (size + kBlockStep - 1) / kBlockStep - 1;
    if (c >= kBlockClasses) return ::operator new(size);
    if (void* block = freeBlocks_[c]) {
        // The link to the next free block lies in the block's first bytes, so it must be
        // unpoisoned before it is read.
        unpoisonBlock(block, (c + 1) * kBlockStep);
        void* next = *static_cast<void**>(block);
        freeBlocks_[c] = next;
        pooledBytes_ -= (c + 1) * kBlockStep;
#if defined(__GNUC__) && !defined(QUIRN_WREN_ASAN)
        // The next block of this size is most likely cold (the sweep filed it); start loading it.
        __builtin_prefetch(next, 1);
#endif
        return block;
    }
    // Cut at the full size of the class, so that once freed the block can serve any size in that
    // class.
    return carveBlock((c + 1) * kBlockStep);
}

// The size must be the one the block was requested with: it alone selects the free list, and a
// wrong one would later hand out a block that is too small.
void Vm::freeBlock(void* block, size_t size) {
    const size_t c = (size + kBlockStep - 1) / kBlockStep - 1;
    // Once 32 MiB are pooled, blocks from malloc go back to it. Chunk blocks are pooled whatever
    // the total, since they cannot be returned one by one.
    if (c >= kBlockClasses || (pooledBytes_ >= kMaxPooledBytes && !inChunk(block))) {
        ::operator delete(block);
        return;
    }
    *static_cast<void**>(block) = freeBlocks_[c];
    freeBlocks_[c] = block;
    poisonBlock(block, (c + 1) * kBlockStep);
    pooledBytes_ += (c + 1) * kBlockStep;
}

// Storage taken here is not added to bytesAllocated_; its growth reaches the collector's pacing
// through noteStorageGrowth.
void* allocateVmStorage(Vm& vm, size_t bytes) {
    return vm.allocateBlock(bytes);
}

void freeVmStorage(Vm& vm, void* storage, size_t bytes) noexcept {
    vm.freeBlock(storage, bytes);
}

// Gives the signature's position in symbolNames_, adding it when new: the first is 0, the next 1.
// Entries are not removed, so a symbol keeps its number for the life of the VM.
uint32_t Vm::symbol(std::string_view signature) {
    auto it = symbolTable_.find(std::string(signature));
    if (it != symbolTable_.end()) return it->second;
    const auto index = static_cast<uint32_t>(symbolNames_.size());
    symbolNames_.emplace_back(signature);
    symbolTable_.emplace(std::string(signature), index);
    return index;
}

// Looks up without interning, so asking for an unknown signature does not grow the tables.
std::optional<uint32_t> Vm::findSymbol(std::string_view signature) const {
    auto it = symbolTable_.find(std::string(signature));
    if (it == symbolTable_.end()) return std::nullopt;
    return it->second;
}

ObjModule* Vm::getModule(const ObjString* name) const {
    if (!name) return coreModule_;
    return getModule(name->bytes());
}

ObjModule* Vm::getModule(std::string_view name) const {
    auto it = modules.find(std::string(name));
    return it == modules.end() ? nullptr : it->second;
}

bool Vm::runtimeError(std::string_view text) {
    // With no running fiber the text is dropped, and the answer is still false.
    if (fiber) fiber->error = Value::object(newStringFromText(text));
    return false;
}

const ForeignMethod* Vm::bindForeign(const std::string& module, const std::string& className, bool isStatic,
                                     const std::string& signature) {
    if (!binder_) return nullptr;
    ForeignMethod fn = binder_(module, className, isStatic, signature);
    if (!fn) return nullptr;
    // Each function is held by its own unique_ptr, so the pointer returned stays valid when the
    // vector grows. Callers may hold it as long as the VM lives.
    foreignMethods_.push_back(std::make_unique<ForeignMethod>(std::move(fn)));
    return foreignMethods_.back().get();
}

// Makes a T with extra bytes behind it in the same block, for characters, fields or upvalues. It
// never collects; it merely updates the flag that safe points test, which is why callers can fill
// in objClass and the rest afterwards.
template <class T, class... Args> T* Vm::allocate(size_t extra, Args&&... args) {
    const size_t size = sizeof(T) + extra;
    void* mem = allocateBlock(size);
    T* o;
    try {
        o = new (mem) T(std::forward<Args>(args)...);
    } catch (...) {
        // The object is not yet linked or counted, so returning the block is all the undoing
        // needed.
        freeBlock(mem, size);
        throw;
    }
    o->next = objects_;
    objects_ = o;
    bytesAllocated_ += size;
    ++objectCount_;
    updateGcDue();
    return o;
}

namespace {
// Must give exactly the size that allocate was asked for: the string abc is the header plus 3
// characters plus the terminator. The lengths read here must therefore not change after creation,
// or the byte count and the block class would go wrong.
size_t objectSize(const Obj* o) {
    switch (o->type) {
    case ObjType::String:
        return sizeof(ObjString) + static_cast<const ObjString*>(o)->length + 1;
    case ObjType::Class:
        return sizeof(ObjClass);
    case ObjType::Instance:
        return sizeof(ObjInstance) + sizeof(Value) * static_cast<const ObjInstance*>(o)->numFields;
    case ObjType::Foreign:
        return sizeof(ObjForeign);
    case ObjType::List:
        return sizeof(ObjList);
    case ObjType::Map:
        return sizeof(ObjMap);
    case ObjType::Range:
        return sizeof(ObjRange);
    case ObjType::Fn:
        return sizeof(ObjFn);
    case ObjType::Closure:
        return sizeof(ObjClosure) + sizeof(ObjUpvalue*) * static_cast<const ObjClosure*>(o)->upvalueCount;
    case ObjType::Upvalue:
        return sizeof(ObjUpvalue);
    case ObjType::Fiber:
        return sizeof(ObjFiber);
    case ObjType::Module:
        return sizeof(ObjModule);
    }
    return 0;
}
} // namespace

void Vm::freeObject(Obj* o) {
    // Taken before the destructor runs, because the size of several kinds is read from the object
    // itself. The object must already be off the objects_ list, or the list must be about to be
    // dropped, as nothing here unlinks it.
    const size_t size = objectSize(o);
    switch (o->type) {
    case ObjType::String:
        static_cast<ObjString*>(o)->~ObjString();
        break;
    case ObjType::Class:
        static_cast<ObjClass*>(o)->~ObjClass();
        break;
    case ObjType::Instance:
        static_cast<ObjInstance*>(o)->~ObjInstance();
        break;
    case ObjType::Foreign:
        static_cast<ObjForeign*>(o)->~ObjForeign();
        break;
    case ObjType::List:
        static_cast<ObjList*>(o)->~ObjList();
        break;
    case ObjType::Map:
        static_cast<ObjMap*>(o)->~ObjMap();
        break;
    case ObjType::Range:
        static_cast<ObjRange*>(o)->~ObjRange();
        break;
    case ObjType::Fn:
        static_cast<ObjFn*>(o)->~ObjFn();
        break;
    case ObjType::Closure:
        static_cast<ObjClosure*>(o)->~ObjClosure();
        break;
    case ObjType::Upvalue:
        static_cast<ObjUpvalue*>(o)->~ObjUpvalue();
        break;
    case ObjType::Fiber:
        static_cast<ObjFiber*>(o)->~ObjFiber();
        break;
    case ObjType::Module:
        static_cast<ObjModule*>(o)->~ObjModule();
        break;
    }
    freeBlock(o, size);
    bytesAllocated_ -= size;
    --objectCount_;
}

ObjString* Vm::newString(std::string_view bytes) {
    auto* s = allocate<ObjString>(bytes.size() + 1, static_cast<uint32_t>(bytes.size()));
    s->objClass = stringClass;
    // An empty view may carry a null pointer, which memcpy does not allow even for 0 bytes.
    if (!bytes.empty()) std::memcpy(s->chars(), bytes.data(), bytes.size());
    s->chars()[bytes.size()] = '\0';
    return s;
}

// Builds the result in one allocation with no temporary. The views may point into other heap
// strings, since allocating does not collect them.
ObjString* Vm::newStringConcat(std::string_view a, std::string_view b) {
    auto* s = allocate<ObjString>(a.size() + b.size() + 1, static_cast<uint32_t>(a.size() + b.size()));
    s->objClass = stringClass;
    if (!a.empty()) std::memcpy(s->chars(), a.data(), a.size());
    if (!b.empty()) std::memcpy(s->chars() + a.size(), b.data(), b.size());
    s->chars()[a.size() + b.size()] = '\0';
    return s;
}

ObjString* Vm::newStringFromText(std::string_view text) {
    return newString(decodeUtf8Lossy(text));
}

ObjList* Vm::newList(size_t n) {
    auto* l = allocate<ObjList>(0, *this);
    l->objClass = listClass;
    l->elements.resize(n);
    noteStorageGrowth(n * sizeof(Value)); // storage, not object bytes: freeing the list gives back only the object
    return l;
}

ObjMap* Vm::newMap() {
    auto* m = allocate<ObjMap>(0, *this);
    m->objClass = mapClass;
    return m;
}

ObjRange* Vm::newRange(double from, double to, bool inclusive) {
    auto* r = allocate<ObjRange>(0, from, to, inclusive);
    r->objClass = rangeClass;
    return r;
}

ObjInstance* Vm::newInstance(ObjClass* cls) {
    // A negative field count gives an instance without fields.
    const auto n = static_cast<uint32_t>(cls->numFields < 0 ? 0 : cls->numFields);
    auto* i = allocate<ObjInstance>(sizeof(Value) * n, n);
    i->objClass = cls;
    // The trailing memory is raw. Each field must become null now, or the collector would take
    // leftover bits for object pointers.
    for (uint32_t k = 0; k < n; ++k) new (&i->fields()[k]) Value();
    return i;
}

ObjForeign* Vm::newForeign(ObjClass* cls) {
    auto* f = allocate<ObjForeign>(0);
    f->objClass = cls;
    return f;
}

ObjClass* Vm::newSingleClass(int numFields, ObjString* name) {
    auto* c = allocate<ObjClass>(0);
    c->numFields = numFields;
    c->name = name;
    return c;
}

// Makes a pair: Point gets a class of its own named Point metaclass. The metaclass binds to
// classClass and not to the superclass's metaclass, so methods held there are not inherited by
// subclasses.
ObjClass* Vm::newClass(ObjClass* superclass, int numFields, ObjString* name) {
    std::string metaName(name->bytes());
    metaName += " metaclass";
    ObjClass* meta = newSingleClass(0, newString(metaName));
    meta->objClass = classClass;
    // While the core is being set up classClass can still be null; the metaclass then starts with
    // no inherited methods.
    if (classClass) meta->bindSuperclass(classClass);
    ObjClass* cls = newSingleClass(numFields, name);
    cls->objClass = meta;
    cls->bindSuperclass(superclass);
    return cls;
}

// The module is not entered in modules, so until the caller registers it or makes it reachable in
// another way, a collection would free it.
ObjModule* Vm::newModule(ObjString* name) {
    auto* m = allocate<ObjModule>(0);
    m->name = name;
    return m;
}

ObjFn* Vm::newFn(ObjModule* module) {
    auto* f = allocate<ObjFn>(0);
    f->objClass = fnClass;
    f->module = module;
    return f;
}

ObjClosure* Vm::newClosure(ObjFn* fn) {
    // The function's upvalueCount must be final by now, because it fixes the size of the block and
    // is what objectSize later relies on.
    auto* c = allocate<ObjClosure>(sizeof(ObjUpvalue*) * fn->upvalueCount, fn);
    c->objClass = fnClass;
    // Null until the caller fills them in; marking skips null pointers, so a half-filled closure
    // does no harm to the collector.
    for (int i = 0; i < fn->upvalueCount; ++i) c->upvalues()[i] = nullptr;
    return c;
}

ObjFiber* Vm::newFiber(ObjClosure* closure) {
    auto* f = allocate<ObjFiber>(0);
    f->objClass = fiberClass;
    f->stack.resize(64);
    // Slot 0 holds the closure itself, so the stack starts with one value in use.
    f->stack[0] = Value::object(closure);
    f->top = 1;
    f->frames.reserve(32);
    // The first frame starts at the first byte of code. It keeps a raw pointer into the stack's
    // storage, so whatever reallocates the stack must also move the frames' pointers.
    f->frames.push_back({closure->fn->code.data(), closure, f->stack.data()});
    return f;
}

ObjUpvalue* Vm::newUpvalue() {
    return allocate<ObjUpvalue>(0);
}

// The fallback of classOf for an object whose objClass is null; kinds not listed give null.
ObjClass* Vm::builtinClassOf(const Obj* o) const {
    // Objects made while the core bundle itself loaded predate their core class.
    switch (o->type) {
    case ObjType::String:
        return stringClass;
    case ObjType::Fn:
    case ObjType::Closure:
        return fnClass;
    case ObjType::List:
        return listClass;
    case ObjType::Map:
        return mapClass;
    case ObjType::Range:
        return rangeClass;
    case ObjType::Fiber:
        return fiberClass;
    default:
        return nullptr;
    }
}

// ---- foreign-call slots --------------------------------------------------------------------

int Vm::slotCount() const {
    // The window runs from slotStart_ to the fiber's top, so a call with a receiver and two
    // arguments has 3 slots, 0 to 2.
    return slotFiber_ ? static_cast<int>(slotFiber_->top - slotStart_) : 0;
}

Value Vm::getSlot(int slot) const {
    if (!slotFiber_ || slot < 0 || slot >= slotCount()) throw std::out_of_range("no such foreign-call slot");
    return slotFiber_->stack[slotStart_ + slot];
}

void Vm::setSlot(int slot, Value v) {
    if (!slotFiber_ || slot < 0 || slot >= slotCount()) throw std::out_of_range("no such foreign-call slot");
    slotFiber_->stack[slotStart_ + slot] = v;
}

ObjList* Vm::setSlotNewList() {
    ObjList* l = newList();
    setSlot(0, Value::object(l));
    return l;
}

// ---- pins ----------------------------------------------------------------------------------

void Vm::pin(Value v) {
    // Pins are counted: a value pinned twice needs two unpins. Numbers, null and booleans need no
    // pin.
    if (v.isObj()) ++pinned_[v.asObj()];
}

void Vm::unpin(Value v) {
    if (!v.isObj()) return;
    auto it = pinned_.find(v.asObj());
    // Unpinning an object that is not pinned has no effect, and the entry is erased at zero so
    // that the object stops being a root.
    if (it != pinned_.end() && --it->second == 0) pinned_.erase(it);
}

PinnedValue::PinnedValue(Vm& vm, Value v) : vm_(&vm), value_(v) {
    vm.pin(v);
}
PinnedValue::PinnedValue(PinnedValue&& o) noexcept : vm_(o.vm_), value_(o.value_) {
    // The pin passes over without touching the count. The source forgets its VM, so its destructor
    // does not unpin a second time.
    o.vm_ = nullptr;
}
PinnedValue& PinnedValue::operator=(PinnedValue&& o) noexcept {
    // Without this check a self-move would release the pin and then lose it.
    if (this != &o) {
        release();
        vm_ = o.vm_;
        value_ = o.value_;
        o.vm_ = nullptr;
    }
    return *this;
}
PinnedValue::~PinnedValue() {
    release();
}
void PinnedValue::release() {
    // Uses the VM, so a pinned value must be released or destroyed before its VM is.
    if (vm_) vm_->unpin(value_);
    vm_ = nullptr;
}

// ---- collector -----------------------------------------------------------------------------

void Vm::markObject(Obj* o) {
    if (!o || o->marked) return;
    // Marked before it is queued, so an object enters the gray list once per collection and
    // reference cycles come to an end. The explicit list also keeps long chains from using up the
    // native stack.
    o->marked = true;
    gray_.push_back(o);
}

void Vm::markValue(Value v) {
    if (v.isObj()) markObject(v.asObj());
}

void Vm::blacken(Obj* o) {
    markObject(o->objClass);
    switch (o->type) {
    case ObjType::String:
    case ObjType::Range:
    case ObjType::Foreign:
        break;
    case ObjType::Class: {
        auto* c = static_cast<ObjClass*>(o);
        markObject(c->superclass);
        markObject(c->name);
        markValue(c->attributes);
        for (const Method& m : c->methods) markObject(m.closure);
        break;
    }
    case ObjType::Instance: {
        auto* i = static_cast<ObjInstance*>(o);
        for (uint32_t k = 0; k < i->numFields; ++k) markValue(i->fields()[k]);
        break;
    }
    case ObjType::List: {
        auto* l = static_cast<ObjList*>(o);
        for (Value v : l->elements) markValue(v);
        // Counted by capacity, not size, because the spare room is memory held as well. The total
        // sets when the next collection is due.
        liveStorage_ += l->elements.capacity() * sizeof(Value);
        break;
    }
    case ObjType::Map: {
        auto* m = static_cast<ObjMap*>(o);
        for (const auto& e : m->entries) {
            markValue(e.key);
            markValue(e.value);
        }
        liveStorage_ += m->entries.capacity() * sizeof(ObjMap::Entry) + m->index.capacity() * sizeof(ObjMap::Slot);
        break;
    }
    case ObjType::Fn: {
        auto* f = static_cast<ObjFn*>(o);
        for (Value v : f->constants) markValue(v);
        markObject(f->module);
        break;
    }
    case ObjType::Closure: {
        auto* c = static_cast<ObjClosure*>(o);
        markObject(c->fn);
        for (int k = 0; k < c->upvalueCount; ++k) markObject(c->upvalues()[k]);
        break;
    }
    case ObjType::Upvalue: {
        auto* u = static_cast<ObjUpvalue*>(o);
        markValue(u->closed);
        markObject(u->fiber);
        break;
    }
    case ObjType::Fiber: {
        auto* f = static_cast<ObjFiber*>(o);
        // Slots at or above top are leftovers and are not marked, so a value that must survive has
        // to lie below top at a safe point.
        for (size_t k = 0; k < f->top; ++k) markValue(f->stack[k]);
        liveStorage_ += f->stack.capacity() * sizeof(Value);
        for (const CallFrame& fr : f->frames) markObject(fr.closure);
        for (ObjUpvalue* u = f->openUpvalues; u; u = u->nextOpen) markObject(u);
        markValue(f->error);
        break;
    }
    case ObjType::Module: {
        auto* m = static_cast<ObjModule*>(o);
        markObject(m->name);
        for (Value v : m->variables) markValue(v);
        break;
    }
    }
}

void Vm::collectGarbage() {
    liveStorage_ = 0;
    storageSinceGc_ = 0;
    for (ObjClass* c : {boolClass, classClass, fiberClass, fnClass, listClass, mapClass, nullClass, numClass,
                        objectClass, rangeClass, stringClass}) {
        // Core classes that are not set yet are null and are skipped by markObject.
        markObject(c);
    }
    markObject(coreModule_);
    for (auto& [name, m] : modules) markObject(m);
    markObject(fiber);
    markObject(lastModule);
    for (ObjFiber* f : runningFibers_) markObject(f);
    markObject(slotFiber_);
    for (auto& [o, n] : pinned_) markObject(o);
    while (!gray_.empty()) {
        Obj* o = gray_.back();
        gray_.pop_back();
        blacken(o);
    }
    // Pending module builders capture only plain records and the module shells they create
    // on demand, so they hold no heap object that needs marking.
    Obj** link = &objects_;
    while (*link) {
        Obj* o = *link;
        if (o->marked) {
            // Survivors are unmarked during the sweep, so the next collection starts with every
            // object clear.
            o->marked = false;
            link = &o->next;
        } else {
            *link = o->next;
            freeObject(o);
        }
    }
    // The next collection comes once as much again as now lives (objects and the storage of
    // the lists, maps and stacks that survived) has been allocated.
    // A small live heap gets a smaller floor (an eighth of the minimum plus four times what
    // lives), so a script that keeps little cycles through memory that stays in the cache.
    const size_t live = bytesAllocated_ + liveStorage_;
    // With the 8 MiB minimum, 1 MiB live gives a floor of 1 + 4 = 5 MiB, while 2 MiB live would
    // give 9 and is held at 8.
    const size_t floor = std::min(minNextGc_, minNextGc_ / 8 + 4 * live);
    // With 10 MiB of objects and 30 MiB of storage the threshold is 40 MiB. Since storageSinceGc_
    // restarted at 0, that leaves 30 MiB of new allocation before the next run.
    nextGc_ = std::max(floor, bytesAllocated_ + std::max(bytesAllocated_, liveStorage_));
    updateGcDue();
}

// ---- value services ------------------------------------------------------------------------

bool wrenValuesEqual(Value a, Value b) {
    // Identical bits count as equal even for NaN, so a NaN key can be found again in a map.
    if (a.same(b)) return true;
    // Numeric comparison makes 0 equal -0, while two NaNs with different bits stay unequal.
    if (a.isNum() && b.isNum()) return a.asNum() == b.asNum();
    if (!a.isObj() || !b.isObj()) return false;
    Obj* x = a.asObj();
    Obj* y = b.asObj();
    if (x->type != y->type) return false;
    if (x->type == ObjType::String) return static_cast<ObjString*>(x)->equals(static_cast<ObjString*>(y));
    if (x->type == ObjType::Range) {
        auto* r = static_cast<ObjRange*>(x);
        auto* s = static_cast<ObjRange*>(y);
        return r->from == s->from && r->to == s->to && r->isInclusive == s->isInclusive;
    }
    return false;
}

std::string wrenNumToString(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "infinity" : "-infinity";
    // Integers below 1e14 print as their digits under %.14g; skip printf for them.
    if (d > -1e14 && d < 1e14 && d == std::trunc(d)) {
        // Handled apart because the conversion to int64_t would lose the sign of -0.
        if (d == 0) return std::signbit(d) ? "-0" : "0";
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d));
        return std::string(buf, r.ptr);
    }
    // %g at precision 14: fixed form for exponents -4..13, else exponential with at least two
    // exponent digits, trailing zeros stripped in both.
    char buf[40];
    // Rounding to 14 digits prints 0.1 + 0.2 as 0.3, and 1e14, just past the integer path, as
    // 1e+14.
    std::snprintf(buf, sizeof buf, "%.14g", d);
    return buf;
}

std::string wrenValueToString(Value v) {
    if (v.isNull()) return "null";
    if (v.isNum()) return wrenNumToString(v.asNum());
    if (v.isBool()) return v.isTrue() ? "true" : "false";
    Obj* o = v.asObj();
    switch (o->type) {
    case ObjType::Range: {
        auto* r = static_cast<ObjRange*>(o);
        // An inclusive range from 1 to 3 reads 1..3 and an exclusive one 1...3.
        return wrenNumToString(r->from) + (r->isInclusive ? ".." : "...") + wrenNumToString(r->to);
    }
    case ObjType::Fiber:
        return "<fiber>";
    case ObjType::Fn:
    case ObjType::Closure:
        return "<fn>";
    case ObjType::Instance: {
        auto* c = o->objClass;
        return "instance of " + (c && c->name ? c->name->text() : std::string("?"));
    }
    case ObjType::Class: {
        auto* c = static_cast<ObjClass*>(o);
        return c->name ? c->name->text() : std::string();
    }
    case ObjType::String:
        return static_cast<ObjString*>(o)->text();
    default:
        // Lists and maps end up here too: their contents are not written out.
        return "<object>";
    }
}

} // namespace quirn::wren
