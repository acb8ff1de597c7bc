// The bytecode interpreter: one loop over the opcode byte with the frame's function, code,
// stack window and instruction pointer held in locals, reloaded only when the frame changes.
// GCC and Clang dispatch through a table of label addresses (computed goto); other compilers
// use the switch.
//
// The loader verified every function's instruction stream (operands inside the code, constant
// kinds and indices, jump targets on instruction starts, module-variable slots, upvalue
// indices, and the number of values on the stack along every path: pops never go below the
// frame's slot 0, locals and captured locals lie below the top), so the loop reads operands
// and pushes and pops without bounds checks. Stack room for a function's deepest point is made
// once, when its frame is entered. What depends on the running state is checked here, cheaply:
// fields only inside the instance, methods are called with at least their parameters, and each
// host entry has a budget of calls and loop iterations and a cap on call depth.
#include "wren_host/opcodes.h"
#include "wren_host/step_budget.h"
#include "wren_host/vm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <unordered_set>

#if defined(__GNUC__) || defined(__clang__)
#ifndef QUIRN_WREN_COMPUTED_GOTO
// The surrounding test leaves a value given by the build alone, so defining the macro as 0 selects
// the switch loop under GCC and Clang too.
#define QUIRN_WREN_COMPUTED_GOTO 1
#endif
// The double negation turns any true value into 1, which can then be compared with the expected 0.
// This only guides how the branch is laid out; the condition's result stays the same.
#define QUIRN_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#undef QUIRN_WREN_COMPUTED_GOTO
// A value given by the build is dropped first, because label addresses are an extension that other
// compilers may not have.
#define QUIRN_WREN_COMPUTED_GOTO 0
#define QUIRN_UNLIKELY(x) (x)
#endif

namespace quirn::wren {

namespace {

// The interpreter's own opcodes, past the container's: CALL_1 of a core Num operator, in the
// order of NumFastOp::Add .. NumFastOp::Ne. Only the loader writes them, into verified code;
// a container byte with these values is refused as an unknown opcode.
constexpr uint8_t kNumCallBase = kOpCount;
// Four arithmetic operators and then six comparisons. The handlers NUM_CALL(0) to NUM_CALL(9) must
// keep the same order.
constexpr int kNumCallCount = 10;
// A Num comparison (NumFastOp::Lt .. Ne) whose next instruction is JUMP_IF: when it is evaluated
// in place, the jump is taken or stepped over in the same handler. The JUMP_IF stays in the code,
// so a jump to it and the full call both still find it.
constexpr uint8_t kNumBranchBase = kNumCallBase + kNumCallCount;
constexpr int kNumBranchCount = 6;
// Add, Sub, Mul and Div take places 0 to 3. Branch opcode k therefore stands for call opcode 4 +
// k: branch 0 is Lt, branch 5 is Ne.
constexpr int kFirstCompare = 4; // NumFastOp::Lt's place among the NUM_CALL opcodes
// LOAD_LOCAL_k whose next instruction is CALL_0: pushes the local and goes on with that CALL_0
// without a dispatch. The CALL_0 stays in the code for jumps that land on it.
constexpr uint8_t kLocalCallBase = kNumBranchBase + kNumBranchCount;
// One for each of LOAD_LOCAL_0 to LOAD_LOCAL_8.
constexpr int kLocalCallCount = 9;
// A JUMP that lands on RETURN: returns in place.
constexpr uint8_t kReturnJump = kLocalCallBase + kLocalCallCount;
// LOAD_FIELD_THIS whose next instruction returns (RETURN, or a jump to one): pushes the field and
// returns. Its operand is a field, like LOAD_FIELD_THIS's.
constexpr uint8_t kFieldReturn = kReturnJump + 1;
// LOAD_FIELD_THIS followed by LOAD_MODULE_VAR: both pushes in one step.
constexpr uint8_t kFieldModuleVar = kFieldReturn + 1;
// LOAD_MODULE_VAR followed by a fused comparison and branch (kNumBranchBase + k).
constexpr uint8_t kModuleVarBranchBase = kFieldModuleVar + 1;
// LOAD_LOCAL_k followed by a CALL_1 that is no Num operator.
constexpr uint8_t kLocalCall1Base = kModuleVarBranchBase + kNumBranchCount;
// CALL_1 of the core List's iterate(_) and iteratorValue(_): a list and a whole-number position
// are answered in place, anything else makes the call.
constexpr uint8_t kListIterate = kLocalCall1Base + kLocalCallCount;
constexpr uint8_t kListIteratorValue = kListIterate + 1;
// CALL_0, CALL_1 and CALL_2 whose operand is the index of their CallCache in the function (the
// cache holds the symbol).
constexpr uint8_t kCall0Cached = kListIteratorValue + 1;
// The three cached calls must stay consecutive: the fusing code adds the argument count to
// `kCall0Cached`, and `instructionLength` tests them as one range.
constexpr uint8_t kCall1Cached = kCall0Cached + 1;
constexpr uint8_t kCall2Cached = kCall1Cached + 1;
constexpr uint8_t kPrivateEnd = kCall2Cached + 1;
// An opcode is one byte and the dispatch table has 256 entries, so the build stops here if the
// private opcodes outgrow that.
static_assert(kPrivateEnd <= 256);

bool isOp(uint8_t byte, Op op) {
    return byte == static_cast<uint8_t>(op);
}

// Relies on these nine opcodes being consecutive. LOAD_LOCAL, whose slot is an operand, is not one
// of them and takes part in no fused pair.
bool isLoadLocalK(uint8_t op) {
    return op >= static_cast<uint8_t>(Op::LOAD_LOCAL_0) && op <= static_cast<uint8_t>(Op::LOAD_LOCAL_8);
}

// What the core List's iterate(_) (`op` ListIterate) or iteratorValue(_) (ListIteratorValue)
// answers for a whole position in range, as its primitive would; false for any other position,
// which the primitive itself must see.
inline bool listIterationInPlace(const ObjList* list, double position, NumFastOp op, Value& answer) {
    const auto count = static_cast<int64_t>(list->elements.size());
    // Written as a negated "in range" so that NaN, which fails both comparisons, is turned away as
    // well. An empty list has no position in range.
    if (!(position >= 0 && position < static_cast<double>(count))) return false;
    const auto i = static_cast<int64_t>(position);
    // A fractional position such as 1.5 becomes 1 in the cast and no longer equals itself, so it
    // goes to the primitive.
    if (static_cast<double>(i) != position) return false;
    if (op == NumFastOp::ListIterate) {
        // The answer is the next position, or false after the last element: in a list of three, 0
        // gives 1, 1 gives 2, and 2 gives false, which ends the loop.
        answer = i + 1 < count ? Value::numberUnchecked(static_cast<double>(i + 1)) : Value::boolean(false);
    } else {
        answer = list->elements[static_cast<size_t>(i)];
    }
    return true;
}

} // namespace

// These opcodes keep a field index in the byte behind them, which binding a method to a class
// shifts. The two fused forms must be listed because a body may already be fused when it is bound
// or copied; leaving one out would make it read a field of the superclass. The range relies on the
// four field opcodes being consecutive.
bool hasFieldOperand(uint8_t op) {
    return (op >= static_cast<uint8_t>(Op::LOAD_FIELD_THIS) && op <= static_cast<uint8_t>(Op::STORE_FIELD)) ||
           op == kFieldReturn || op == kFieldModuleVar;
}

// Replaces frequent instructions and pairs by private opcodes, in place. `specializeNumberCalls`
// must run first: it recognises CALL_1 by its symbol operand, which is overwritten here by a cache
// index.
void fuseInstructions(ObjFn* fn) {
    uint8_t* code = fn->code.data();
    // Every CALL_0, CALL_1 (that no Num or List opcode took) and CALL_2 gets a cache of its own
    // (up to the operand's range); its operand becomes the cache's index.
    for (size_t pos = 0; pos < fn->codeLength;) {
        // Taken while the opcode is still the original one. The cached form is three bytes long
        // too, so the step at the end of the loop stays right.
        const int len = instructionLength(fn, pos);
        const uint8_t op = code[pos];
        if (len == 0 || isOp(op, Op::END)) break;
        // A cache index has to fit the two-byte operand. Once 65535 caches exist, further calls
        // keep their plain opcode and look their method up on each call.
        if ((isOp(op, Op::CALL_0) || isOp(op, Op::CALL_1) || isOp(op, Op::CALL_2)) && fn->callCaches.size() < 0xFFFF) {
            const auto site = static_cast<uint16_t>(fn->callCaches.size());
            CallCache cache;
            // The symbol must be saved before the operand bytes are overwritten below.
            cache.symbol = readShort(code, pos + 1);
            fn->callCaches.push_back(cache);
            code[pos] = static_cast<uint8_t>(kCall0Cached + (op - static_cast<uint8_t>(Op::CALL_0)));
            // High byte first, as READ_SHORT expects: index 300 is stored as 1 and 44.
            code[pos + 1] = static_cast<uint8_t>(site >> 8);
            code[pos + 2] = static_cast<uint8_t>(site & 0xFF);
        }
        pos += static_cast<size_t>(len);
    }
    // Two walks: the second pairs instructions with ones the first has rewritten. Each rewrite
    // changes only the first byte of an instruction, so lengths and jump targets stay.
    for (int walk = 0; walk < 2; ++walk) {
        for (size_t pos = 0; pos < fn->codeLength;) {
            const uint8_t op = code[pos];
            const int len = instructionLength(fn, pos);
            if (len == 0 || isOp(op, Op::END)) break;
            const size_t next = pos + static_cast<size_t>(len);
            // At the end of the code END stands in for the missing neighbour, and no pair below
            // matches it.
            const uint8_t following = next < fn->codeLength ? code[next] : static_cast<uint8_t>(Op::END);
            if (walk == 0) {
                if (op >= kNumCallBase + kFirstCompare && op < kNumCallBase + kNumCallCount &&
                    isOp(following, Op::JUMP_IF)) {
                    // For `if (a < b)`, the less-than call at place 4 becomes branch 0. Only this
                    // byte changes; the symbol and the JUMP_IF behind it stay, and the full call
                    // needs both.
                    code[pos] = static_cast<uint8_t>(kNumBranchBase + (op - kNumCallBase - kFirstCompare));
                } else if (isLoadLocalK(op) && following == kCall0Cached) {
                    code[pos] = static_cast<uint8_t>(kLocalCallBase + (op - static_cast<uint8_t>(Op::LOAD_LOCAL_0)));
                } else if (isLoadLocalK(op) && following == kCall1Cached) {
                    code[pos] = static_cast<uint8_t>(kLocalCall1Base + (op - static_cast<uint8_t>(Op::LOAD_LOCAL_0)));
                } else if (isOp(op, Op::JUMP)) {
                    // A jump's offset counts from the byte after its operand, which is `next`.
                    // With `next` at 20 and an offset of 7 the target is 27.
                    const size_t target = next + readShort(code, pos + 1);
                    // The offset bytes stay in place although the return handler does not read
                    // them, so the instruction keeps its length of three.
                    if (target < fn->codeLength && isOp(code[target], Op::RETURN)) code[pos] = kReturnJump;
                }
            } else if (isOp(op, Op::LOAD_FIELD_THIS)) {
                // `kReturnJump` comes from the first walk, possibly from an instruction further
                // on, so this pairing has to wait for the second.
                if (isOp(following, Op::RETURN) || following == kReturnJump) {
                    code[pos] = kFieldReturn;
                } else if (isOp(following, Op::LOAD_MODULE_VAR)) {
                    code[pos] = kFieldModuleVar;
                }
            } else if (isOp(op, Op::LOAD_MODULE_VAR) && following >= kNumBranchBase &&
                       following < kNumBranchBase + kNumBranchCount) {
                // The comparison behind this load already carries its own fused jump from the
                // first walk, so one dispatch now covers the load, the comparison and the branch.
                code[pos] = static_cast<uint8_t>(kModuleVarBranchBase + (following - kNumBranchBase));
            }
            pos = next;
        }
    }
}

// Rewrites the functions reachable from the core module: closures held in its variables, the
// methods of its classes, and functions nested in those. The Num and List methods must be in place
// by now, since `specializeNumberCalls` asks them which symbols are operators.
void finishCoreCode(Vm& vm, ObjModule* core) {
    std::vector<ObjFn*> work;
    std::unordered_set<ObjFn*> seen;
    auto add = [&](ObjClosure* closure) {
        // `seen` holds functions, not closures, so a function reached by several routes is
        // rewritten once. A null closure, from a method without a script body, is ignored.
        if (closure && seen.insert(closure->fn).second) work.push_back(closure->fn);
    };
    for (Value v : core->variables) {
        if (!v.isObj()) continue;
        if (v.asObj()->type == ObjType::Closure) add(static_cast<ObjClosure*>(v.asObj()));
        if (v.asObj()->type != ObjType::Class) continue;
        auto* cls = static_cast<ObjClass*>(v.asObj());
        // Static methods sit in the table of the class's own class, so both tables have to be
        // searched.
        for (ObjClass* table : {cls, cls->objClass}) {
            if (!table) continue;
            for (const Method& m : table->methods) add(m.closure);
        }
    }
    // A work list instead of recursion, so deeply nested functions do not use up the host's stack.
    while (!work.empty()) {
        ObjFn* fn = work.back();
        work.pop_back();
        specializeNumberCalls(vm, fn);
        fuseInstructions(fn);
        // A nested function is a constant of the function that creates closures from it, so
        // scanning the constants reaches it.
        for (Value c : fn->constants) {
            if (c.isObj() && c.asObj()->type == ObjType::Fn) {
                auto* inner = static_cast<ObjFn*>(c.asObj());
                if (seen.insert(inner).second) work.push_back(inner);
            }
        }
    }
}

// Marks calls that may turn out to be number operators or list iteration, judged by the symbol
// alone. What the operands are is not known here; the handlers test that on each run and otherwise
// make the ordinary call.
void specializeNumberCalls(Vm& vm, ObjFn* fn) {
    // Without a Num class there are no operator methods to compare symbols with, so the code is
    // left as it is.
    if (!vm.numClass) return;
    for (size_t pos = 0; pos < fn->codeLength;) {
        const uint8_t op = fn->code[pos];
        const int len = instructionLength(fn, pos);
        if (len == 0 || op == static_cast<uint8_t>(Op::END)) break;
        if (op == static_cast<uint8_t>(Op::CALL_1)) {
            const uint16_t symbol = readShort(fn->code.data(), pos + 1);
            const Method* m = vm.numClass->method(symbol);
            const Method* listMethod = vm.listClass ? vm.listClass->method(symbol) : nullptr;
            // The range test and the arithmetic below rely on Add to Ne being consecutive in
            // `NumFastOp`: Lt, four places after Add, gives `kNumCallBase` + 4. The symbol operand
            // is left alone for the full call.
            if (m && m->numOp >= NumFastOp::Add && m->numOp <= NumFastOp::Ne) {
                fn->code[pos] =
                    static_cast<uint8_t>(kNumCallBase + static_cast<int>(m->numOp) - static_cast<int>(NumFastOp::Add));
            } else if (listMethod && listMethod->numOp == NumFastOp::ListIterate) {
                // For a symbol that is a Num operator the branch above wins; the list forms are
                // tried only after it.
                fn->code[pos] = kListIterate;
            } else if (listMethod && listMethod->numOp == NumFastOp::ListIteratorValue) {
                fn->code[pos] = kListIteratorValue;
            }
        }
        pos += static_cast<size_t>(len);
    }
}

// Length in bytes, opcode included, or 0 when it cannot be told, at which the walks over the code
// stop. A private opcode has the length of the single instruction it replaced, so a walk finds the
// same starts before and after fusing. A new private opcode needs its length here.
int instructionLength(const ObjFn* fn, size_t position) {
    if (position >= fn->code.size()) return 0;
    const uint8_t op = fn->code[position];
    if (op >= kNumCallBase && op < kNumCallBase + kNumCallCount) return 3;
    if (op >= kNumBranchBase && op < kNumBranchBase + kNumBranchCount) return 3;
    // One byte, although the handler runs two instructions: the call behind the load is still
    // there and is walked separately.
    if (op >= kLocalCallBase && op < kLocalCallBase + kLocalCallCount) return 1;
    if (op == kReturnJump) return 3;
    if (op == kFieldReturn || op == kFieldModuleVar) return 2;
    if (op >= kModuleVarBranchBase && op < kModuleVarBranchBase + kNumBranchCount) return 3;
    if (op >= kLocalCall1Base && op < kLocalCall1Base + kLocalCallCount) return 1;
    if (op == kListIterate || op == kListIteratorValue) return 3;
    if (op >= kCall0Cached && op <= kCall2Cached) return 3;
    // The one length that depends on the constants: opcode, two-byte constant index, then two
    // bytes for each captured variable. A function with two upvalues takes 3 + 2 * 2 = 7 bytes.
    if (op == static_cast<uint8_t>(Op::CLOSURE)) {
        if (position + 2 >= fn->code.size()) return 0;
        const uint16_t k = readShort(fn->code.data(), position + 1);
        if (k >= fn->constants.size()) return 0;
        Value c = fn->constants[k];
        // Answering 0 for any other constant has a second use: whoever got a length for a CLOSURE
        // may cast its constant to a function without a test, as `bindMethodCode` does.
        if (!c.isObj() || c.asObj()->type != ObjType::Fn) return 0;
        return 3 + 2 * static_cast<ObjFn*>(c.asObj())->upvalueCount;
    }
    return staticLength(op);
}

namespace {

std::string errorObjectText(Value v) {
    if (v.isNum()) {
        char buf[64];
        // The shortest text of a double that reads back the same is well below 64 characters, so
        // the error code needs no look.
        auto r = std::to_chars(buf, buf + sizeof buf, v.asNum());
        return std::string(buf, r.ptr);
    }
    return wrenValueToString(v);
}

std::string fnLabel(const ObjFn* fn) {
    return fn->debugName ? *fn->debugName : std::string("<fn>");
}

// Kept out of line so the dispatch loop's registers are not spent on building messages.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void throwHostErrorIn(const char* what, const ObjFn* fn) {
    throw WrenHostError(std::string(what) + " in " + fnLabel(fn));
}

} // namespace

// Calls back once with the message and then once for each script frame, innermost first. The
// frames must still be on the fiber with their positions stored, so this runs before the run is
// torn down.
void Vm::reportError(ObjFiber* f) {
    if (!errorCallback_) return;
    Value e = f->error;
    std::string message;
    if (e.isObj() && e.asObj()->type == ObjType::String) {
        message = static_cast<ObjString*>(e.asObj())->text();
    } else {
        message = "error object: " + errorObjectText(e);
    }
    // The empty module name and the line -1 set the message apart from the trace entries that
    // follow it.
    errorCallback_("", -1, message);
    // The test comes before the decrement, so the loop ends after index 0 without the unsigned
    // counter wrapping inside the body.
    for (size_t i = f->frames.size(); i-- > 0;) {
        const CallFrame& fr = f->frames[i];
        const ObjFn* fn = fr.closure->fn;
        // Frames of the core module are left out of the trace, which then shows the script's own
        // functions only.
        if (fn->module == coreModule_) continue;
        int line = 0;
        const size_t pos = static_cast<size_t>(fr.ip - fn->code.data());
        // `ip` is already past the bytes that were read, so the byte before it belongs to the
        // instruction being run, or to the call a waiting frame made. Without line data, or at
        // position 0, the line stays 0.
        if (fn->lines && pos >= 1 && pos - 1 < fn->lines->size()) line = (*fn->lines)[pos - 1];
        errorCallback_(fn->module ? fn->module->displayName() : std::string("core"), line, fnLabel(fn));
    }
}

// Has no data of its own: what these functions work on is in the `Vm`, the fiber and the locals of
// `run`.
struct Interpreter {
    // Open upvalues are linked from the highest stack index down, so closing takes them from the
    // head until one lies below `from`. With 7, 5 and 2 open, a `from` of 5 closes 7 and 5 and
    // leaves 2; a `from` of 0 closes the whole list.
    static void closeUpvalues(ObjFiber* fiber, size_t from) {
        while (fiber->openUpvalues && fiber->openUpvalues->stackIndex >= static_cast<int64_t>(from)) {
            ObjUpvalue* u = fiber->openUpvalues;
            // The value moves into the upvalue while its stack slot still holds it; afterwards the
            // slot may be reused and closures go on with their own copy.
            u->closed =
                static_cast<size_t>(u->stackIndex) < fiber->stack.size() ? fiber->stack[u->stackIndex] : Value::null();
            // A negative index is the mark of a closed upvalue, which the upvalue opcodes test
            // before they touch a stack.
            u->stackIndex = -1;
            u->fiber = nullptr; // a closed upvalue must not keep its fiber's stack alive
            fiber->openUpvalues = u->nextOpen;
            u->nextOpen = nullptr;
        }
    }

    // Answers one upvalue per stack slot, so two closures that capture the same variable see each
    // other's assignments.
    static ObjUpvalue* captureUpvalue(Vm& vm, ObjFiber* fiber, size_t index) {
        ObjUpvalue* prev = nullptr;
        ObjUpvalue* u = fiber->openUpvalues;
        // The list descends, so the walk can stop at the first index that is not above the wanted
        // one: either it is the slot itself or the slot is not captured yet.
        while (u && u->stackIndex > static_cast<int64_t>(index)) {
            prev = u;
            u = u->nextOpen;
        }
        if (u && u->stackIndex == static_cast<int64_t>(index)) return u;
        ObjUpvalue* created = vm.newUpvalue();
        created->fiber = fiber;
        created->stackIndex = static_cast<int64_t>(index);
        // Inserted where the walk stopped, which keeps the descending order `closeUpvalues`
        // depends on: 5 goes between 7 and 2.
        created->nextOpen = u;
        if (prev) {
            prev->nextOpen = created;
        } else {
            fiber->openUpvalues = created;
        }
        return created;
    }

    // Answers true when the class must be refused, with the script's error text in `out`; false
    // means the superclass may be used.
    static bool validateSuperclass(Vm& vm, Value superValue, const std::string& name, int numFields, std::string& out) {
        if (!superValue.isObj() || superValue.asObj()->type != ObjType::Class) {
            out = "Class '" + name + "' cannot inherit from a non-class object.";
            return true;
        }
        auto* super = static_cast<ObjClass*>(superValue.asObj());
        const std::string superName = super->name ? super->name->text() : std::string();
        for (ObjClass* builtin : {vm.classClass, vm.fiberClass, vm.fnClass, vm.listClass, vm.mapClass, vm.rangeClass,
                                  vm.stringClass, vm.boolClass, vm.nullClass, vm.numClass}) {
            // Compared by identity, so a script class that merely shares a built-in's name is
            // accepted. A built-in pointer that is still null is skipped.
            if (builtin && builtin == super) {
                out = "Class '" + name + "' cannot inherit from built-in class '" + superName + "'.";
                return true;
            }
        }
        // -1 in place of a field count marks a foreign class; the FOREIGN_CLASS opcode creates its
        // classes with it.
        if (super->numFields == -1) {
            out = "Class '" + name + "' cannot inherit from foreign class '" + superName + "'.";
            return true;
        }
        if (numFields == -1 && super->numFields > 0) {
            out = "Foreign class '" + name + "' may not inherit from a class with fields.";
            return true;
        }
        // A field index is a single byte in the code. 200 own fields over 56 inherited ones make
        // 256 and are refused; over 55 they are accepted.
        if (numFields + super->numFields > 255) {
            out = "Class '" + name + "' may not have more than 255 fields, including inherited ones.";
            return true;
        }
        return false;
    }

    // Field operands of a subclass method follow the inherited fields; SUPER_n constants get the
    // superclass. Walks nested closures too.
    static void bindMethodCode(ObjClass* cls, ObjFn* fn, int depth = 0) {
        // The limit must match the one in `copyForBinding`: functions deeper than this are shared
        // between copies, so rewriting them for one class would change them for another.
        if (depth > 64) return;
        // With two inherited fields the method's field 0 becomes field 2. The test for more than 0
        // also keeps the -1 of a foreign superclass from shifting anything.
        const int shift = cls->superclass && cls->superclass->numFields > 0 ? cls->superclass->numFields : 0;
        // Remembers the total shift, so that a copy made for another class can get back to the
        // field numbers as loaded.
        fn->fieldShift += shift;
        size_t ip = 0;
        while (ip < fn->codeLength) {
            const uint8_t op = fn->code[ip];
            const int len = instructionLength(fn, ip);
            if (len == 0 || op == static_cast<uint8_t>(Op::END)) break;
            if (hasFieldOperand(op)) {
                fn->code[ip + 1] = static_cast<uint8_t>(fn->code[ip + 1] + shift);
            } else if (op >= static_cast<uint8_t>(Op::SUPER_0) && op <= static_cast<uint8_t>(Op::SUPER_16)) {
                // SUPER_n has two operands: the method symbol at `ip` + 1 and the index of the
                // superclass constant at `ip` + 3.
                const uint16_t k = readShort(fn->code.data(), ip + 3);
                if (k < fn->constants.size()) {
                    // This writes into the function itself, which is one reason why a function
                    // bound to a second class has to be a copy.
                    fn->constants[k] = cls->superclass ? Value::object(cls->superclass) : Value::null();
                }
            } else if (op == static_cast<uint8_t>(Op::CLOSURE)) {
                const uint16_t k = readShort(fn->code.data(), ip + 1);
                // `instructionLength` gave a length other than 0, so the constant exists and is a
                // function.
                bindMethodCode(cls, static_cast<ObjFn*>(fn->constants[k].asObj()), depth + 1);
            }
            ip += static_cast<size_t>(len);
        }
    }

    // Recognises a body that is only `LOAD_FIELD_THIS f; RETURN` or, with one parameter,
    // `LOAD_LOCAL_1; STORE_FIELD_THIS f; RETURN` (field operands already shifted by binding).
    static void classifyTrivialBody(Method& m, const ObjFn* fn) {
        const uint8_t* c = fn->code.data();
        const size_t n = fn->codeLength;
        // The field load is two bytes long, so RETURN is at index 2. The fused form also covers a
        // load followed by a jump to a RETURN; then index 2 holds something else and the method
        // stays an ordinary block.
        if (fn->arity == 0 && n >= 3 && (c[0] == static_cast<uint8_t>(Op::LOAD_FIELD_THIS) || c[0] == kFieldReturn) &&
            c[2] == static_cast<uint8_t>(Op::RETURN)) {
            // Only the type and the field change. The closure and function set before remain,
            // because a call whose receiver does not fit the shortcut still enters them as a
            // frame.
            m.type = MethodType::Getter;
            m.field = c[1];
        } else if (fn->arity == 1 && n >= 4 && c[0] == static_cast<uint8_t>(Op::LOAD_LOCAL_1) &&
                   c[1] == static_cast<uint8_t>(Op::STORE_FIELD_THIS) && c[3] == static_cast<uint8_t>(Op::RETURN)) {
            // LOAD_LOCAL_1 is one byte and the store two, so the field is at index 2. The assigned
            // value is also what the body returns, and the in-place setter answers the same.
            m.type = MethodType::Setter;
            m.field = c[2];
        }
    }

    // A fresh copy of a method body and the functions it creates, for binding to another class.
    static ObjFn* copyForBinding(Vm& vm, ObjFn* fn, int depth = 0) {
        if (depth > 64) return fn; // binding leaves functions this deep alone
        ObjFn* copy = vm.newFn(fn->module);
        copy->arity = fn->arity;
        copy->upvalueCount = fn->upvalueCount;
        copy->code = fn->code;
        copy->codeLength = fn->codeLength;
        copy->stackGrowth = fn->stackGrowth;
        copy->constants = fn->constants;
        copy->debugName = fn->debugName;
        copy->lines = fn->lines;
        // The copy gets as many caches as the original, since its code refers to them by index,
        // but only their symbols. What a site has learnt about receivers stays with the original,
        // and the copy's sites fill on their first calls.
        copy->callCaches.resize(fn->callCaches.size());
        for (size_t i = 0; i < fn->callCaches.size(); ++i) copy->callCaches[i].symbol = fn->callCaches[i].symbol;
        // The copy's own `fieldShift` is not taken from the original, so a later binding starts
        // from unshifted operands. With a shift of 2, operand 3 goes back to 1 here and is then
        // moved by the new superclass's field count.
        if (fn->fieldShift != 0) {
            // Back to the field operands as loaded.
            for (size_t ip = 0; ip < copy->codeLength;) {
                const uint8_t op = copy->code[ip];
                const int len = instructionLength(copy, ip);
                if (len == 0 || op == static_cast<uint8_t>(Op::END)) break;
                if (hasFieldOperand(op)) {
                    copy->code[ip + 1] = static_cast<uint8_t>(copy->code[ip + 1] - fn->fieldShift);
                }
                ip += static_cast<size_t>(len);
            }
        }
        for (Value& c : copy->constants) {
            // Nested functions are rewritten with their method, so they are copied too. The
            // copies are reachable from `copy` before the next safe point.
            if (c.isObj() && c.asObj()->type == ObjType::Fn) {
                // Sharing a nested function would let the shift for one class alter field numbers
                // that the other class's method uses.
                c = Value::object(copyForBinding(vm, static_cast<ObjFn*>(c.asObj()), depth + 1));
            }
        }
        return copy;
    }

    // The closure to bind as a method of `cls`: `body` itself the first time its function is
    // bound, else a closure over a copy with the same upvalues.
    static ObjClosure* closureForBinding(Vm& vm, ObjClosure* body) {
        // A class declaration that runs more than once binds the same function to several class
        // objects, whose superclasses may differ. The common single binding costs no copy.
        if (!body->fn->boundAsMethod) {
            body->fn->boundAsMethod = true;
            return body;
        }
        ObjFn* copy = copyForBinding(vm, body->fn);
        copy->boundAsMethod = true;
        ObjClosure* closure = vm.newClosure(copy);
        // The upvalue pointers are shared, so the methods of both classes still refer to the same
        // captured variables.
        for (int i = 0; i < copy->upvalueCount; ++i) closure->upvalues()[i] = body->upvalues()[i];
        return closure;
    }

    // A loaded module becomes Vm.lastModule (answers null); a pending one is taken out and
    // built (answers its body closure); otherwise `error` gets the text and null is answered.
    static ObjClosure* importModule(Vm& vm, ObjString* name, std::string& error) {
        const std::string key(name->bytes());
        if (ObjModule* m = vm.getModule(key)) {
            vm.lastModule = m;
            return nullptr;
        }
        auto pending = vm.pendingModules.find(key);
        if (pending == vm.pendingModules.end()) {
            error = "Could not load module '" + key + "'.";
            return nullptr;
        }
        // Taken out of the map before it is run, so the erase does not depend on what the builder
        // does to the map, and a second import cannot build the module again from here.
        auto builder = std::move(pending->second);
        vm.pendingModules.erase(pending);
        return builder();
    }

    // Makes the fiber's stack hold at least `needed` values; false beyond the per-fiber cap.
    [[gnu::noinline]] static bool growStack(ObjFiber* fiber, size_t needed, size_t cap) {
        // Growth is refused before anything changes, so the caller can still report the error from
        // an intact stack.
        if (needed > cap) return false;
        // Doubles from at least 64: a need of 200 on a stack of 64 goes to 128 and then 256.
        // Doubling keeps the number of moves small when calls nest deeply.
        size_t size = std::max<size_t>(fiber->stack.size(), 64);
        while (size < needed) size *= 2;
        // The old address is kept as a number because resizing may free the old block. `rebase`
        // needs it to move the frames' slot pointers to the new one; the pointers held in the
        // loop's locals are the caller's to renew.
        const auto before = reinterpret_cast<uintptr_t>(fiber->stack.data());
        // Doubling may pass the cap, so the size is cut back to it; `needed` was found to be
        // within the cap, so there is still enough.
        fiber->stack.resize(std::min(size, cap));
        fiber->frames.rebase(before, fiber->stack.data());
        return true;
    }

    static InterpretResult run(Vm& vm, ObjFiber* fiber);
};

// Runs a closure in a fiber of its own, so nothing is left over from the stack or frames of an
// earlier run.
InterpretResult Vm::runClosure(ObjClosure* closure) {
    ObjFiber* f = newFiber(closure);
    slotFiber_ = nullptr;
    return runInterpreter(f);
}

InterpretResult Vm::runInterpreter(ObjFiber* f) {
    // A foreign method that tries to start another run on the same VM ends up here, since the list
    // is filled for as long as a run lasts.
    if (!runningFibers_.empty()) throw WrenHostError("the VM is already running (runs do not nest)");
    runningFibers_.push_back(f);
    // Undoes the marks on every way out, exceptions included. If the list were left filled, each
    // later run would be refused as nested.
    struct Exit {
        Vm& vm;
        ~Exit() {
            vm.runningFibers_.clear();
            vm.slotFiber_ = nullptr;
        }
    } exit{*this};
    try {
        return Interpreter::run(*this, f);
    } catch (const std::bad_alloc&) {
        // A script that asks for more memory than there is ends like any other runtime error.
        f->error = Value::object(newString("Out of memory."));
        // Reported while the fiber still has its frames, so the trace shows where the memory ran
        // out.
        reportError(f);
        // Closures that survive in module variables keep the values they captured, although the
        // fiber's stack is given up.
        Interpreter::closeUpvalues(f, 0);
        fiber = nullptr;
        return InterpretResult::RuntimeError;
    } catch (...) {
        // A host error (malformed code) ends this run only; later runs get fresh fibers.
        Interpreter::closeUpvalues(f, 0);
        fiber = nullptr;
        throw;
    }
}

// Runs the fiber until its first frame returns. It answers Success with the result in the fiber's
// slot 0, or RuntimeError once the error has been reported; code that breaks what the loader
// promised is thrown as WrenHostError. The fiber must already have a frame with its arguments on
// the stack.
InterpretResult Interpreter::run(Vm& vm, ObjFiber* fiber) {
    vm.fiber = fiber;
    // After a foreign call the loop takes any error other than null for a failure, so an old one
    // must not be left here.
    fiber->error = Value::null();
    // Counted down in the fiber, not a local: the loop's registers go to the code's own state.
    fiber->stepsLeft = vm.limits_.stepBudget;
    const size_t maxDepth = vm.limits_.maxCallDepth;
    // 4194304 values. ENSURE_ROOM turns a need beyond this into a script error.
    constexpr size_t kMaxStack = size_t{1} << 22; // values per fiber

// The running frame is the fiber's last one; it is not held in a local of its own.
#define frame (&fiber->frames.back())
    ObjFn* fn;
    const uint8_t* ip;
// The stack's base is read from the fiber where it is needed (calls, returns, errors) instead
// of being held in a local: the loop's hot locals then fit in registers.
#define stackBase (fiber->stack.data())
    // The window of the running frame: slot 0 is the receiver or the called closure, slot 1 the
    // first parameter, and further locals follow.
    Value* slots;
    // Points at the next free place, so the top value is `sp[-1]`.
    Value* sp = fiber->stack.data() + fiber->top;
    // Declared outside the handlers because they fill it and then jump to the shared exit at the
    // end. It stays empty until an error occurs, which the import handler makes use of.
    std::string errorText;

// Brings the fiber up to date with the loop's locals. This must come before anything outside the
// loop looks at the fiber: the collector, which needs to know where the live values end, a host
// function, or an error report. The top is stored as an index because the stack can move.
#define STORE_FRAME()                                                                                                  \
    do {                                                                                                               \
        frame->ip = ip;                                                                                                \
        fiber->top = static_cast<size_t>(sp - stackBase);                                                              \
    } while (0)
// The reverse of STORE_FRAME, for when the last frame is a different one: any local not stored
// before is lost.
#define LOAD_FRAME()                                                                                                   \
    do {                                                                                                               \
        fn = frame->closure->fn;                                                                                       \
        ip = frame->ip;                                                                                                \
        slots = frame->slots;                                                                                          \
        sp = stackBase + fiber->top;                                                                                   \
    } while (0)
// Enters `closure` with its slot 0 at `args`. The stack does not move, so only the frame,
// function, code and slot window change; the caller's position is kept in its own frame.
// `fiber->top` is brought up to date only where something reads it (safe points, errors, host
// and foreign calls: STORE_FRAME), not on every call and return.
#define PUSH_FRAME(closure_, callee_, args)                                                                            \
    do {                                                                                                               \
        frame->ip = ip;                                                                                                \
        CallFrame* entered_ = fiber->frames.enter((callee_)->code.data(), (closure_), (args));                         \
        if (QUIRN_UNLIKELY(!entered_)) RUNTIME_ERROR_TEXT("Stack overflow: calls nested too deeply.");                 \
        fn = (callee_);                                                                                                \
        ip = fn->code.data();                                                                                          \
        slots = (args);                                                                                                \
    } while (0)
// For code that breaks the loader's rules, not for mistakes in a script: the exception leaves the
// loop, and `runInterpreter` cleans up and passes it on to the host.
#define HOST_ERROR(text)                                                                                               \
    do {                                                                                                               \
        STORE_FRAME();                                                                                                 \
        throw WrenHostError(text);                                                                                     \
    } while (0)
#define HOST_ERROR_IN(what)                                                                                            \
    do {                                                                                                               \
        STORE_FRAME();                                                                                                 \
        throwHostErrorIn(what, fn);                                                                                    \
    } while (0)
// For errors a script can cause. Control does not come back from it, so the lines after a failed
// test may rely on the condition.
#define RUNTIME_ERROR_TEXT(text)                                                                                       \
    do {                                                                                                               \
        errorText = (text);                                                                                            \
        goto runtimeErrorText;                                                                                         \
    } while (0)
// Room for `growth_` more values above the top, for a frame about to be entered with its slot 0
// at `args_` (which follows the stack if it moves).
#define ENSURE_ROOM(growth_, args_)                                                                                    \
    do {                                                                                                               \
        if (QUIRN_UNLIKELY(static_cast<size_t>(stackBase + fiber->stack.size() - sp) < (growth_))) {                   \
            const size_t argsAt_ = static_cast<size_t>((args_)-stackBase);                                             \
            const size_t slotsAt_ = static_cast<size_t>(slots - stackBase);                                            \
            fiber->top = static_cast<size_t>(sp - stackBase);                                                          \
            if (!growStack(fiber, fiber->top + (growth_), kMaxStack))                                                  \
                RUNTIME_ERROR_TEXT("Stack overflow: the script used too much stack.");                                 \
            slots = stackBase + slotsAt_;                                                                              \
            sp = stackBase + fiber->top;                                                                               \
            (args_) = stackBase + argsAt_;                                                                             \
        }                                                                                                              \
    } while (0)
// The frame's deepest point has room (made on entry), so a push needs no check.
#define PUSH(v) (*sp++ = (v))
#define READ_BYTE() (*ip++)
// Moves `ip` first and then reads the two bytes behind it, high byte first: 1 and 44 give 300.
// Jump offsets therefore count from the byte after the operand.
#define READ_SHORT() (ip += 2, static_cast<uint16_t>((ip[-2] << 8) | ip[-1]))
// Collection is put off to these points, so a handler may hold a fresh object in a C++ local
// between them. Whatever must survive has to be on the stack below `sp` by now.
#define SAFE_POINT()                                                                                                   \
    do {                                                                                                               \
        if (QUIRN_UNLIKELY(vm.gcDue_)) {                                                                               \
            STORE_FRAME();                                                                                             \
            vm.collectGarbage();                                                                                       \
        }                                                                                                              \
    } while (0)
// The old value is compared, so a budget of 3 pays for three steps and the fourth fails. Calls
// that enter a script frame and jumps back in loops pay; primitives and getters or setters done in
// place do not.
#define SPEND()                                                                                                        \
    do {                                                                                                               \
        if (QUIRN_UNLIKELY(fiber->stepsLeft-- == 0)) RUNTIME_ERROR_TEXT(kStepBudgetSpent);                             \
    } while (0)

#if QUIRN_WREN_COMPUTED_GOTO
    // Label addresses exist only inside this function, so the table is filled by the first run.
    // With 256 entries any opcode byte is a valid index.
    static void* dispatchTable[256];
    static bool tableReady = false;
    if (!tableReady) {
        // Bytes that get no handler below lead to the error that names the opcode and its
        // position.
        for (void*& p : dispatchTable) p = &&op_UNKNOWN;
// The opcode list is expanded with this macro, so each of its entries must have a label of the
// matching name in the loop; a missing one does not compile.
#define QUIRN_WREN_LABEL(name, layout, effect) dispatchTable[static_cast<int>(Op::name)] = &&op_##name;
        QUIRN_WREN_OPCODES(QUIRN_WREN_LABEL)
#undef QUIRN_WREN_LABEL
        void* const numCalls[kNumCallCount] = {&&op_NUM_CALL_0, &&op_NUM_CALL_1, &&op_NUM_CALL_2, &&op_NUM_CALL_3,
                                               &&op_NUM_CALL_4, &&op_NUM_CALL_5, &&op_NUM_CALL_6, &&op_NUM_CALL_7,
                                               &&op_NUM_CALL_8, &&op_NUM_CALL_9};
        for (int k = 0; k < kNumCallCount; ++k) dispatchTable[kNumCallBase + k] = numCalls[k];
        void* const numBranches[kNumBranchCount] = {&&op_NUM_BRANCH_0, &&op_NUM_BRANCH_1, &&op_NUM_BRANCH_2,
                                                    &&op_NUM_BRANCH_3, &&op_NUM_BRANCH_4, &&op_NUM_BRANCH_5};
        for (int k = 0; k < kNumBranchCount; ++k) dispatchTable[kNumBranchBase + k] = numBranches[k];
        void* const localCalls[kLocalCallCount] = {&&op_LOCAL_CALL_0, &&op_LOCAL_CALL_1, &&op_LOCAL_CALL_2,
                                                   &&op_LOCAL_CALL_3, &&op_LOCAL_CALL_4, &&op_LOCAL_CALL_5,
                                                   &&op_LOCAL_CALL_6, &&op_LOCAL_CALL_7, &&op_LOCAL_CALL_8};
        for (int k = 0; k < kLocalCallCount; ++k) dispatchTable[kLocalCallBase + k] = localCalls[k];
        // A jump that lands on RETURN needs no handler of its own: the return reads neither the
        // offset nor `ip`.
        dispatchTable[kReturnJump] = &&op_RETURN;
        dispatchTable[kFieldReturn] = &&op_FIELD_RETURN;
        dispatchTable[kFieldModuleVar] = &&op_FIELD_MODULE_VAR;
        void* const moduleVarBranches[kNumBranchCount] = {&&op_MODULE_VAR_BRANCH_0, &&op_MODULE_VAR_BRANCH_1,
                                                          &&op_MODULE_VAR_BRANCH_2, &&op_MODULE_VAR_BRANCH_3,
                                                          &&op_MODULE_VAR_BRANCH_4, &&op_MODULE_VAR_BRANCH_5};
        for (int k = 0; k < kNumBranchCount; ++k) dispatchTable[kModuleVarBranchBase + k] = moduleVarBranches[k];
        void* const localCall1s[kLocalCallCount] = {&&op_LOCAL_CALL1_0, &&op_LOCAL_CALL1_1, &&op_LOCAL_CALL1_2,
                                                    &&op_LOCAL_CALL1_3, &&op_LOCAL_CALL1_4, &&op_LOCAL_CALL1_5,
                                                    &&op_LOCAL_CALL1_6, &&op_LOCAL_CALL1_7, &&op_LOCAL_CALL1_8};
        for (int k = 0; k < kLocalCallCount; ++k) dispatchTable[kLocalCall1Base + k] = localCall1s[k];
        dispatchTable[kListIterate] = &&op_LIST_ITERATE;
        dispatchTable[kListIteratorValue] = &&op_LIST_ITERATOR_VALUE;
        dispatchTable[kCall0Cached] = &&op_CALL_0_CACHED;
        dispatchTable[kCall1Cached] = &&op_CALL_1_CACHED;
        dispatchTable[kCall2Cached] = &&op_CALL_2_CACHED;
        tableReady = true;
    }
// A handler starts with `ip` one byte past its opcode in both builds. Handlers that serve several
// opcodes rely on this when they read `ip[-1]`.
#define INTERPRET_LOOP DISPATCH();
#define CASE(name) op_##name
#define FALL_THROUGH static_cast<void>(0)
// Each handler ends in a jump of its own, which gives the processor a separate branch to predict
// for each opcode instead of a single shared one.
#define DISPATCH()                                                                                                     \
    do {                                                                                                               \
        goto* dispatchTable[*ip++];                                                                                    \
    } while (0)
#else
// The private opcodes are no names of `Op`, so in this build their case labels are casts of the
// byte value.
#define INTERPRET_LOOP                                                                                                 \
    loop:                                                                                                              \
    switch (static_cast<Op>(*ip++))
#define CASE(name) case Op::name
#define FALL_THROUGH [[fallthrough]]
#define DISPATCH() goto loop
#endif

// Calls the method `symbol_` of `cls_` with the receiver and arguments at `args_`. A trivial
// body (a field getter or setter) has the same effect done in place; anything unusual about
// it (not an instance, a field beyond the instance) takes the frame, whose checks report it. The
// collector runs before entering a frame (and at loop back-edges): a primitive allocates a
// bounded amount, so straight-line primitive calls need no safe point.
// A value's class, with instances of script classes (the common receiver) first.
#define CLASS_OF(v_) ((v_).isObj() && (v_).asObj()->objClass ? (v_).asObj()->objClass : vm.classOf(v_))
// Looks the method up in the given class and hands it to INVOKE_FOUND, or reports that the class
// lacks it. No path runs on past the macro: it dispatches, jumps to an error or throws.
// CACHED_CALL depends on this when it uses the macro for a missing method and then reads the
// method it found.
#define INVOKE_METHOD(arity_, args_, cls_, symbol_)                                                                    \
    do {                                                                                                               \
        ObjClass* cls = (cls_);                                                                                        \
        const uint16_t callSymbol = (symbol_);                                                                         \
        const Method* found = cls ? cls->method(callSymbol) : nullptr;                                                 \
        if (QUIRN_UNLIKELY(!found)) {                                                                                  \
            const std::string sig =                                                                                    \
                callSymbol < vm.symbolNames_.size() ? vm.symbolNames_[callSymbol] : std::string("?");                  \
            const std::string cname = cls && cls->name ? cls->name->text() : std::string("?");                         \
            RUNTIME_ERROR_TEXT(cname + " does not implement '" + sig + "'.");                                          \
        }                                                                                                              \
        INVOKE_FOUND((arity_), (args_), found);                                                                        \
    } while (0)
// Calls `method_` (found, not None) with the receiver and `arity_` arguments at `args_`.
#define INVOKE_FOUND(arity_, args_, method_)                                                                           \
    do {                                                                                                               \
        const int n = (arity_);                                                                                        \
        Value* args = (args_);                                                                                         \
        const Method* method = (method_);                                                                              \
        if (method->type >= MethodType::Block) {                                                                       \
            if (method->type != MethodType::Block && args[0].isObj()) {                                                \
                auto* inst = static_cast<ObjInstance*>(args[0].asObj());                                               \
                if (inst->type == ObjType::Instance && method->field < inst->numFields) {                              \
                    if (method->type == MethodType::Getter) {                                                          \
                        if (n == 0) {                                                                                  \
                            args[0] = inst->fields()[method->field];                                                   \
                            sp = args + 1;                                                                             \
                            DISPATCH();                                                                                \
                        }                                                                                              \
                    } else if (n == 1) {                                                                               \
                        inst->fields()[method->field] = args[1];                                                       \
                        args[0] = args[1];                                                                             \
                        sp = args + 1;                                                                                 \
                        DISPATCH();                                                                                    \
                    }                                                                                                  \
                }                                                                                                      \
            }                                                                                                          \
            ObjFn* const callee = method->fn;                                                                          \
            if (QUIRN_UNLIKELY(n < callee->arity))                                                                     \
                HOST_ERROR_IN("method called with fewer arguments than its parameters");                               \
            SPEND();                                                                                                   \
            ENSURE_ROOM(callee->stackGrowth, args);                                                                    \
            SAFE_POINT();                                                                                              \
            PUSH_FRAME(method->closure, callee, args);                                                                 \
            DISPATCH();                                                                                                \
        }                                                                                                              \
        switch (method->type) {                                                                                        \
        case MethodType::Primitive:                                                                                    \
            if (method->primitive(vm, args)) {                                                                         \
                sp = args + 1;                                                                                         \
                DISPATCH();                                                                                            \
            }                                                                                                          \
            STORE_FRAME();                                                                                             \
            goto runtimeError;                                                                                         \
        case MethodType::FunctionCall: {                                                                               \
            if (QUIRN_UNLIKELY(!args[0].isObj() || args[0].asObj()->type != ObjType::Closure))                         \
                HOST_ERROR_IN("call of a value that is not a closure");                                                \
            auto* closure = static_cast<ObjClosure*>(args[0].asObj());                                                 \
            if (n < closure->fn->arity) RUNTIME_ERROR_TEXT("Function expects more arguments.");                        \
            sp = args + closure->fn->arity + 1; /* extra arguments are ignored */                                      \
            SPEND();                                                                                                   \
            ENSURE_ROOM(closure->fn->stackGrowth, args);                                                               \
            SAFE_POINT();                                                                                              \
            PUSH_FRAME(closure, closure->fn, args);                                                                    \
            DISPATCH();                                                                                                \
        }                                                                                                              \
        case MethodType::Foreign: {                                                                                    \
            SAFE_POINT();                                                                                              \
            STORE_FRAME();                                                                                             \
            vm.slotFiber_ = fiber;                                                                                     \
            vm.slotStart_ = static_cast<size_t>(args - stackBase);                                                     \
            try {                                                                                                      \
                (*method->foreign)(vm);                                                                                \
            } catch (const std::exception& e) {                                                                        \
                vm.slotFiber_ = nullptr;                                                                               \
                RUNTIME_ERROR_TEXT(std::string("Foreign method failed: ") + e.what());                                 \
            }                                                                                                          \
            vm.slotFiber_ = nullptr;                                                                                   \
            sp = args + 1;                                                                                             \
            if (!fiber->error.isNull()) {                                                                              \
                STORE_FRAME();                                                                                         \
                goto runtimeError;                                                                                     \
            }                                                                                                          \
            DISPATCH();                                                                                                \
        }                                                                                                              \
        case MethodType::Block:                                                                                        \
        case MethodType::Getter:                                                                                       \
        case MethodType::Setter:                                                                                       \
        case MethodType::None:                                                                                         \
            break;                                                                                                     \
        }                                                                                                              \
        HOST_ERROR("bad method entry");                                                                                \
    } while (0)

    fiber->top = static_cast<size_t>(sp - fiber->stack.data());
    // Once the frames reach this depth, `enter` gives no frame and PUSH_FRAME reports the
    // overflow, so the call path needs no depth test of its own.
    fiber->frames.setDepthCap(maxDepth);
    LOAD_FRAME();
    {
        // The code was verified for its parameters being there; so must they be.
        if (QUIRN_UNLIKELY(sp - slots < fn->arity + 1)) HOST_ERROR_IN("entered with fewer values than its parameters");
        // ENSURE_ROOM assigns to its second argument when the stack moves, so it needs a variable
        // to write to. Later frames get their room at the call, but this one was not entered by a
        // call in the loop.
        Value* entryArgs = slots;
        ENSURE_ROOM(fn->stackGrowth, entryArgs);
    }

    // Handlers keep the top of the stack in `sp` alone. A push is unchecked because entering the
    // frame made room for the function's deepest point.
    INTERPRET_LOOP {
        CASE(CONSTANT) : {
            const uint16_t k = READ_SHORT();
            PUSH(fn->constants[k]);
            DISPATCH();
        }
        CASE(NULL_) : PUSH(Value::null());
        DISPATCH();
        CASE(FALSE_) : PUSH(Value::boolean(false));
        DISPATCH();
        CASE(TRUE_) : PUSH(Value::boolean(true));
        DISPATCH();
#define LOAD_LOCAL_N(k)                                                                                                \
    CASE(LOAD_LOCAL_##k) : {                                                                                           \
        PUSH(slots[k]);                                                                                                \
        DISPATCH();                                                                                                    \
    }
        LOAD_LOCAL_N(0)
        LOAD_LOCAL_N(1)
        LOAD_LOCAL_N(2)
        LOAD_LOCAL_N(3)
        LOAD_LOCAL_N(4)
        LOAD_LOCAL_N(5)
        LOAD_LOCAL_N(6)
        LOAD_LOCAL_N(7)
        LOAD_LOCAL_N(8)
#undef LOAD_LOCAL_N
        CASE(LOAD_LOCAL) : {
            const int n = READ_BYTE();
            PUSH(slots[n]);
            DISPATCH();
        }
        CASE(STORE_LOCAL) : {
            const int n = READ_BYTE();
            // The value is copied and stays on top, because an assignment is an expression whose
            // value may be used. The other stores leave it there as well.
            slots[n] = sp[-1];
            DISPATCH();
        }
        CASE(LOAD_UPVALUE) : {
            ObjUpvalue* u = frame->closure->upvalues()[READ_BYTE()];
            if (QUIRN_UNLIKELY(!u)) HOST_ERROR_IN("empty upvalue");
            // While the variable's frame is alive the upvalue refers to it by fiber and index, not
            // by pointer, so it stays right when that stack is moved by growth.
            if (u->stackIndex >= 0) {
                if (QUIRN_UNLIKELY(static_cast<size_t>(u->stackIndex) >= u->fiber->stack.size()))
                    HOST_ERROR_IN("stale upvalue");
                PUSH(u->fiber->stack[u->stackIndex]);
            } else {
                PUSH(u->closed);
            }
            DISPATCH();
        }
        CASE(STORE_UPVALUE) : {
            ObjUpvalue* u = frame->closure->upvalues()[READ_BYTE()];
            if (QUIRN_UNLIKELY(!u)) HOST_ERROR_IN("empty upvalue");
            if (u->stackIndex >= 0) {
                if (QUIRN_UNLIKELY(static_cast<size_t>(u->stackIndex) >= u->fiber->stack.size()))
                    HOST_ERROR_IN("stale upvalue");
                // Writes to the variable's own place on the stack, where the function that
                // declared it and other closures over it see the change.
                u->fiber->stack[u->stackIndex] = sp[-1];
            } else {
                u->closed = sp[-1];
            }
            DISPATCH();
        }
        CASE(LOAD_MODULE_VAR) : {
            const uint16_t k = READ_SHORT();
            // The variables are those of the module the function was loaded in, not of the
            // caller's module; the loader has checked the slot.
            PUSH(fn->module->variables[k]);
            DISPATCH();
        }
        CASE(STORE_MODULE_VAR) : {
            const uint16_t k = READ_SHORT();
            fn->module->variables[k] = sp[-1];
            DISPATCH();
        }
#define THIS_INSTANCE_FIELD(inst, field)                                                                               \
    const uint8_t field = READ_BYTE();                                                                                 \
    const Value receiver_ = slots[0];                                                                                  \
    if (QUIRN_UNLIKELY(!receiver_.isObj() || receiver_.asObj()->type != ObjType::Instance))                            \
        HOST_ERROR_IN("field access on a non-instance");                                                               \
    auto* inst = static_cast<ObjInstance*>(receiver_.asObj());                                                         \
    if (QUIRN_UNLIKELY(field >= inst->numFields)) HOST_ERROR_IN("field index out of range")
        CASE(LOAD_FIELD_THIS) : {
            // Reads the field operand and takes the receiver from slot 0. Its kind and its number
            // of fields are only known now, so they are tested here and not by the loader.
            THIS_INSTANCE_FIELD(inst, field);
            PUSH(inst->fields()[field]);
            DISPATCH();
        }
        CASE(STORE_FIELD_THIS) : {
            THIS_INSTANCE_FIELD(inst, field);
            inst->fields()[field] = sp[-1];
            DISPATCH();
        }
        // Pairs whose second instruction is run by its own handler without a dispatch; in the
        // switch build they dispatch to it as usual.
#if QUIRN_WREN_COMPUTED_GOTO
#define PRIVATE_CASE(label, value) label
#define THEN(label)                                                                                                    \
    do {                                                                                                               \
        ++ip;                                                                                                          \
        goto label;                                                                                                    \
    } while (0)
#else
#define PRIVATE_CASE(label, value) case static_cast<Op>(value)
#define THEN(label) DISPATCH()
#endif
        PRIVATE_CASE(op_FIELD_RETURN, kFieldReturn) : {
            // The instruction behind may be RETURN or a jump to one. With the label table the
            // return handler is entered directly, which is right for both; the switch build
            // dispatches to whichever it is.
            THIS_INSTANCE_FIELD(inst, field);
            PUSH(inst->fields()[field]);
            THEN(op_RETURN);
        }
        PRIVATE_CASE(op_FIELD_MODULE_VAR, kFieldModuleVar) : {
            // The step to the next handler also moves `ip` past that opcode byte, so
            // LOAD_MODULE_VAR finds its operand as if it had been dispatched.
            THIS_INSTANCE_FIELD(inst, field);
            PUSH(inst->fields()[field]);
            THEN(op_LOAD_MODULE_VAR);
        }
#define MODULE_VAR_BRANCH(k)                                                                                           \
    PRIVATE_CASE(op_MODULE_VAR_BRANCH_##k, kModuleVarBranchBase + (k)) : {                                             \
        const uint16_t slot = READ_SHORT();                                                                            \
        PUSH(fn->module->variables[slot]);                                                                             \
        THEN(op_NUM_BRANCH_##k);                                                                                       \
    }
        MODULE_VAR_BRANCH(0)
        MODULE_VAR_BRANCH(1)
        MODULE_VAR_BRANCH(2)
        MODULE_VAR_BRANCH(3)
        MODULE_VAR_BRANCH(4)
        MODULE_VAR_BRANCH(5)
#undef MODULE_VAR_BRANCH
#define LOCAL_CALL1(k)                                                                                                 \
    PRIVATE_CASE(op_LOCAL_CALL1_##k, kLocalCall1Base + (k)) : {                                                        \
        PUSH(slots[k]);                                                                                                \
        ++ip; /* the CALL_1 */                                                                                         \
        goto call1Cached;                                                                                              \
    }
        LOCAL_CALL1(0)
        LOCAL_CALL1(1)
        LOCAL_CALL1(2)
        LOCAL_CALL1(3)
        LOCAL_CALL1(4)
        LOCAL_CALL1(5)
        LOCAL_CALL1(6)
        LOCAL_CALL1(7)
        LOCAL_CALL1(8)
#undef LOCAL_CALL1
#undef PRIVATE_CASE
#undef THEN
#undef THIS_INSTANCE_FIELD
        CASE(LOAD_FIELD) : CASE(STORE_FIELD) : {
            // Two opcodes share this handler, and the opcode has to be read before the operand
            // moves `ip` on.
            const uint8_t op = ip[-1];
            const uint8_t field = READ_BYTE();
            Value receiver = sp[-1];
            if (QUIRN_UNLIKELY(!receiver.isObj() || receiver.asObj()->type != ObjType::Instance))
                HOST_ERROR_IN("field access on a non-instance");
            auto* inst = static_cast<ObjInstance*>(receiver.asObj());
            if (QUIRN_UNLIKELY(field >= inst->numFields)) HOST_ERROR_IN("field index out of range");
            if (op == static_cast<uint8_t>(Op::LOAD_FIELD)) {
                // The field takes the receiver's place, so the stack height does not change.
                sp[-1] = inst->fields()[field];
            } else {
                // For a store the stack holds the value with the receiver on top of it. Dropping
                // the receiver leaves the value as the result of the assignment.
                --sp;
                inst->fields()[field] = sp[-1];
            }
            DISPATCH();
        }
        CASE(POP) : --sp;
        DISPATCH();

#if QUIRN_WREN_COMPUTED_GOTO
#define NUM_CALL_CASE(k) op_NUM_CALL_##k
#else
#define NUM_CALL_CASE(k) case static_cast<Op>(kNumCallBase + (k))
#endif
#define NUM_CALL(k, result_)                                                                                           \
    NUM_CALL_CASE(k) : {                                                                                               \
        if (sp[-2].isNum() && sp[-1].isNum() && !vm.numOperatorReplaced_) {                                            \
            const double a = sp[-2].asNum(), b = sp[-1].asNum();                                                       \
            ip += 2;                                                                                                   \
            --sp;                                                                                                      \
            sp[-1] = (result_);                                                                                        \
            DISPATCH();                                                                                                \
        }                                                                                                              \
        goto call1;                                                                                                    \
    }
        NUM_CALL(0, Value::number(a + b))
        NUM_CALL(1, Value::number(a - b))
        NUM_CALL(2, Value::number(a * b))
        NUM_CALL(3, Value::number(a / b))
        NUM_CALL(4, Value::boolean(a < b))
        NUM_CALL(5, Value::boolean(a > b))
        NUM_CALL(6, Value::boolean(a <= b))
        NUM_CALL(7, Value::boolean(a >= b))
        NUM_CALL(8, Value::boolean(a == b))
        NUM_CALL(9, Value::boolean(!(a == b)))
#undef NUM_CALL
#undef NUM_CALL_CASE

#if QUIRN_WREN_COMPUTED_GOTO
#define NUM_BRANCH_CASE(k) op_NUM_BRANCH_##k
#else
#define NUM_BRANCH_CASE(k) case static_cast<Op>(kNumBranchBase + (k))
#endif
// The comparison and the JUMP_IF after it (3 bytes further on).
#define NUM_BRANCH(k, test_)                                                                                           \
    NUM_BRANCH_CASE(k) : {                                                                                             \
        if (sp[-2].isNum() && sp[-1].isNum() && !vm.numOperatorReplaced_) {                                            \
            const double a = sp[-2].asNum(), b = sp[-1].asNum();                                                       \
            sp -= 2;                                                                                                   \
            const uint16_t offset = static_cast<uint16_t>((ip[3] << 8) | ip[4]);                                       \
            ip += 5;                                                                                                   \
            if (!(test_)) ip += offset;                                                                                \
            DISPATCH();                                                                                                \
        }                                                                                                              \
        goto call1;                                                                                                    \
    }
        NUM_BRANCH(0, a < b)
        NUM_BRANCH(1, a > b)
        NUM_BRANCH(2, a <= b)
        NUM_BRANCH(3, a >= b)
        NUM_BRANCH(4, a == b)
        NUM_BRANCH(5, !(a == b))
#undef NUM_BRANCH
#undef NUM_BRANCH_CASE

#if QUIRN_WREN_COMPUTED_GOTO
#define LOCAL_CALL_CASE(k) op_LOCAL_CALL_##k
#else
#define LOCAL_CALL_CASE(k) case static_cast<Op>(kLocalCallBase + (k))
#endif
#define LOCAL_CALL(k)                                                                                                  \
    LOCAL_CALL_CASE(k) : {                                                                                             \
        PUSH(slots[k]);                                                                                                \
        ++ip; /* the CALL_0 */                                                                                         \
        goto call0Cached;                                                                                              \
    }
        LOCAL_CALL(0)
        LOCAL_CALL(1)
        LOCAL_CALL(2)
        LOCAL_CALL(3)
        LOCAL_CALL(4)
        LOCAL_CALL(5)
        LOCAL_CALL(6)
        LOCAL_CALL(7)
        LOCAL_CALL(8)
#undef LOCAL_CALL
#undef LOCAL_CALL_CASE

#if QUIRN_WREN_COMPUTED_GOTO
#define LIST_CASE(label, value) label
#else
#define LIST_CASE(label, value) case static_cast<Op>(value)
#endif
        // `for (x in list)`: the next position and the element at one, as the primitives answer
        // them; a first (null) or unusual position takes the full call.
#define LIST_ITERATION(label_, value_, numOp_)                                                                         \
    LIST_CASE(label_, value_) : {                                                                                      \
        if (sp[-2].isObj() && sp[-2].asObj()->type == ObjType::List && sp[-1].isNum() && !vm.listIterationReplaced_) { \
            /* the answer replaces the list, which is read first */                                                    \
            if (listIterationInPlace(static_cast<ObjList*>(sp[-2].asObj()), sp[-1].asNum(), (numOp_), sp[-2])) {       \
                ip += 2;                                                                                               \
                --sp;                                                                                                  \
                DISPATCH();                                                                                            \
            }                                                                                                          \
        }                                                                                                              \
        goto call1;                                                                                                    \
    }
        LIST_ITERATION(op_LIST_ITERATE, kListIterate, NumFastOp::ListIterate)
        LIST_ITERATION(op_LIST_ITERATOR_VALUE, kListIteratorValue, NumFastOp::ListIteratorValue)
#undef LIST_ITERATION
#undef LIST_CASE

        CASE(CALL_1) : call1 : {
            // Number operators: evaluated here when both operands are numbers and the receiver's
            // method is the core one, as its primitive would; anything else takes the full call.
            if (sp[-2].isNum() && sp[-1].isNum()) {
                // Only looks at the operand without moving `ip`, because the full call below reads
                // it again if nothing is answered here.
                const uint16_t symbol = static_cast<uint16_t>((ip[0] << 8) | ip[1]);
                // The current method is asked on each run, so an operator that a script has
                // replaced is not short-cut: the new method is no fast operator and the call goes
                // through. This is why the fused number opcodes can fall back to here once
                // `numOperatorReplaced_` is set.
                const Method* method = vm.numClass ? vm.numClass->method(symbol) : nullptr;
                if (method && method->numOp != NumFastOp::None) {
                    const double a = sp[-2].asNum(), b = sp[-1].asNum();
                    Value result;
                    switch (method->numOp) {
                    case NumFastOp::Add:
                        result = Value::number(a + b);
                        break;
                    case NumFastOp::Sub:
                        result = Value::number(a - b);
                        break;
                    case NumFastOp::Mul:
                        result = Value::number(a * b);
                        break;
                    case NumFastOp::Div:
                        // Division by zero is not an error: under IEEE arithmetic 1 / 0 is
                        // infinity and 0 / 0 is NaN.
                        result = Value::number(a / b);
                        break;
                    case NumFastOp::Lt:
                        result = Value::boolean(a < b);
                        break;
                    case NumFastOp::Gt:
                        result = Value::boolean(a > b);
                        break;
                    case NumFastOp::Le:
                        result = Value::boolean(a <= b);
                        break;
                    case NumFastOp::Ge:
                        result = Value::boolean(a >= b);
                        break;
                    case NumFastOp::Eq:
                        result = Value::boolean(a == b);
                        break;
                    case NumFastOp::Ne:
                        // Written as the negation of equality, so NaN differs from itself, and
                        // this is the one comparison that answers true for it.
                        result = Value::boolean(!(a == b));
                        break;
                    case NumFastOp::None:
                    case NumFastOp::ListIterate:
                    case NumFastOp::ListIteratorValue:
                        break;
                    }
                    // Passes the two symbol bytes; then the two operands make way for the one
                    // result.
                    ip += 2;
                    --sp;
                    sp[-1] = result;
                    DISPATCH();
                }
            } else if (sp[-1].isNum() && sp[-2].isObj() && sp[-2].asObj()->type == ObjType::List) {
                // `for (x in list)`: the next position and the element at one, as the primitives
                // answer them; a first (null) or unusual iterator takes the full call.
                const uint16_t symbol = static_cast<uint16_t>((ip[0] << 8) | ip[1]);
                // Asks for the current method as the number path does, so a replaced `iterate(_)`
                // or `iteratorValue(_)` is called and not answered in place.
                const Method* method = vm.listClass ? vm.listClass->method(symbol) : nullptr;
                Value answer;
                if (method &&
                    (method->numOp == NumFastOp::ListIterate || method->numOp == NumFastOp::ListIteratorValue) &&
                    listIterationInPlace(static_cast<ObjList*>(sp[-2].asObj()), sp[-1].asNum(), method->numOp,
                                         answer)) {
                    // The list and the position make way for the answer. Nothing has been moved
                    // before this, so a position that was turned down leaves the stack ready for
                    // the full call.
                    ip += 2;
                    --sp;
                    sp[-1] = answer;
                    DISPATCH();
                }
            }
        }
        {
            const uint16_t symbol = READ_SHORT();
            Value* const receiver = sp - 2;
            INVOKE_METHOD(1, receiver, CLASS_OF(*receiver), symbol);
        }
        // The commonest arities have their own handlers, so their argument count is a constant.
        CASE(CALL_0) : {
            const uint16_t symbol = READ_SHORT();
            // The receiver lies below its arguments; with none it is the top value.
            Value* const receiver = sp - 1;
            INVOKE_METHOD(0, receiver, CLASS_OF(*receiver), symbol);
        }
#if QUIRN_WREN_COMPUTED_GOTO
#define CACHED_CALL_CASE(n_) op_CALL_##n_##_CACHED
#else
#define CACHED_CALL_CASE(n_) case static_cast<Op>(kCall0Cached + (n_))
#endif
        // A call through its site's cache: the method is looked up only when the receiver's class
        // differs from the last one seen there or that class's version has changed.
// `...` is a label for the fused pairs that go on with this call, or nothing.
#define CACHED_CALL(n_, ...)                                                                                           \
    CACHED_CALL_CASE(n_) : __VA_ARGS__ {                                                                               \
        const uint16_t site = READ_SHORT();                                                                            \
        Value* const receiver = sp - (n_)-1;                                                                           \
        CallCache& cache = fn->callCaches[site];                                                                       \
        ObjClass* const recvClass = CLASS_OF(*receiver);                                                               \
        if (QUIRN_UNLIKELY(cache.cls != recvClass || cache.version != recvClass->version)) {                           \
            const Method* current = recvClass ? recvClass->method(cache.symbol) : nullptr;                             \
            if (QUIRN_UNLIKELY(!current)) INVOKE_METHOD((n_), receiver, recvClass, cache.symbol); /* reports it */     \
            cache.cls = recvClass;                                                                                     \
            cache.version = recvClass->version;                                                                        \
            cache.method = *current;                                                                                   \
        }                                                                                                              \
        INVOKE_FOUND((n_), receiver, &cache.method);                                                                   \
    }
        CACHED_CALL(0, call0Cached:)
        CACHED_CALL(1, call1Cached:)
        CACHED_CALL(2)
#undef CACHED_CALL
#undef CACHED_CALL_CASE
        CASE(CALL_2) : {
            const uint16_t symbol = READ_SHORT();
            // Two arguments lie above the receiver, so it is the third value from the top. The
            // result will take this place.
            Value* const receiver = sp - 3;
            INVOKE_METHOD(2, receiver, CLASS_OF(*receiver), symbol);
        }
        CASE(CALL_3)
            : CASE(CALL_4)
            : CASE(CALL_5)
            : CASE(CALL_6)
            : CASE(CALL_7)
            : CASE(CALL_8)
            : CASE(CALL_9)
            : CASE(CALL_10)
            : CASE(CALL_11) : CASE(CALL_12) : CASE(CALL_13) : CASE(CALL_14) : CASE(CALL_15) : CASE(CALL_16) : {
            // The CALL opcodes are consecutive, so the distance from CALL_0 is the argument count:
            // CALL_5 gives 5. It must be computed before READ_SHORT moves `ip`.
            const int argc = ip[-1] - static_cast<int>(Op::CALL_0);
            const uint16_t symbol = READ_SHORT();
            Value* const receiver = sp - argc - 1;
            INVOKE_METHOD(argc, receiver, CLASS_OF(*receiver), symbol);
        }
        CASE(SUPER_0)
            : CASE(SUPER_1)
            : CASE(SUPER_2)
            : CASE(SUPER_3)
            : CASE(SUPER_4)
            : CASE(SUPER_5)
            : CASE(SUPER_6)
            : CASE(SUPER_7)
            : CASE(SUPER_8)
            : CASE(SUPER_9)
            : CASE(SUPER_10)
            : CASE(SUPER_11) : CASE(SUPER_12) : CASE(SUPER_13) : CASE(SUPER_14) : CASE(SUPER_15) : CASE(SUPER_16) : {
            const int argc = ip[-1] - static_cast<int>(Op::SUPER_0);
            const uint16_t symbol = READ_SHORT();
            Value* const receiver = sp - argc - 1;
            // The second operand names the constant that `bindMethodCode` set to the superclass
            // when the method was bound.
            const uint16_t k = READ_SHORT();
            Value c = fn->constants[k];
            // The constant is no class if the function was not bound as a method or its class has
            // no superclass, and then there is nowhere to look.
            if (QUIRN_UNLIKELY(!c.isObj() || c.asObj()->type != ObjType::Class))
                HOST_ERROR_IN("super call without a superclass");
            // The search starts at the superclass of the class that declares the method, not at
            // the receiver's class, so an override further down is not found again. The receiver
            // stays the same object.
            INVOKE_METHOD(argc, receiver, static_cast<ObjClass*>(c.asObj()), symbol);
        }
        CASE(JUMP) : {
            const uint16_t offset = READ_SHORT();
            ip += offset;
            DISPATCH();
        }
        CASE(LOOP) : {
            const uint16_t offset = READ_SHORT();
            // Counts back from the byte after the operand, and comes before the two steps below so
            // that a collection there stores the position the loop goes on from.
            ip -= offset;
            // A loop without calls would otherwise run without ever paying, and one that calls
            // only primitives would not reach a point where the collector can run. Both are seen
            // to at this jump.
            SPEND();
            SAFE_POINT();
            DISPATCH();
        }
        CASE(JUMP_IF) : {
            const uint16_t offset = READ_SHORT();
            // The condition is popped on both paths, so the stack is equally high at the jump's
            // target and at the next instruction.
            Value c = *--sp;
            if (c.isFalsy()) ip += offset;
            DISPATCH();
        }
        CASE(AND) : {
            const uint16_t offset = READ_SHORT();
            // For `a && b`, a falsy `a` is itself the result, so it stays and `b` is jumped over.
            // Otherwise it is dropped and the code that follows leaves `b` in its place.
            if (sp[-1].isFalsy()) {
                ip += offset;
            } else {
                --sp;
            }
            DISPATCH();
        }
        CASE(OR) : {
            const uint16_t offset = READ_SHORT();
            // The mirror of AND: a truthy left side stays as the result and the right side is
            // jumped over; a falsy one is dropped.
            if (sp[-1].isFalsy()) {
                --sp;
            } else {
                ip += offset;
            }
            DISPATCH();
        }
        CASE(CLOSE_UPVALUE) : {
            // A captured local goes out of scope at the top of the stack. Its value has to move
            // into the upvalue before the slot is given up, or a closure would read whatever is
            // pushed there next.
            closeUpvalues(fiber, static_cast<size_t>(sp - 1 - stackBase));
            --sp;
            DISPATCH();
        }
#if !QUIRN_WREN_COMPUTED_GOTO
    case static_cast<Op>(kReturnJump):
#endif
        CASE(RETURN) : {
            // Read first, because the frame and its slots are given up below.
            const Value result = sp[-1];
            // Most returns find no open upvalue and skip the call. Otherwise those from this
            // frame's slot 0 upwards are closed, and those of the callers, which lie lower, stay
            // open.
            if (QUIRN_UNLIKELY(fiber->openUpvalues != nullptr))
                closeUpvalues(fiber, static_cast<size_t>(slots - stackBase));
            fiber->frames.pop_back();
            if (QUIRN_UNLIKELY(fiber->frames.empty())) {
                // The fiber's first frame has ended, so the result goes to the bottom of the
                // stack, where the host finds it as the one remaining value.
                fiber->stack[0] = result;
                fiber->top = 1;
                return InterpretResult::Success;
            }
            // Slot 0 of the finished frame is where the caller had put the receiver, so the
            // receiver and its arguments are replaced by the one result.
            slots[0] = result;
            sp = slots + 1;
            // The caller's frame (frames are contiguous), with the stack unchanged: no need to
            // reload the stack bounds.
            fn = frame->closure->fn;
            ip = frame->ip;
            slots = frame->slots;
            DISPATCH();
        }
        CASE(CLOSURE) : {
            const uint16_t k = READ_SHORT();
            // Unchecked because the loader has verified that this constant is a function.
            auto* target = static_cast<ObjFn*>(fn->constants[k].asObj());
            // Stores the position before allocating, so that running out of memory is reported
            // with the right line.
            STORE_FRAME();
            ObjClosure* closure = vm.newClosure(target);
            PUSH(Value::object(closure));
            for (int i = 0; i < target->upvalueCount; ++i) {
                // The operand continues with two bytes for each upvalue, as `instructionLength`
                // counts them. They must all be read, since the next opcode follows directly
                // behind them.
                const uint8_t isLocal = READ_BYTE();
                const uint8_t index = READ_BYTE();
                if (isLocal) {
                    // The index counts from the running frame's slot 0, while upvalues are kept by
                    // their place in the whole stack: slot 3 of a frame that starts at 10 is 13.
                    closure->upvalues()[i] = captureUpvalue(vm, fiber, static_cast<size_t>(slots - stackBase) + index);
                } else {
                    // The variable belongs to a function further out, so the upvalue the running
                    // closure already holds is shared, and a change made through either closure is
                    // seen by both.
                    closure->upvalues()[i] = frame->closure->upvalues()[index];
                }
            }
            DISPATCH();
        }
        CASE(CONSTRUCT) : CASE(FOREIGN_CONSTRUCT) : {
            const uint8_t op = ip[-1];
            // A constructor is called on the class, so slot 0 holds the class at first. The new
            // object replaces it, and from then on the body sees it as `this`.
            Value c = slots[0];
            if (!c.isObj() || c.asObj()->type != ObjType::Class) RUNTIME_ERROR_TEXT("'this' should be a class.");
            auto* cls = static_cast<ObjClass*>(c.asObj());
            if (op == static_cast<uint8_t>(Op::CONSTRUCT)) {
                slots[0] = Value::object(vm.newInstance(cls));
            } else {
                slots[0] = Value::object(vm.newForeign(cls));
            }
            DISPATCH();
        }
        CASE(CLASS) : CASE(FOREIGN_CLASS) : {
            const uint8_t op = ip[-1];
            // Only CLASS has an operand with the field count. FOREIGN_CLASS must not read a byte
            // here, or the next instruction would be lost.
            const int numFields = op == static_cast<uint8_t>(Op::CLASS) ? READ_BYTE() : -1;
            // The stack holds the name with the superclass on top of it.
            Value nameValue = sp[-2];
            if (QUIRN_UNLIKELY(!nameValue.isObj() || nameValue.asObj()->type != ObjType::String))
                HOST_ERROR_IN("class name is not a string");
            auto* name = static_cast<ObjString*>(nameValue.asObj());
            // True means refused, with the reason already in `errorText`. The cast on the next
            // line depends on this having passed.
            if (validateSuperclass(vm, sp[-1], name->text(), numFields, errorText)) goto runtimeErrorText;
            ObjClass* cls = vm.newClass(static_cast<ObjClass*>(sp[-1].asObj()), numFields, name);
            // Name and superclass are replaced by the new class.
            --sp;
            sp[-1] = Value::object(cls);
            DISPATCH();
        }
        CASE(END_CLASS) : {
            Value c = sp[-1];
            if (QUIRN_UNLIKELY(!c.isObj() || c.asObj()->type != ObjType::Class))
                HOST_ERROR_IN("END_CLASS without a class");
            // Below the class lies the value kept as its attributes; both leave the stack when the
            // class is finished.
            static_cast<ObjClass*>(c.asObj())->attributes = sp[-2];
            sp -= 2;
            DISPATCH();
        }
        CASE(METHOD_INSTANCE) : CASE(METHOD_STATIC) : {
            const uint8_t op = ip[-1];
            const uint16_t symbol = READ_SHORT();
            // The class is on top and the body below it; both are popped once the method is set.
            Value c = sp[-1];
            Value body = sp[-2];
            if (QUIRN_UNLIKELY(!c.isObj() || c.asObj()->type != ObjType::Class))
                HOST_ERROR_IN("method bound to a non-class");
            if (QUIRN_UNLIKELY(symbol >= vm.symbolNames_.size())) HOST_ERROR_IN("unknown method symbol");
            auto* cls = static_cast<ObjClass*>(c.asObj());
            const bool isStatic = op == static_cast<uint8_t>(Op::METHOD_STATIC);
            // A static method goes into the class's own class, because there a call on the class
            // itself looks for it.
            ObjClass* target = isStatic ? cls->objClass : cls;
            if (QUIRN_UNLIKELY(!target)) HOST_ERROR_IN("class without a metaclass");
            // A script is replacing a core number operator. The flag makes the fused number
            // opcodes take the full call from now on, and no line here lowers it again. The old
            // entry has to be examined before `setMethod` overwrites it.
            if (target == vm.numClass && symbol < target->methods.size() &&
                target->methods[symbol].numOp != NumFastOp::None) {
                vm.numOperatorReplaced_ = true;
            }
            // The same for list iteration, so that a `for` loop over a list uses the script's
            // method.
            if (target == vm.listClass && symbol < target->methods.size() &&
                target->methods[symbol].numOp != NumFastOp::None) {
                vm.listIterationReplaced_ = true;
            }
            Method m;
            // A string in place of a closure marks a foreign method. Its text is not used; the
            // signature comes from the symbol table.
            if (body.isObj() && body.asObj()->type == ObjType::String) {
                const std::string moduleName = fn->module ? fn->module->displayName() : std::string("core");
                const std::string className = cls->name ? cls->name->text() : std::string();
                const std::string sig = vm.symbolNames_[symbol]; // a copy: the binder may intern more
                STORE_FRAME();
                const ForeignMethod* f = vm.bindForeign(moduleName, className, isStatic, sig);
                // Binding happens when the class declaration runs, so a method the host does not
                // offer stops the script here and not at the first call.
                if (!f) {
                    RUNTIME_ERROR_TEXT("Could not find foreign method '" + sig + "' for class " + className +
                                       " in module '" + moduleName + "'.");
                }
                m.type = MethodType::Foreign;
                m.foreign = f;
            } else if (body.isObj() && body.asObj()->type == ObjType::Closure) {
                STORE_FRAME();
                // The order matters: first a function that no other class uses, then the shift of
                // its fields, then the test for a trivial body, which copies the shifted field
                // index.
                ObjClosure* closure = closureForBinding(vm, static_cast<ObjClosure*>(body.asObj()));
                // A static method's `super` starts at the metaclass's superclass (Class).
                bindMethodCode(target, closure->fn);
                m.type = MethodType::Block;
                m.closure = closure;
                m.fn = closure->fn;
                // A static method has the class as its receiver, not an instance, so the field
                // shortcuts could not apply.
                if (!isStatic) classifyTrivialBody(m, closure->fn);
            } else {
                HOST_ERROR_IN("method body is neither a closure nor a foreign signature");
            }
            target->setMethod(symbol, m);
            sp -= 2;
            DISPATCH();
        }
        CASE(END_MODULE) : {
            // A module that has just run becomes the last one, as an already loaded one does in
            // `importModule`, so the IMPORT_VARIABLE instructions that follow read from it in both
            // cases.
            vm.lastModule = fn->module;
            // The body's result, which its return hands to the importing code.
            PUSH(Value::null());
            DISPATCH();
        }
        CASE(IMPORT_MODULE) : {
            const uint16_t k = READ_SHORT();
            auto* name = static_cast<ObjString*>(fn->constants[k].asObj());
            STORE_FRAME();
            ObjClosure* body = importModule(vm, name, errorText);
            // No body means either an error or a module that is loaded already. `errorText` tells
            // them apart, since it is empty as long as nothing has failed in this run.
            if (!body) {
                if (!errorText.empty()) goto runtimeErrorText;
                // Stands in for the result a module body would have left, so the stack is equally
                // high whether the module ran or not.
                PUSH(Value::null());
                DISPATCH();
            }
            // The body sits in slot 0 of its own frame, as in a call, and its result will replace
            // it there.
            PUSH(Value::object(body));
            // PUSH_FRAME is not used here, so the depth is compared by hand before the frame is
            // added.
            if (QUIRN_UNLIKELY(fiber->frames.size() >= maxDepth))
                RUNTIME_ERROR_TEXT("Stack overflow: calls nested too deeply.");
            if (QUIRN_UNLIKELY(body->fn->arity != 0)) HOST_ERROR_IN("module body with parameters");
            // A variable of its own because ENSURE_ROOM changes it if the stack moves.
            Value* bodySlots = sp - 1;
            ENSURE_ROOM(body->fn->stackGrowth, bodySlots);
            // Saves the importing frame's position and the top before the new frame becomes the
            // last one; LOAD_FRAME then takes its `sp` from the stored top.
            STORE_FRAME();
            fiber->frames.push_back({body->fn->code.data(), body, bodySlots});
            LOAD_FRAME();
            DISPATCH();
        }
        CASE(IMPORT_VARIABLE) : {
            const uint16_t k = READ_SHORT();
            auto* name = static_cast<ObjString*>(fn->constants[k].asObj());
            // Reads from the module imported last, so these instructions must follow their
            // IMPORT_MODULE before another import runs.
            ObjModule* m = vm.lastModule;
            if (QUIRN_UNLIKELY(!m)) HOST_ERROR_IN("IMPORT_VARIABLE without an imported module");
            const std::string& text = name->text();
            auto slot = m->findVariable(text);
            if (!slot) {
                RUNTIME_ERROR_TEXT("Could not find a variable named '" + text + "' in module '" + m->displayName() +
                                   "'.");
            }
            // Pushes the value the variable has now. If the other module assigns to it later, the
            // importing side keeps the old one.
            PUSH(m->variables[*slot]);
            DISPATCH();
        }
        CASE(END) : HOST_ERROR("unreachable CODE_END");
#if QUIRN_WREN_COMPUTED_GOTO
    op_UNKNOWN :
#else
    default:
#endif
    {
        // `ip` has moved past the opcode byte, so its own position is one less.
        const size_t at = static_cast<size_t>(ip - 1 - fn->code.data());
        const uint8_t op = ip[-1];
        HOST_ERROR("unknown opcode " + std::to_string(op) + " at ip=" + std::to_string(at) + " in " + fnLabel(fn) +
                   " (module " + (fn->module ? fn->module->displayName() : std::string("core")) + ")");
    }
    }

// The errors meet here by two doors: with a text that has yet to become the error object, or, at
// the label below, with an error the failing primitive or foreign method has already put on the
// fiber. Those jump only after storing the frame.
runtimeErrorText:
    STORE_FRAME();
    fiber->error = Value::object(vm.newStringFromText(errorText));
runtimeError:
    // The report reads the fiber's frames, so it comes before the fiber is let go.
    vm.reportError(fiber);
    // Closures that live on in module variables keep the captured values, since nothing will run
    // on this stack again.
    closeUpvalues(fiber, 0);
    vm.fiber = nullptr;
    vm.slotFiber_ = nullptr;
    return InterpretResult::RuntimeError;

#undef stackBase
#undef frame
#undef STORE_FRAME
#undef LOAD_FRAME
#undef PUSH_FRAME
#undef HOST_ERROR
#undef HOST_ERROR_IN
#undef INVOKE_METHOD
#undef INVOKE_FOUND
#undef CLASS_OF
#undef RUNTIME_ERROR_TEXT
#undef ENSURE_ROOM
#undef PUSH
#undef READ_BYTE
#undef READ_SHORT
#undef SAFE_POINT
#undef SPEND
#undef INTERPRET_LOOP
#undef CASE
#undef FALL_THROUGH
#undef DISPATCH
}

} // namespace quirn::wren
