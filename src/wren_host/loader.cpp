// Loading containers into a VM: module shells, building runtime functions from records (with
// the code verified once, so the interpreter can trust operand positions and indices), symbol
// patching, lazy module builders, chunk replay, and the host's entry points for reading
// variables and calling methods.
#include "wren_host/opcodes.h"
#include "wren_host/vm.h"
#include "wren_host/wbc_reader.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace quirn::wren {

namespace {

// Symbol operands take two bytes in the code, so 65535 is the highest number an instruction can
// name.
constexpr size_t kMaxSymbols = 65536;

// The offset counts bytes from the start of this function's own code, not from the start of the
// bundle.
[[noreturn]] void malformed(const ObjFn* fn, size_t at, const std::string& what) {
    throw WrenHostError("malformed code in " + (fn->debugName ? *fn->debugName : std::string("<fn>")) + " at offset " +
                        std::to_string(at) + ": " + what);
}

bool isString(Value v) {
    return v.isObj() && v.asObj()->type == ObjType::String;
}

// Values an instruction takes off the stack before it pushes anything (slot 0, the receiver,
// is never among them). Stores and LOAD_FIELD only read or replace the top.
int valuesTaken(Op o) {
    const auto op = static_cast<uint8_t>(o);
    // A call takes its arguments and its receiver, so CALL_2 takes three values. The subtraction
    // relies on CALL_0 to CALL_16 having consecutive opcode numbers.
    if (op >= static_cast<uint8_t>(Op::CALL_0) && op <= static_cast<uint8_t>(Op::CALL_16))
        return op - static_cast<uint8_t>(Op::CALL_0) + 1;
    if (op >= static_cast<uint8_t>(Op::SUPER_0) && op <= static_cast<uint8_t>(Op::SUPER_16))
        return op - static_cast<uint8_t>(Op::SUPER_0) + 1;
    switch (o) {
    case Op::POP:
    case Op::JUMP_IF:
    // AND and OR need a value to test, so they count as taking one even though it stays on the
    // stack when they jump.
    case Op::AND:
    case Op::OR:
    case Op::CLOSE_UPVALUE:
    case Op::RETURN:
        return 1;
    case Op::STORE_FIELD:
    case Op::CLASS:
    case Op::FOREIGN_CLASS:
    case Op::END_CLASS:
    case Op::METHOD_INSTANCE:
    case Op::METHOD_STATIC:
        return 2;
    default:
        return 0;
    }
}

// Follows every path through the code with the number of values in the frame (slot 0 and the
// parameters at entry): no instruction takes more values than there are above slot 0, locals
// and captured locals lie below the top, and paths that meet agree on the count. The deepest
// count is kept on the function, so the interpreter checks for stack room once per call
// instead of on every push. `start` marks instruction starts (and the guard END).
void verifyStack(ObjFn* fn, const std::vector<uint8_t>& start) {
    const size_t length = fn->codeLength;
    const uint8_t* code = fn->code.data();
    const int entry = fn->arity + 1;
    // -1 marks a position no path has reached yet. The extra element stands for the guard END at
    // index length.
    std::vector<int> depthAt(length + 1, -1);
    std::vector<size_t> work;
    int deepest = entry;
    // Records the depth on the first arrival and queues the position; later arrivals only have to
    // agree. Each position is therefore queued at most once, which is what ends the walk on code
    // with loops.
    auto reach = [&](size_t at, size_t target, int depth) {
        if (target > length) return;
        // Falling through into a byte that is no opcode ends here, because the walk in verify
        // stopped at that byte without marking it.
        if (!start[target]) malformed(fn, target, "unknown opcode " + std::to_string(code[target]));
        if (depthAt[target] < 0) {
            depthAt[target] = depth;
            work.push_back(target);
        } else if (depthAt[target] != depth) {
            malformed(fn, at, "stack depth differs where paths meet");
        }
    };
    reach(0, 0, entry);
    while (!work.empty()) {
        const size_t pos = work.back();
        work.pop_back();
        if (pos >= length) continue; // the guard END
        const int d = depthAt[pos];
        const auto o = static_cast<Op>(code[pos]);
        if (o == Op::END) continue;
        // Slot 0 must remain after the values are taken. With arity 0 the entry depth is 1, so a
        // POP as the first instruction leaves 0 and is rejected.
        if (d - valuesTaken(o) < 1) malformed(fn, pos, "stack underflow");
        const size_t len = static_cast<size_t>(instructionLength(fn, pos));
        const size_t next = pos + len;
        // -1 means the instruction names no local; it passes the comparison below because the
        // depth is at least 1.
        int local = -1;
        if (code[pos] >= static_cast<uint8_t>(Op::LOAD_LOCAL_0) &&
            code[pos] <= static_cast<uint8_t>(Op::LOAD_LOCAL_8)) {
            local = code[pos] - static_cast<uint8_t>(Op::LOAD_LOCAL_0);
        } else if (o == Op::LOAD_LOCAL || o == Op::STORE_LOCAL) {
            local = code[pos + 1];
        }
        // Valid slots are 0 to d - 1: at depth 3, slot 2 is the top and slot 3 is rejected.
        if (local >= d) malformed(fn, pos, "local slot above the stack top");
        if (o == Op::CLOSURE) {
            // The capture pairs (is local, index) start after the opcode and the two-byte constant
            // index. Only captured locals depend on the current depth; verify has already checked
            // the other indices against the upvalue count.
            for (size_t i = 3; i < len; i += 2) {
                if (code[pos + i] && code[pos + i + 1] >= d) malformed(fn, pos, "captured local above the stack top");
            }
        }
        const int after = d + kStackEffect[code[pos]];
        deepest = std::max(deepest, std::max(d, after));
        switch (o) {
        case Op::RETURN:
            break;
        case Op::JUMP:
            reach(pos, next + readShort(code, pos + 1), d);
            break;
        case Op::LOOP:
            reach(pos, next - readShort(code, pos + 1), d);
            break;
        case Op::JUMP_IF:
            reach(pos, next + readShort(code, pos + 1), after);
            reach(pos, next, after);
            break;
        case Op::AND:
        case Op::OR:
            // The value stays when the jump is taken and is dropped when it is not.
            reach(pos, next + readShort(code, pos + 1), d);
            reach(pos, next, after);
            break;
        default:
            reach(pos, next, after);
            break;
        }
    }
    // Growth is counted beyond the receiver and parameters: with arity 1 the entry depth is 2, so
    // a deepest count of 5 gives 3.
    fn->stackGrowth = static_cast<uint32_t>(deepest - entry);
}

// Checks the instruction stream once: every instruction lies wholly inside the code, constant
// and module-variable indices exist and have the kind their opcode needs, and every jump lands
// on an instruction start (or on the guard END just past the code). The walk stops at END or at
// a byte that is no opcode; running into either raises the interpreter's host error.
void verify(ObjFn* fn, const ObjFn* enclosing) {
    (void)enclosing;
    // codeLength leaves out the guard END that buildFn appends, so the start table needs one more
    // element than the length.
    const size_t length = fn->codeLength;
    const uint8_t* code = fn->code.data();
    std::vector<uint8_t> start(length + 1, 0);
    std::vector<std::pair<size_t, size_t>> jumps; // (instruction, target)
    size_t pos = 0;
    while (pos < length) {
        const uint8_t op = code[pos];
        if (op >= kOpCount) break;
        start[pos] = 1;
        if (op == static_cast<uint8_t>(Op::END)) break;
        size_t len = static_cast<size_t>(staticLength(op));
        // A closure's length depends on the function it creates: three bytes plus two for each
        // upvalue, so 7 bytes for two upvalues. The inner function must already be in the
        // constants, which is why buildFn fills them before calling verify.
        if (op == static_cast<uint8_t>(Op::CLOSURE)) {
            if (pos + 3 > length) malformed(fn, pos, "truncated instruction");
            const uint16_t k = readShort(code, pos + 1);
            if (k >= fn->constants.size() || !fn->constants[k].isObj() ||
                fn->constants[k].asObj()->type != ObjType::Fn) {
                malformed(fn, pos, "CLOSURE needs a function constant");
            }
            const auto* inner = static_cast<const ObjFn*>(fn->constants[k].asObj());
            len = 3 + 2 * static_cast<size_t>(inner->upvalueCount);
            if (pos + len > length) malformed(fn, pos, "truncated instruction");
            for (int i = 0; i < inner->upvalueCount; ++i) {
                const uint8_t isLocal = code[pos + 3 + 2 * i];
                const uint8_t index = code[pos + 4 + 2 * i];
                if (!isLocal && index >= fn->upvalueCount) malformed(fn, pos, "upvalue index out of range");
            }
        }
        // This check comes before the operand reads below, so they stay inside the code.
        if (pos + len > length) malformed(fn, pos, "truncated instruction");
        const auto o = static_cast<Op>(op);
        switch (o) {
        case Op::CONSTANT:
            if (readShort(code, pos + 1) >= fn->constants.size()) malformed(fn, pos, "constant index out of range");
            break;
        case Op::LOAD_MODULE_VAR:
        case Op::STORE_MODULE_VAR:
            // The limit is the module's current variable count, so callers must append the new
            // variable names before they build the function.
            if (!fn->module || readShort(code, pos + 1) >= fn->module->variables.size())
                malformed(fn, pos, "module variable out of range");
            break;
        case Op::LOAD_UPVALUE:
        case Op::STORE_UPVALUE:
            if (code[pos + 1] >= fn->upvalueCount) malformed(fn, pos, "upvalue index out of range");
            break;
        case Op::IMPORT_MODULE:
        case Op::IMPORT_VARIABLE: {
            const uint16_t k = readShort(code, pos + 1);
            if (k >= fn->constants.size() || !isString(fn->constants[k])) malformed(fn, pos, "needs a string constant");
            break;
        }
        case Op::JUMP:
        case Op::JUMP_IF:
        case Op::AND:
        case Op::OR:
            // Offsets count from the end of the three-byte instruction: a jump at 10 with operand
            // 4 goes to 17. The target is only noted here, since a forward target has not been
            // walked yet.
            jumps.emplace_back(pos, pos + 3 + readShort(code, pos + 1));
            break;
        case Op::LOOP: {
            const size_t back = readShort(code, pos + 1);
            // Both values are unsigned, so without this test the subtraction could wrap around. A
            // loop at 10 may go back 13 bytes, to offset 0, but not 14.
            if (back > pos + 3) malformed(fn, pos, "loop before the start of the code");
            jumps.emplace_back(pos, pos + 3 - back);
            break;
        }
        default:
            if (op >= static_cast<uint8_t>(Op::SUPER_0) && op <= static_cast<uint8_t>(Op::SUPER_16)) {
                // Bytes 1 and 2 of a super call hold the method symbol; the superclass constant
                // follows at byte 3.
                if (readShort(code, pos + 3) >= fn->constants.size())
                    malformed(fn, pos, "superclass constant out of range");
            }
            break;
        }
        pos += len;
    }
    // The end counts as a valid target only if the walk got there. If it stopped earlier at END or
    // an unknown byte, a jump to the end is rejected too.
    if (pos >= length) start[length] = 1; // the guard END
    for (auto [at, target] : jumps) {
        if (target > length || !start[target]) malformed(fn, at, "jump to a position that is not an instruction");
    }
    // The stack pass has to come last: it steps by instruction lengths and follows jump targets
    // without checking their bounds as errors itself.
    verifyStack(fn, start);
}

// Rewrites symbol operands from the file's numbering to the VM's, high byte first: if map[1] is
// 300, operand 1 becomes the bytes 1 and 44. An operand past the end of the map keeps its number.
// Run it once per function, because a second pass would translate numbers that are already
// translated.
void patchSymbols(ObjFn* fn, const std::vector<uint32_t>& map) {
    size_t pos = 0;
    while (pos < fn->codeLength) {
        const uint8_t op = fn->code[pos];
        const int len = instructionLength(fn, pos);
        // A length of zero would leave pos where it is and loop forever, so the walk ends there.
        if (len == 0) break;
        if (hasSymbolOperand(op)) {
            const uint16_t s = readShort(fn->code.data(), pos + 1);
            if (s < map.size()) {
                fn->code[pos + 1] = static_cast<uint8_t>(map[s] >> 8);
                fn->code[pos + 2] = static_cast<uint8_t>(map[s] & 0xFF);
            }
        }
        pos += static_cast<size_t>(len);
    }
}

// Turns a record into a runtime function, recursing through its function constants. Each nested
// function is verified and patched by its own call before the enclosing one is verified. The code
// is copied, so the finished function does not depend on the record's bytes.
ObjFn* buildFn(Vm& vm, const WbcFn& rec, ObjModule* module, const std::vector<uint32_t>& map,
               const ObjFn* enclosing = nullptr) {
    ObjFn* fn = vm.newFn(module);
    fn->arity = rec.arity;
    fn->upvalueCount = rec.upvalueCount;
    fn->code.assign(rec.code.begin(), rec.code.end());
    // The length is taken before the guard END is added, so a jump to exactly this offset lands on
    // the guard.
    fn->codeLength = fn->code.size();
    fn->code.push_back(static_cast<uint8_t>(Op::END));
    fn->debugName = rec.debugName;
    fn->lines = rec.lines;
    fn->constants.reserve(rec.constants.size());
    for (const WbcConst& c : rec.constants) {
        switch (c.tag) {
        case ConstTag::Null:
            fn->constants.push_back(Value::null());
            break;
        case ConstTag::False:
            fn->constants.push_back(Value::boolean(false));
            break;
        case ConstTag::True:
            fn->constants.push_back(Value::boolean(true));
            break;
        case ConstTag::Num:
            fn->constants.push_back(Value::number(c.num));
            break;
        case ConstTag::String:
            fn->constants.push_back(vm.stringValue(c.bytes));
            break;
        case ConstTag::Fn:
            fn->constants.push_back(Value::object(buildFn(vm, *c.fn, module, map, fn)));
            break;
        }
    }
    verify(fn, enclosing);
    patchSymbols(fn, map);
    // The core's own code is loaded before its primitives are bound; finishCoreCode rewrites it
    // once they are.
    if (vm.numClass) {
        specializeNumberCalls(vm, fn);
        fuseInstructions(fn);
    }
    return fn;
}

void requireCore(Vm& vm) {
    if (!vm.coreModule()) throw WbcLoadException("core is not initialised");
}

// The module starts with a copy of the core's variables in the same order, so a core variable has
// the same slot in both. Later assignments to the core's own slots do not show up here.
ObjModule* newScriptModule(Vm& vm, const std::string& name) {
    ObjModule* m = vm.newModule(vm.newString(name));
    ObjModule* core = vm.coreModule();
    m->variableNames = core->variableNames;
    m->variables = core->variables;
    vm.modules[name] = m;
    return m;
}

// Names already present keep their slot and value: adding B and C to a module holding A and B
// appends only C, at slot 2. Module variable operands are not remapped, so the slots that result
// must match those the code was built for.
void appendMissing(ObjModule* m, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        if (!m->findVariable(n)) {
            m->variableNames.push_back(n);
            m->variables.push_back(Value::null());
        }
    }
}

// A core bundle fills the existing core module, whatever name its record carries. Other modules
// are reused by name if present, so their current variable values survive.
ObjModule* moduleShell(Vm& vm, const WbcModule& rec, bool core) {
    ObjModule* target = core ? vm.coreModule() : vm.getModule(rec.name);
    if (!target) target = newScriptModule(vm, rec.name);
    appendMissing(target, rec.variableNames);
    return target;
}

// Without the limit, symbol 65536 would be cut to two bytes and patched in as symbol 0.
uint32_t internSymbol(Vm& vm, const std::string& signature) {
    const uint32_t s = vm.symbol(signature);
    if (s >= kMaxSymbols) throw WbcLoadException("too many method signatures (more than 65536)");
    return s;
}

// Pending modules outlive the caller's bytes, so their records are copied with owned code.
struct HeldModules {
    // Appending to a deque does not move its existing elements, so the spans made by own stay
    // valid as more code is added.
    std::deque<std::vector<uint8_t>> code;
    std::vector<WbcModule> modules;
    std::vector<uint32_t> map;

    // Nested function records are copied as well. Copying only the outer record would share
    // pointers to inner records whose code spans still refer to the caller's bytes.
    WbcFn own(const WbcFn& f) {
        WbcFn c = f;
        code.emplace_back(f.code.begin(), f.code.end());
        c.code = std::span<const uint8_t>(code.back());
        for (auto& k : c.constants) {
            if (k.tag == ConstTag::Fn) k.fn = std::make_shared<const WbcFn>(own(*k.fn));
        }
        return c;
    }
};

} // namespace

// The variable count, the required modules and the symbols are checked before any builder is
// registered, so a failure there leaves no new pending modules. The builders are in place before
// the root body runs, so they are available while it executes.
InterpretResult runBundle(Vm& vm, const WbcBundle& bundle) {
    requireCore(vm);
    ObjModule* core = vm.coreModule();
    const size_t actual = core->variables.size();
    // Script modules begin with the core's variables, so a different count would shift the slot of
    // every variable after them. With a 15-variable core, a module's first own variable has slot
    // 15.
    if (bundle.coreVariableCount != actual) {
        if (bundle.isCore) {
            throw WbcLoadException("a core bundle expects exactly " + std::to_string(bundle.coreVariableCount) +
                                   " bootstrap variables (Object, Class, Object metaclass), this VM has " +
                                   std::to_string(actual));
        }
        throw WbcLoadException("bundle expects a " + std::to_string(bundle.coreVariableCount) +
                               "-variable core, this VM has " + std::to_string(actual));
    }
    for (const auto& r : bundle.requiredModules) {
        // A module that is pending but not built yet also satisfies the requirement.
        if (!vm.getModule(r) && !vm.pendingModules.count(r)) {
            throw WbcLoadException("bundle requires module '" + r +
                                   "', which is not loaded (load its runtime bundle first)");
        }
    }
    std::vector<uint32_t> map;
    map.reserve(bundle.symbols.size());
    for (const auto& s : bundle.symbols) map.push_back(internSymbol(vm, s));

    if (!bundle.isCore) {
        auto held = std::make_shared<HeldModules>();
        held->map = map;
        for (size_t i = 0; i < bundle.modules.size(); ++i) {
            if (i == bundle.rootModule) continue;
            const WbcModule& m = bundle.modules[i];
            WbcModule copy{m.name, m.variableNames, held->own(m.fn)};
            held->modules.push_back(std::move(copy));
            const size_t index = held->modules.size() - 1;
            // The builder holds an index, not a pointer, because the modules vector may reallocate
            // while this loop adds to it. All builders of the bundle share ownership of held, but
            // refer to the VM by reference, so they must not outlive it. The code is verified only
            // when a builder runs, so malformed code in such a module is reported then.
            vm.pendingModules[m.name] = [&vm, held, index]() {
                const WbcModule& rec = held->modules[index];
                ObjModule* target = moduleShell(vm, rec, false);
                return vm.newClosure(buildFn(vm, rec.fn, target, held->map));
            };
        }
    }
    if (bundle.rootModule == kNoRootModule) return InterpretResult::Success;
    const WbcModule& root = bundle.modules[bundle.rootModule];
    // The root is built right away, so a builder left under its name by an earlier bundle must not
    // remain.
    if (!bundle.isCore) vm.pendingModules.erase(root.name);
    ObjModule* target = moduleShell(vm, root, bundle.isCore);
    ObjFn* body = buildFn(vm, root.fn, target, map);
    return vm.runClosure(vm.newClosure(body));
}

// The bytes need to stay valid only during this call, since pending modules and built functions
// keep their own copies of the code.
InterpretResult loadBundle(Vm& vm, std::span<const uint8_t> bytes) {
    return runBundle(vm, WbcBundle::parse(bytes));
}

InterpretResult runChunk(Vm& vm, const WbcChunk& chunk) {
    requireCore(vm);
    ObjModule* m = vm.getModule(chunk.moduleName);
    if (!m) m = newScriptModule(vm, chunk.moduleName);
    // The expected count is the one before this chunk's own new variables, so they are appended
    // only after this check. For a new module it is simply the core's count.
    if (m->variables.size() != chunk.moduleVariableCount) {
        throw WbcLoadException("chunk for \"" + chunk.moduleName + "\" expects " +
                               std::to_string(chunk.moduleVariableCount) + " module variables, this VM has " +
                               std::to_string(m->variables.size()) + " (replay chunks in order into a matching VM)");
    }
    uint32_t largest = 0;
    for (uint32_t s : chunk.symbolSlots) largest = std::max(largest, s);
    // Operands are 16-bit; a slot beyond that can never be named by the code.
    const size_t mapLength = chunk.symbolSlots.empty() ? 0 : std::min<size_t>(size_t{largest} + 1, kMaxSymbols);
    // The map starts as the identity, and only the slots the chunk lists are redirected. Listing
    // slots 5 and 2 gives a map of six entries in which 0, 1, 3 and 4 keep their numbers.
    std::vector<uint32_t> map(mapLength);
    for (size_t i = 0; i < mapLength; ++i) map[i] = static_cast<uint32_t>(i);
    for (size_t i = 0; i < chunk.symbolSlots.size(); ++i) {
        const uint32_t s = internSymbol(vm, chunk.symbolSignatures[i]);
        if (chunk.symbolSlots[i] < mapLength) map[chunk.symbolSlots[i]] = s;
    }
    appendMissing(m, chunk.newVariableNames);
    ObjFn* body = buildFn(vm, chunk.fn, m, map);
    return vm.runClosure(vm.newClosure(body));
}

InterpretResult loadChunk(Vm& vm, std::span<const uint8_t> bytes) {
    return runChunk(vm, WbcChunk::parse(bytes));
}

// An empty result means the module or the variable was not found; a variable that holds null still
// returns a value.
std::optional<Value> findVariable(Vm& vm, std::string_view module, std::string_view variable) {
    ObjModule* m = vm.getModule(module);
    if (!m) return std::nullopt;
    auto slot = m->findVariable(variable);
    if (!slot) return std::nullopt;
    return m->variables[*slot];
}

// Calls through a small stub function run on a new fiber. For two arguments its code is CALL_2,
// the symbol's high and low bytes, RETURN and END. The stub does not pass through buildFn, so its
// length and stack growth are set by hand and its symbol is already the VM's.
CallResult callMethod(Vm& vm, Value receiver, std::string_view signature, std::span<const Value> arguments) {
    // CALL_16 is the widest call opcode.
    if (arguments.size() > 16) throw std::invalid_argument("callMethod passes at most 16 arguments");
    const uint32_t symbol = vm.symbol(signature);
    if (symbol >= kMaxSymbols) throw WbcLoadException("too many method signatures (more than 65536)");
    ObjFn* stub = vm.newFn(vm.coreModule());
    stub->code = {callOp(static_cast<int>(arguments.size())), static_cast<uint8_t>(symbol >> 8),
                  static_cast<uint8_t>(symbol & 0xFF), static_cast<uint8_t>(Op::RETURN), static_cast<uint8_t>(Op::END)};
    stub->codeLength = 5;
    stub->debugName = std::string(signature);
    stub->stackGrowth = 0; // the call takes its receiver and arguments, already on the stack
    ObjClosure* closure = vm.newClosure(stub);
    ObjFiber* fiber = vm.newFiber(closure);
    // The receiver goes below the arguments, which follow in order, as the call instruction
    // expects.
    fiber->stack[fiber->top++] = receiver;
    for (Value a : arguments) fiber->stack[fiber->top++] = a;
    CallResult r;
    r.result = vm.runInterpreter(fiber);
    // The fiber's bottom slot is read as the result only on success; otherwise the value keeps its
    // default.
    if (r.result == InterpretResult::Success) r.value = fiber->stack[0];
    return r;
}

} // namespace quirn::wren
