// Heap objects of the VM. Every object starts with the `Obj` header: its kind, the collector's
// mark bit, its class and the link of the VM's list of all objects. Layouts are fixed: an
// instance keeps its fields and a closure its upvalues inline after the header, a string its
// bytes; only growable things (lists, maps, method tables, fiber stacks) own a separate buffer.
#pragma once

#include "wren_host/value.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirn::wren {

class Vm;
struct ObjClass;
struct ObjClosure;
struct ObjFn;
struct ObjFiber;
struct ObjModule;

enum class ObjType : uint8_t {
    String,
    Class,
    Instance,
    Foreign,
    List,
    Map,
    Range,
    Fn,
    Closure,
    Upvalue,
    Fiber,
    Module
};

struct Obj {
    ObjType type;
    bool marked = false;
    ObjClass* objClass = nullptr;
    Obj* next = nullptr;
    explicit Obj(ObjType t) : type(t) {}
};

// An immutable byte string; bytes follow the header. Text and hash are derived on first use.
struct ObjString : Obj {
    uint32_t length;
    mutable uint32_t hash = 0;
    mutable bool hashed = false;
    mutable std::unique_ptr<std::string> decoded;

    explicit ObjString(uint32_t len) : Obj(ObjType::String), length(len) {}
    char* chars() { return reinterpret_cast<char*>(this + 1); }
    const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
    std::string_view bytes() const { return {chars(), length}; }
    uint32_t hashCode() const;
    // UTF-8 with every malformed sequence read as U+FFFD.
    const std::string& text() const;
    bool equals(const ObjString* o) const {
        return this == o || (length == o->length && std::memcmp(chars(), o->chars(), length) == 0);
    }
};

// The host's view of a foreign call: the VM with its slot window set.
using ForeignMethod = std::function<void(Vm&)>;
using Primitive = bool (*)(Vm& vm, Value* args);

// Getter and Setter are script methods (Block) whose whole body reads or writes one field of
// `this` (`name { _name }`, `name=(v) { _name = v }`): the interpreter does that in place instead
// of entering a frame, when the receiver is an instance that has the field.
enum class MethodType : uint8_t { None, Primitive, FunctionCall, Foreign, Block, Getter, Setter };

// Num operators the interpreter evaluates in place when both operands are numbers, and the List
// iteration protocol it runs in place for a plain position; every other case (and every other
// method) goes through the primitive.
enum class NumFastOp : uint8_t { None, Add, Sub, Mul, Div, Lt, Gt, Le, Ge, Eq, Ne, ListIterate, ListIteratorValue };

struct Method {
    MethodType type = MethodType::None;
    NumFastOp numOp = NumFastOp::None;
    uint8_t field = 0; // the field a Getter or Setter touches
    union {
        Primitive primitive = nullptr; // MethodType::Primitive
        const ForeignMethod* foreign;  // MethodType::Foreign, owned by the VM
    };
    ObjClosure* closure = nullptr; // MethodType::Block, Getter and Setter
    ObjFn* fn = nullptr;           // closure->fn, read on every call
};

// A number no class has had before: a class takes a new one when it is made and whenever its
// method table changes, so (class address, version) names one table for good, even after the
// class is freed and another is made at its address.
inline uint64_t freshClassVersion() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

struct ObjClass : Obj {
    ObjClass* superclass = nullptr;
    int numFields = 0;                      // -1 for a foreign class
    uint64_t version = freshClassVersion(); // see freshClassVersion; call-site caches compare it
    std::vector<Method> methods;            // written through setMethod
    ObjString* name = nullptr;
    Value attributes;
    ObjClass() : Obj(ObjType::Class) {}
    void bindSuperclass(ObjClass* super);
    void setMethod(uint32_t symbol, const Method& m) {
        if (methods.size() <= symbol) methods.resize(symbol + 1);
        methods[symbol] = m;
        version = freshClassVersion();
    }
    const Method* method(uint32_t symbol) const {
        if (symbol >= methods.size() || methods[symbol].type == MethodType::None) return nullptr;
        return &methods[symbol];
    }
};

struct ObjInstance : Obj {
    uint32_t numFields;
    explicit ObjInstance(uint32_t n) : Obj(ObjType::Instance), numFields(n) {}
    Value* fields() { return reinterpret_cast<Value*>(this + 1); }
};

struct ObjForeign : Obj {
    ObjForeign() : Obj(ObjType::Foreign) {}
};

// Element storage of lists and maps comes from the VM's pool of small blocks (vm.cpp), so the
// short lists a script makes and drops by the thousand cost no trip to malloc; larger storage
// goes to the heap as usual.
void* allocateVmStorage(Vm& vm, size_t bytes);
void freeVmStorage(Vm& vm, void* storage, size_t bytes) noexcept;

template <class T> struct VmStorageAllocator {
    using value_type = T;
    Vm* vm;
    explicit VmStorageAllocator(Vm& v) noexcept : vm(&v) {}
    template <class U> VmStorageAllocator(const VmStorageAllocator<U>& o) noexcept : vm(o.vm) {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocateVmStorage(*vm, n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { freeVmStorage(*vm, p, n * sizeof(T)); }
    template <class U> bool operator==(const VmStorageAllocator<U>& o) const noexcept { return vm == o.vm; }
};

using ValueStorage = std::vector<Value, VmStorageAllocator<Value>>;

struct ObjList : Obj {
    ValueStorage elements;
    explicit ObjList(Vm& vm) : Obj(ObjType::List), elements(VmStorageAllocator<Value>(vm)) {}
};

// Insertion-ordered hash map keyed by Wren equality. Entries live in a dense vector (so an
// iterator is a position); removal leaves a hole that the next positional read compacts away.
struct ObjMap : Obj {
    struct Entry {
        Value key, value;
        bool live;
    };
    std::vector<Entry, VmStorageAllocator<Entry>> entries;
    struct Slot {
        uint32_t hash;
        int32_t entry; // -1 empty, -2 deleted, else the entry's position
    };
    // Open addressing, linear probing; hashes compared before entries.
    std::vector<Slot, VmStorageAllocator<Slot>> index;
    uint32_t count = 0;
    uint32_t holes = 0;
    explicit ObjMap(Vm& vm)
        : Obj(ObjType::Map), entries(VmStorageAllocator<Entry>(vm)), index(VmStorageAllocator<Slot>(vm)) {}

    const Value* find(Value key) const;
    void set(Value key, Value value);
    std::optional<Value> remove(Value key);
    void clear();
    // Dense positional access, 0 <= i < count.
    const Entry& at(uint32_t i);

private:
    int32_t findEntry(Value key, uint32_t hash) const;
    void rebuildIndex(size_t capacity);
    void compact();
};

struct ObjRange : Obj {
    double from, to;
    bool isInclusive;
    ObjRange(double f, double t, bool inc) : Obj(ObjType::Range), from(f), to(t), isInclusive(inc) {}
};

struct ObjModule : Obj {
    ObjString* name = nullptr; // none for the core module
    std::vector<Value> variables;
    std::vector<std::string> variableNames;
    ObjModule() : Obj(ObjType::Module) {}
    std::optional<size_t> findVariable(std::string_view n) const;
    size_t defineVariable(std::string_view n, Value v);
    std::string displayName() const { return name ? std::string(name->bytes()) : std::string("core"); }
};

// What a call site found last: the method of `cls` for `symbol` while the class's version was
// `version`.
struct CallCache {
    const ObjClass* cls = nullptr;
    uint64_t version = 0;
    Method method;
    uint16_t symbol = 0;
};

struct ObjFn : Obj {
    int arity = 0;
    int upvalueCount = 0;
    // Values the deepest point of the code holds beyond those at entry (the receiver and the
    // parameters); found when the code is verified, checked once per call.
    uint32_t stackGrowth = 0;
    std::vector<uint8_t> code; // ends with a guard END byte past the loaded code
    size_t codeLength = 0;     // the loaded code, without the guard
    std::vector<Value> constants;
    ObjModule* module = nullptr;
    std::optional<std::string> debugName;
    std::optional<std::vector<int>> lines;
    // Binding a method rewrites its code for the class (field offsets, the superclass); a body
    // bound once more (a class declared inside a function that runs again) is bound as a copy.
    bool boundAsMethod = false;
    int fieldShift = 0;                // added to its field operands by binding
    std::vector<CallCache> callCaches; // one per cached call site, by its operand
    ObjFn() : Obj(ObjType::Fn) {}
};

struct ObjUpvalue : Obj {
    ObjFiber* fiber = nullptr;
    int64_t stackIndex = -1; // -1 once closed
    Value closed;
    ObjUpvalue* nextOpen = nullptr; // the fiber's open list, descending by index
    ObjUpvalue() : Obj(ObjType::Upvalue) {}
};

struct ObjClosure : Obj {
    ObjFn* fn;
    // Kept here as well as on `fn`: the sweep sizes a dead closure after its function may already
    // have been freed in the same pass.
    int upvalueCount;
    explicit ObjClosure(ObjFn* f) : Obj(ObjType::Closure), fn(f), upvalueCount(f->upvalueCount) {}
    ObjUpvalue** upvalues() { return reinterpret_cast<ObjUpvalue**>(this + 1); }
};

struct CallFrame {
    const uint8_t* ip;
    ObjClosure* closure;
    Value* slots; // slot 0 on the fiber's stack; moved with the stack when it grows
};

// A fiber's call frames. Calls push and pop here on every script call, so the common case is
// an inline store into a preallocated block; only growth past the capacity leaves the loop.
class FrameStack {
public:
    FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;

    bool empty() const { return end_ == data_.get(); }
    size_t size() const { return static_cast<size_t>(end_ - data_.get()); }
    CallFrame& back() { return end_[-1]; }
    CallFrame& operator[](size_t i) { return data_[i]; }
    const CallFrame& operator[](size_t i) const { return data_[i]; }
    const CallFrame* begin() const { return data_.get(); }
    const CallFrame* end() const { return end_; }
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    // The new frame; references to older frames stay valid only until the next push.
    CallFrame* push(const uint8_t* ip, ObjClosure* closure, Value* slots) {
        if (size() == capacity_) [[unlikely]]
            grow(capacity_ ? capacity_ * 2 : 8);
        return place(ip, closure, slots);
    }
    void push_back(const CallFrame& f) { push(f.ip, f.closure, f.slots); }
    void pop_back() { --end_; }

    // Calls made by scripts go through `enter`, which refuses a frame beyond the depth cap (null).
    // The cap and the capacity are checked with one comparison against `limit_`.
    void setDepthCap(size_t cap) {
        depthCap_ = cap;
        limit_ = data_.get() + std::min(capacity_, depthCap_);
    }
    CallFrame* enter(const uint8_t* ip, ObjClosure* closure, Value* slots) {
        if (end_ >= limit_) [[unlikely]] {
            if (size() >= depthCap_) return nullptr;
            grow(std::min(capacity_ ? capacity_ * 2 : 8, depthCap_));
        }
        return place(ip, closure, slots);
    }
    // After the fiber's stack moved from the address `from` (no longer valid) to `to`.
    void rebase(uintptr_t from, Value* to) {
        for (CallFrame* f = data_.get(); f != end_; ++f) {
            f->slots = to + (reinterpret_cast<uintptr_t>(f->slots) - from) / sizeof(Value);
        }
    }

private:
    CallFrame* place(const uint8_t* ip, ObjClosure* closure, Value* slots) {
        CallFrame* f = end_++;
        f->ip = ip;
        f->closure = closure;
        f->slots = slots;
        return f;
    }
    void grow(size_t n) {
        const size_t count = size();
        auto bigger = std::make_unique<CallFrame[]>(n);
        for (size_t i = 0; i < count; ++i) bigger[i] = data_[i];
        data_ = std::move(bigger);
        capacity_ = n;
        end_ = data_.get() + count;
        limit_ = data_.get() + std::min(capacity_, depthCap_);
    }

    std::unique_ptr<CallFrame[]> data_;
    CallFrame* end_ = nullptr;
    CallFrame* limit_ = nullptr; // data_ + min(capacity_, depthCap_)
    size_t capacity_ = 0;
    size_t depthCap_ = SIZE_MAX;
};

struct ObjFiber : Obj {
    std::vector<Value> stack; // its size is the capacity; `top` is the live height
    size_t top = 0;
    FrameStack frames;
    ObjUpvalue* openUpvalues = nullptr; // descending by stackIndex
    Value error;
    uint64_t stepsLeft = 0; // calls and loop iterations the running host entry may still make
    ObjFiber() : Obj(ObjType::Fiber) {}
};

} // namespace quirn::wren
