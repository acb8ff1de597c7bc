// The embedding API of the Wren runtime: the `Vm`, its object allocation and collector, the
// foreign-call slot window, and the entry points that load containers and call into scripts.
//
// Failures come in three kinds: `WbcFormatException` (malformed container bytes, wbc_reader.h),
// `WbcLoadException` (a container that does not fit this VM) and `WrenHostError` (malformed
// code found while running). A Wren runtime error is never thrown: it is reported through the
// error callback and the call gives InterpretResult::RuntimeError.
#pragma once

#include "wren_host/objects.h"
#include "wren_host/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quirn::wren {

struct WbcBundle;
struct WbcChunk;

enum class InterpretResult { Success, RuntimeError };

struct CallResult {
    InterpretResult result = InterpretResult::RuntimeError;
    Value value;
};

class WbcLoadException : public std::runtime_error {
public:
    explicit WbcLoadException(const std::string& message)
        : std::runtime_error("WbcLoadException: " + message), message_(message) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// Malformed bytecode met while running; the VM stays usable for later runs.
class WrenHostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A state error of core initialisation ("core bundle failed to load", "core is missing Bool").
class WrenStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using ForeignBinder = std::function<ForeignMethod(const std::string& module, const std::string& className,
                                                  bool isStatic, const std::string& signature)>;
using ErrorCallback = std::function<void(const std::string& module, int line, const std::string& message)>;
using WriteCallback = std::function<void(const std::string& text)>;

class Vm;

// Keeps a value alive across collections while the host holds it.
class PinnedValue {
public:
    PinnedValue() = default;
    PinnedValue(Vm& vm, Value v);
    PinnedValue(PinnedValue&& o) noexcept;
    PinnedValue& operator=(PinnedValue&& o) noexcept;
    PinnedValue(const PinnedValue&) = delete;
    PinnedValue& operator=(const PinnedValue&) = delete;
    ~PinnedValue();
    Value value() const { return value_; }

private:
    void release();
    Vm* vm_ = nullptr;
    Value value_;
};

struct VmLimits {
    // Budget of one host entry (module body, chunk, callMethod), counted in calls and loop
    // iterations; a script that spends it ends with a runtime error instead of freezing the app.
    uint64_t stepBudget = 200'000'000;
    size_t maxCallDepth = 4096;
};

class Vm {
public:
    Vm(ForeignBinder binder, ErrorCallback errorCallback, WriteCallback writeCallback);
    ~Vm();
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // Symbols: method signatures interned once per VM.
    uint32_t symbol(std::string_view signature);
    std::optional<uint32_t> findSymbol(std::string_view signature) const;
    const std::vector<std::string>& symbolNames() const { return symbolNames_; }

    ObjModule* getModule(const ObjString* name) const; // null name: the core module
    ObjModule* getModule(std::string_view name) const;
    ObjModule* coreModule() const { return coreModule_; }

    // Sets the running fiber's error to the text; answers false so a primitive can end with it.
    bool runtimeError(std::string_view text);
    void write(const std::string& text) {
        if (writeCallback_) writeCallback_(text);
    }

    // Allocation. Objects are collected only at safe points of the interpreter.
    ObjString* newString(std::string_view bytes);
    Value stringValue(std::string_view bytes) { return Value::object(newString(bytes)); }
    ObjString* newStringConcat(std::string_view a, std::string_view b);
    ObjString* newStringFromText(std::string_view text); // UTF-8 host text, bad sequences as U+FFFD
    ObjList* newList(size_t n = 0);
    ObjMap* newMap();
    ObjRange* newRange(double from, double to, bool inclusive);
    ObjInstance* newInstance(ObjClass* cls);
    ObjForeign* newForeign(ObjClass* cls);
    ObjClass* newSingleClass(int numFields, ObjString* name);
    ObjClass* newClass(ObjClass* superclass, int numFields, ObjString* name);
    ObjModule* newModule(ObjString* name);
    ObjFn* newFn(ObjModule* module);
    ObjClosure* newClosure(ObjFn* fn);
    ObjFiber* newFiber(ObjClosure* closure);
    ObjUpvalue* newUpvalue();

    ObjClass* classOf(Value v) const {
        if (v.isNum()) return numClass;
        if (v.isObj()) {
            const Obj* o = v.asObj();
            return o->objClass ? o->objClass : builtinClassOf(o);
        }
        return v.isNull() ? nullClass : boolClass;
    }

    // Foreign-call slots: slot 0 is the receiver and becomes the result.
    bool inForeignCall() const { return slotFiber_ != nullptr; }
    int slotCount() const;
    Value getSlot(int slot) const;
    void setSlot(int slot, Value v);
    void setSlotNull() { setSlot(0, Value::null()); }
    ObjList* setSlotNewList();
    void setSlotDouble(int slot, double d) { setSlot(slot, Value::number(d)); }
    void setSlotString(int slot, std::string_view bytes) { setSlot(slot, stringValue(bytes)); }

    // Collector.
    void collectGarbage();
    size_t bytesAllocated() const { return bytesAllocated_; }
    // Growth of a list's or map's storage since the last collection; it paces the collector
    // like object allocation does.
    void noteStorageGrowth(size_t bytes) {
        storageSinceGc_ += bytes;
        updateGcDue();
    }
    size_t objectCount() const { return objectCount_; }
    // Storage growth counted since the last collection, and the bytes of freed blocks the VM
    // keeps for reuse (objects and list storage alike).
    size_t storageSinceCollection() const { return storageSinceGc_; }
    size_t pooledBytes() const { return pooledBytes_; }
    // Object bytes plus storage growth at which the next collection is due.
    size_t nextCollectionAt() const { return nextGc_; }
    void setGcThreshold(size_t minimumBytes) {
        minNextGc_ = nextGc_ = minimumBytes;
        updateGcDue();
    }
    void pin(Value v);
    void unpin(Value v);

    VmLimits& limits() { return limits_; }

    // Core classes, filled in by initializeCore.
    ObjClass *boolClass = nullptr, *classClass = nullptr, *fiberClass = nullptr, *fnClass = nullptr,
             *listClass = nullptr, *mapClass = nullptr, *nullClass = nullptr, *numClass = nullptr,
             *objectClass = nullptr, *rangeClass = nullptr, *stringClass = nullptr;

    // The fiber being run; none after a runtime error.
    ObjFiber* fiber = nullptr;
    ObjModule* lastModule = nullptr;

    // Loaded modules by name; the core module is kept apart (coreModule()).
    std::unordered_map<std::string, ObjModule*> modules;
    // A builder makes a module of a loaded bundle ready and gives its body closure.
    std::unordered_map<std::string, std::function<ObjClosure*()>> pendingModules;

    void setCoreModule(ObjModule* m) { coreModule_ = m; }
    const ForeignMethod* bindForeign(const std::string& module, const std::string& className, bool isStatic,
                                     const std::string& signature);
    void reportError(ObjFiber* fiber);

    // Interpreter entry points (interpreter.cpp).
    InterpretResult runInterpreter(ObjFiber* fiber);
    InterpretResult runClosure(ObjClosure* closure);

private:
    friend class PinnedValue;
    friend void* allocateVmStorage(Vm& vm, size_t bytes);
    friend void freeVmStorage(Vm& vm, void* storage, size_t bytes) noexcept;
    ObjClass* builtinClassOf(const Obj* o) const;
    template <class T, class... Args> T* allocate(size_t extra, Args&&... args);
    void freeObject(Obj* o);
    void markValue(Value v);
    void markObject(Obj* o);
    void blacken(Obj* o);
    friend struct Interpreter;

    ForeignBinder binder_;
    ErrorCallback errorCallback_;
    WriteCallback writeCallback_;
    std::vector<std::string> symbolNames_;
    std::unordered_map<std::string, uint32_t> symbolTable_;
    ObjModule* coreModule_ = nullptr;
    std::vector<std::unique_ptr<ForeignMethod>> foreignMethods_;

    ObjFiber* slotFiber_ = nullptr;
    size_t slotStart_ = 0;

    // Freed small objects are kept by size (16-byte steps up to 256 bytes) and handed out again,
    // so the instances, lists and closures a script makes and drops cost no trip to malloc.
    static constexpr size_t kBlockStep = 16, kBlockClasses = 16, kMaxPooledBytes = size_t{32} << 20;
    void* allocateBlock(size_t size);
    void freeBlock(void* block, size_t size);
    void* freeBlocks_[kBlockClasses] = {};
    size_t pooledBytes_ = 0;
    // When the pool has no block of a size (before the first collection, or while the heap
    // grows), small blocks are cut from 64 KiB chunks rather than taken from malloc one by one.
    // Chunks go back only with the VM, so a freed block of a chunk is always pooled; once
    // kMaxChunkBytes of chunks exist, blocks come from malloc one at a time again.
    static constexpr size_t kChunkBytes = size_t{64} << 10, kMaxChunkBytes = size_t{16} << 20;
    void* carveBlock(size_t blockBytes);
    bool inChunk(const void* block) const;
    std::vector<char*> chunks_; // ascending by address
    char* chunkNext_ = nullptr;
    char* chunkEnd_ = nullptr;
    bool smallBlocksFromMalloc_ = false; // set once the chunks are all used

    Obj* objects_ = nullptr;
    size_t bytesAllocated_ = 0;
    size_t objectCount_ = 0;
    // The first collection comes early (little lives at the start); later ones once as much
    // again as lives has been allocated, and at least minNextGc_ (less for a small live heap).
    size_t nextGc_ = 1u << 20;
    size_t minNextGc_ = 8u << 20;
    size_t liveStorage_ = 0;
    size_t storageSinceGc_ = 0;
    // Set once allocation passes the threshold: the interpreter's safe points test only this.
    bool gcDue_ = false;
    // Set once a core Num operator is replaced: the loader's number-operator opcodes then make
    // the full call.
    bool numOperatorReplaced_ = false;
    // The same for the core List's iterate(_) and iteratorValue(_).
    bool listIterationReplaced_ = false;
    void updateGcDue() { gcDue_ = bytesAllocated_ + storageSinceGc_ > nextGc_; }
    std::vector<Obj*> gray_;
    std::unordered_map<Obj*, int> pinned_;
    std::vector<ObjFiber*> runningFibers_; // fibers of the entries in progress (roots)
    VmLimits limits_;
};

// Values.
std::string wrenNumToString(double d);
std::string wrenValueToString(Value v);
bool wrenValuesEqual(Value a, Value b);

// Loader and embedding API (loader.cpp).
InterpretResult loadBundle(Vm& vm, std::span<const uint8_t> bytes);
InterpretResult runBundle(Vm& vm, const WbcBundle& bundle);
InterpretResult loadChunk(Vm& vm, std::span<const uint8_t> bytes);
InterpretResult runChunk(Vm& vm, const WbcChunk& chunk);
std::optional<Value> findVariable(Vm& vm, std::string_view module, std::string_view variable);
CallResult callMethod(Vm& vm, Value receiver, std::string_view signature, std::span<const Value> arguments);

// Core library (core_library.cpp).
void initializeCore(Vm& vm, std::span<const uint8_t> coreBundle);

// Instruction length at a position: 0 past the end or for a byte that is no opcode.
int instructionLength(const ObjFn* fn, size_t position);
// Rewrites verified code's CALL_1s of the core Num operators (`+(_)` .. `!=(_)`) into the
// interpreter's own opcodes, which compute two numbers in place and otherwise make the call.
void specializeNumberCalls(Vm& vm, ObjFn* fn);
// After specializeNumberCalls: gives call sites their caches and runs pairs of instructions as
// one where the first is followed by the second (a comparison and its JUMP_IF, a local and a call
// on it, a jump to RETURN, ...).
void fuseInstructions(ObjFn* fn);
// Both of the above for the core's own code, loaded before its primitives were bound: every
// function reachable from the core's classes (their methods and static methods) and closures.
void finishCoreCode(Vm& vm, ObjModule* core);
inline uint16_t readShort(const uint8_t* code, size_t position) {
    return static_cast<uint16_t>((code[position] << 8) | code[position + 1]);
}

} // namespace quirn::wren
