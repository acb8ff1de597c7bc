/*
 * Compiles the source text of one module to bytecode in a single pass: no syntax tree is built,
 * and the parsing methods emit code as they read tokens. run() loops over statement(), which hands
 * expressions to a precedence-climbing parser made of parsePrecedence, prefix and infix. Nested
 * functions form a chain of FnState objects, fn_ being the innermost and the target of the emit
 * helpers; endFn stores a finished one as a constant of its parent. Jump distances, class field
 * counts and forward uses of module variables are settled after the code that needs them. The
 * first error throws and ends the compile.
 */
#include "compiler.h"

#include "lexer.h"
#include "opcode_set.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace wrenc {

// Numbers are handed out from 0 in order of first request and never change, so bytecode may hold
// them: interning "add(_)", "count", "add(_)" into an empty table gives 0, 1, 0. names_ and index_
// must grow together, since the next number is the size of names_.
int SymbolTable::intern(const std::string& signature) {
    auto it = index_.find(signature);
    if (it != index_.end()) return it->second;
    int i = int(names_.size());
    names_.push_back(signature);
    index_.emplace(signature, i);
    return i;
}

namespace {

// Slots are one-byte operands of LOAD_LOCAL and STORE_LOCAL, so 0 to 255 is the whole range. Slot
// 0 is taken before anything is declared.
constexpr int kMaxLocals = 256;
constexpr int kMaxUpvalues = 255;
// The count goes into one byte of the CLASS instruction, so 255 is the largest that fits and 254
// the last field index.
constexpr int kMaxFields = 255;
// The argument count is added to CALL_0 or SUPER_0 to pick the opcode, so a higher limit needs
// opcodes for the extra counts.
constexpr int kMaxArgs = 16;
constexpr size_t kMaxMethodName = 64;
constexpr int kMaxConstants = 65535; // the count is a u16
// Indexes 0 to 65535 fill the u16 operand of the module variable instructions. Static fields take
// their places from the same range.
constexpr int kMaxModuleVars = 65536;
// Deep enough for any real script, shallow enough that sanitizer builds and small thread stacks
// never overflow (each level costs several recursive frames).
constexpr int kMaxNesting = 200;

// Ordered from loosest to tightest binding; the parser compares these values, so the order is the
// grammar. None must stay lowest, as it marks a token that is no infix operator.
enum class Prec {
    None,
    Lowest,
    Assignment,
    Conditional,
    LogicalOr,
    LogicalAnd,
    Equality,
    Is,
    Comparison,
    BitwiseOr,
    BitwiseXor,
    BitwiseAnd,
    BitwiseShift,
    Range,
    Term,
    Factor,
    Unary,
    Call,
    Primary
};
// One level tighter. Parsing a right operand at this level makes an operator group to the left.
Prec next(Prec p) {
    return Prec(int(p) + 1);
}

// A local's position in FnState::locals is also its stack slot, so entries must be added and
// removed in step with the values on the stack.
struct Local {
    std::string name;
    int depth;
    // Set once an inner function refers to this local. Its scope then ends with CLOSE_UPVALUE
    // instead of POP.
    bool captured = false;
};

// Where a closure finds one captured variable: with isLocal, index is a slot of the function
// directly around it; otherwise it is a position in that function's own upvalue list.
struct UpvalueRef {
    bool isLocal;
    int index;
};

// Lives on the C++ stack of the method that compiles the loop. `start` is the code offset that
// LOOP goes back to, and locals deeper than scopeDepth have to be dropped before a jump out or
// back. `breaks` holds jumps whose target is unknown until the loop's end.
struct Loop {
    int start = 0;
    int scopeDepth = 0;
    std::vector<int> breaks;
    Loop* enclosing = nullptr;
};

// One attribute as written: `#group(key = value)` or `#key = value` or `#key`.
struct Attribute {
    // Set by `#!`. Attributes without it are checked for syntax but produce no code.
    bool runtime = false;
    // Left empty for an ungrouped attribute, which emitAttributeMap files under the key null.
    std::optional<std::string> group;
    std::string key;
    Constant value;
};

// What is collected about a class while its body is parsed. The field count and the attributes can
// be emitted only after the last method, since any method may add to them.
struct ClassState {
    std::string name;
    bool isForeign = false;
    std::vector<std::string> fields;
    // Kept apart so that a static and an instance method may share a signature. A constructor
    // enters both, under two different spellings.
    std::set<std::string> instanceMethods, staticMethods;
    std::vector<Attribute> classAttributes;
    std::vector<std::pair<std::string, std::vector<Attribute>>> methodAttributes;
    // Fields have no declaration: the first mention, even a read, creates the field. A class whose
    // methods mention _x, _y, _x in that order gives them indexes 0, 1, 0.
    int fieldIndex(const std::string& f) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == f) return int(i);
        fields.push_back(f);
        return int(fields.size()) - 1;
    }
};

// Compile-time state of one function. It sits on the C++ stack of the method that compiles it,
// while `fn` is shared because the finished prototype outlives it as a constant or as the module
// body.
struct FnState {
    FnState* parent = nullptr;
    std::shared_ptr<FnProto> fn = std::make_shared<FnProto>();
    std::vector<Local> locals;
    std::vector<UpvalueRef> upvalues;
    // 0 is the outermost scope of a function, the one its parameters are in. The module body
    // starts at -1 instead, so that depth tells module variables from locals.
    int scopeDepth = 0;
    // Running estimate of the stack height, kept only to find maxSlots. It starts at 1 because
    // slot 0 is occupied on entry.
    int stack = 1;
    // Belongs to the function, not the compiler, so a `break` in a function literal cannot reach a
    // loop outside that literal.
    Loop* loop = nullptr;
    bool isModuleBody = false;
    ClassState* methodClass = nullptr; // set on a method's own function
    bool isStaticMethod = false;
    bool isInitializer = false;
    std::string methodName; // signature name part, for `super(...)`
};

struct ModuleVar {
    std::string name;
    // False while the name has been used but its definition has not been reached. Any entry still
    // false at the end of the source is an error.
    bool defined = true;
    int firstUseLine = 0;
};

// Decides what Var::index means: a stack slot, a position in the function's upvalue list, or a
// module variable number.
enum class VarScope { Local, Upvalue, Module };
struct Var {
    VarScope scope;
    int index;
};

// Tests for ASCII a to z in the first character, so a name that starts with an underscore or a
// capital is not lower-case here.
bool isLowerName(const std::string& n) {
    return !n.empty() && n[0] >= 'a' && n[0] <= 'z';
}

// One object compiles one module. Tokens are read strictly forwards through pos_, and each parsing
// method expects its leading token to be either current or just consumed, as its first lines show;
// callers have to keep to that.
class Compiler {
public:
    // Both references are kept, so the options and the symbol table must outlive this object. The
    // whole source is tokenized here, yet a lexical error is thrown only when parsing reaches its
    // token.
    Compiler(const std::string& source, const ModuleOptions& opts, SymbolTable& symbols)
        : opts_(opts), symbols_(symbols), tokens_(tokenize(source)) {}

    // Lays out the module body: the prelude closures are called first, then the source's
    // statements run, then the end-of-module code. Initial variables come before all else, so they
    // hold the first indexes and loadCoreVar can find them.
    CompiledModule run() {
        for (const auto& v : opts_.initialVariables) addModuleVar(v, true, 0);
        FnState body;
        body.isModuleBody = true;
        // Makes atModuleLevel() true until a scope is pushed. A `var` inside a top-level block is
        // at depth 0 and so becomes a local, not a module variable.
        body.scopeDepth = -1;
        body.locals.push_back({"", -1});
        body.fn->debugName = "(script)";
        fn_ = &body;
        // Each prelude body is an already compiled function stored raw. It gets a CLOSURE without
        // upvalue pairs, is called with no arguments, and its result is dropped.
        for (const auto& raw : opts_.preludeBodies) {
            Constant c;
            c.kind = Constant::Kind::RawFn;
            c.str = raw;
            int k = addConstant(std::move(c));
            emitOp(Op::CLOSURE, 1);
            emitShort(k);
            callMethod(0, "call()");
            emitOp(Op::POP, -1);
        }
        skipLines();
        while (!check(Tok::Eof)) {
            statement();
            if (check(Tok::Eof)) break;
            consumeLine("Expect newline after statement.");
        }
        // Only now are all definitions known. The error names the line of the first use, because
        // there is no definition to point to.
        for (const auto& mv : moduleVars_) {
            if (!mv.defined) errorAtLine(mv.firstUseLine, "Variable '" + mv.name + "' is used but not defined.");
        }
        emitOp(Op::END_MODULE, 1);
        emitOp(Op::RETURN, 0);
        emitOp(Op::END, 0);
        CompiledModule out;
        out.name = opts_.moduleName;
        // Copied in index order, so the operand of a module variable instruction is also the
        // position in this list.
        for (const auto& mv : moduleVars_) out.variables.push_back(mv.name);
        out.body = body.fn;
        return out;
    }

private:
    // ---- tokens -------------------------------------------------------------------------

    const Token& cur() const { return tokens_[pos_]; }
    // Before anything is consumed this falls back to the first token, so line() has a token to
    // read while the prelude is emitted.
    const Token& prev() const { return tokens_[pos_ > 0 ? pos_ - 1 : 0]; }
    bool check(Tok t) const { return cur().type == t; }
    // Checks on both sides of the step: a lexical error is thrown as soon as its token becomes the
    // current one, and a source that begins with one is caught by the first call. Eof is never
    // passed, so cur() stays within the list.
    void advance() {
        if (cur().type == Tok::Error) errorAt(cur(), cur().str);
        if (cur().type != Tok::Eof) ++pos_;
        if (cur().type == Tok::Error) errorAt(cur(), cur().str);
    }
    bool match(Tok t) {
        if (!check(t)) return false;
        advance();
        return true;
    }
    void consume(Tok t, const char* message) {
        if (!match(t)) errorAt(cur(), message);
    }
    void skipLines() {
        while (check(Tok::Line)) advance();
    }
    void ignoreNewlines() { skipLines(); }
    // Requires one newline and takes any blank lines after it, so the caller next sees a real
    // token.
    void consumeLine(const char* message) {
        if (!match(Tok::Line)) errorAt(cur(), message);
        skipLines();
    }
    // The type of the next token that is not a newline.
    Tok peekPastLines() const {
        // Looks ahead without consuming, because the newline may still be needed to end the
        // statement. The loop has no bounds check and relies on the list ending in a token that is
        // not a newline.
        size_t p = pos_;
        while (tokens_[p].type == Tok::Line) ++p;
        return tokens_[p].type;
    }

    [[noreturn]] void errorAt(const Token& t, const std::string& message) {
        std::string where;
        if (t.type == Tok::Line)
            where = "Error at newline: ";
        else if (t.type == Tok::Eof)
            where = "Error at end of file: ";
        else if (t.type == Tok::Error)
            where = "";
        else
            where = "Error at '" + t.text + "': ";
        // The message of an Error token stands alone, since the lexer wrote it; the others are
        // prefixed with where the parser stood.
        throw CompileError(opts_.fileName, t.line, where + message);
    }
    // Blames the token just consumed, whereas errorAt(cur(), ...) blames the one that was not
    // accepted. The choice decides which line is reported.
    [[noreturn]] void error(const std::string& message) { errorAt(prev(), message); }
    [[noreturn]] void errorAtLine(int line, const std::string& message) {
        throw CompileError(opts_.fileName, line, "Error: " + message);
    }

    // ---- emitting -----------------------------------------------------------------------

    FnProto& fn() { return *fn_->fn; }
    // Code is emitted after its tokens are read, so the last consumed token gives the line.
    int line() const { return prev().line; }

    // `lines` gets one entry per byte of code, operands included, so the two vectors must grow
    // together. Patching later overwrites bytes in place and leaves both lengths alone.
    void emitByte(int b) {
        fn().code.push_back(uint8_t(b));
        fn().lines.push_back(line());
    }
    // Big-endian: 0x0123 is written as 0x01, 0x23. patchJump has to use the same order.
    void emitShort(int v) {
        emitByte((v >> 8) & 0xFF);
        emitByte(v & 0xFF);
    }
    // The effect is the net change in stack height once the whole instruction has run. An effect
    // that is too low would leave maxSlots smaller than the function needs.
    void emitOp(Op op, int stackEffect) {
        emitByte(int(op));
        fn_->stack += stackEffect;
        if (fn_->stack > fn().maxSlots) fn().maxSlots = fn_->stack;
    }
    void emitOpByte(Op op, int arg, int effect) {
        emitOp(op, effect);
        emitByte(arg);
    }
    void emitOpShort(Op op, int arg, int effect) {
        emitOp(op, effect);
        emitShort(arg);
    }

    // Equal numbers and strings share one entry, found by a linear search. Functions, raw bodies
    // and the null placeholders of super calls get a fresh entry each time.
    int addConstant(Constant c) {
        auto& consts = fn().constants;
        if (c.kind == Constant::Kind::Num || c.kind == Constant::Kind::Str) {
            for (size_t i = 0; i < consts.size(); ++i) {
                const Constant& e = consts[i];
                if (e.kind != c.kind) continue;
                // Compares bits rather than values, so 0 and -0 stay separate constants, which ==
                // would merge, and a NaN can match an identical NaN.
                if (c.kind == Constant::Kind::Num && std::memcmp(&e.num, &c.num, sizeof(double)) == 0) return int(i);
                if (c.kind == Constant::Kind::Str && e.str == c.str) return int(i);
            }
        }
        // Checked after the search, so a full table still accepts a constant it already holds.
        if (int(consts.size()) >= kMaxConstants) error("A function may only contain 65535 unique constants.");
        consts.push_back(std::move(c));
        return int(consts.size()) - 1;
    }
    int stringConstant(const std::string& s) {
        Constant c;
        c.kind = Constant::Kind::Str;
        c.str = s;
        return addConstant(std::move(c));
    }
    void emitConstant(Constant c) { emitOpShort(Op::CONSTANT, addConstant(std::move(c)), 1); }
    void emitNumber(double d) {
        Constant c;
        c.kind = Constant::Kind::Num;
        c.num = d;
        emitConstant(std::move(c));
    }
    void emitString(const std::string& s) { emitOpShort(Op::CONSTANT, stringConstant(s), 1); }

    // The operand is a u16, so 65535 is the last usable number. The table is the caller's and may
    // already hold signatures from elsewhere, which count towards the limit.
    int symbol(const std::string& signature) {
        int s = symbols_.intern(signature);
        if (s > 0xFFFF) error("Too many distinct method signatures.");
        return s;
    }
    // The receiver and argc arguments lie on the stack and one result replaces them, hence -argc:
    // two arguments turn three values into one. The CALL opcodes must be consecutive for the
    // addition to work.
    void callMethod(int argc, const std::string& signature) {
        emitOpShort(Op(int(Op::CALL_0) + argc), symbol(signature), -argc);
    }

    // Writes a placeholder distance and returns the offset of its first byte, which has to reach
    // patchJump once the target is known.
    int emitJump(Op op, int effect) {
        emitOp(op, effect);
        emitShort(0xFFFF);
        return int(fn().code.size()) - 2;
    }
    // Makes the jump land at the current end of the code. The distance counts from just after the
    // two operand bytes: with the operand at 5 and 20 bytes of code, it is 20 - 7 = 13.
    void patchJump(int at) {
        int offset = int(fn().code.size()) - (at + 2);
        if (offset > 0xFFFF) error("Too much code to jump over.");
        fn().code[at] = uint8_t((offset >> 8) & 0xFF);
        fn().code[at + 1] = uint8_t(offset & 0xFF);
    }
    void emitLoop(int start) {
        emitOp(Op::LOOP, 0);
        // The opcode is already in the code, and the 2 covers the operand that follows. With start
        // 10 and LOOP at offset 30, the size is 31 and the distance 23; from 33, just past the
        // operand, that leads back to 10.
        int offset = int(fn().code.size()) - start + 2;
        if (offset > 0xFFFF) error("Loop body too large.");
        emitShort(offset);
    }

    // ---- variables ----------------------------------------------------------------------

    int findModuleVar(const std::string& name) const {
        auto it = moduleIndex_.find(name);
        return it == moduleIndex_.end() ? -1 : it->second;
    }
    // Does not look for an existing entry, so callers must have called findModuleVar first; a
    // second entry would hide the first in moduleIndex_.
    int addModuleVar(const std::string& name, bool defined, int useLine) {
        if (int(moduleVars_.size()) >= kMaxModuleVars) error("Too many module variables defined.");
        moduleVars_.push_back({name, defined, useLine});
        moduleIndex_[name] = int(moduleVars_.size()) - 1;
        return int(moduleVars_.size()) - 1;
    }

    // Searches from the newest, so an inner declaration hides an outer one of the same name. Slot
    // 0 is named "this" in methods and has an empty name elsewhere.
    int resolveLocal(FnState* f, const std::string& name) {
        for (int i = int(f->locals.size()) - 1; i >= 0; --i)
            if (f->locals[i].name == name) return i;
        return -1;
    }
    // Reuses an existing entry, so a variable mentioned several times in a function is captured
    // once.
    int addUpvalue(FnState* f, bool isLocal, int index) {
        for (size_t i = 0; i < f->upvalues.size(); ++i)
            if (f->upvalues[i].isLocal == isLocal && f->upvalues[i].index == index) return int(i);
        if (int(f->upvalues.size()) >= kMaxUpvalues) error("Too many upvalues in one function.");
        f->upvalues.push_back({isLocal, index});
        return int(f->upvalues.size()) - 1;
    }
    // Works outwards one function at a time, and each function on the way gets an upvalue of its
    // own. If C inside B inside A reads a local of A, B captures A's slot with isLocal true, and C
    // captures B's upvalue with isLocal false.
    int resolveUpvalue(FnState* f, const std::string& name) {
        if (!f->parent) return -1;
        // A method is a boundary: it sees the module's variables but not the locals of the code
        // around its class, so such a name falls through to a call on `this` or a module variable.
        if (f->methodClass) return -1;
        int local = resolveLocal(f->parent, name);
        if (local >= 0) {
            // The flag must be set before the owner's scope is popped, since popScope chooses
            // between POP and CLOSE_UPVALUE by it.
            f->parent->locals[local].captured = true;
            return addUpvalue(f, true, local);
        }
        int up = resolveUpvalue(f->parent, name);
        if (up >= 0) return addUpvalue(f, false, up);
        return -1;
    }
    // Locals win over captured variables. An empty result leaves it to the caller to decide
    // between a call on `this` and a module variable.
    std::optional<Var> resolveNonModule(const std::string& name) {
        int l = resolveLocal(fn_, name);
        if (l >= 0) return Var{VarScope::Local, l};
        int u = resolveUpvalue(fn_, name);
        if (u >= 0) return Var{VarScope::Upvalue, u};
        return std::nullopt;
    }

    void loadVar(Var v) {
        switch (v.scope) {
        case VarScope::Local:
            // Slots 0 to 8 have opcodes of their own, which saves the operand byte. This relies on
            // those nine opcodes being consecutive.
            if (v.index <= 8)
                emitOp(Op(int(Op::LOAD_LOCAL_0) + v.index), 1);
            else
                emitOpByte(Op::LOAD_LOCAL, v.index, 1);
            break;
        case VarScope::Upvalue:
            emitOpByte(Op::LOAD_UPVALUE, v.index, 1);
            break;
        case VarScope::Module:
            emitOpShort(Op::LOAD_MODULE_VAR, v.index, 1);
            break;
        }
    }
    // The effect is 0 in all three cases: the value stays on the stack as the result of the
    // assignment expression.
    void storeVar(Var v) {
        switch (v.scope) {
        case VarScope::Local:
            emitOpByte(Op::STORE_LOCAL, v.index, 0);
            break;
        case VarScope::Upvalue:
            emitOpByte(Op::STORE_UPVALUE, v.index, 0);
            break;
        case VarScope::Module:
            emitOpShort(Op::STORE_MODULE_VAR, v.index, 0);
            break;
        }
    }
    // Goes straight to the module variables, so a local that happens to be called List does not
    // change what a list literal builds.
    void loadCoreVar(const char* name) {
        int i = findModuleVar(name);
        if (i < 0) error(std::string("The core library has no '") + name + "'.");
        emitOpShort(Op::LOAD_MODULE_VAR, i, 1);
    }

    bool atModuleLevel() const { return fn_->isModuleBody && fn_->scopeDepth == -1; }

    // Declares a variable named by `nameTok` in the current scope. Module variables are defined
    // at once (a forward reference becomes defined here); locals take the slot of the value
    // that the caller leaves on the stack.
    Var declareVariable(const Token& nameTok) {
        const std::string& name = nameTok.text;
        if (atModuleLevel()) {
            int i = findModuleVar(name);
            if (i >= 0) {
                if (moduleVars_[i].defined) errorAt(nameTok, "Module variable is already defined.");
                // Only capitalised names (classes, as a rule) may be used before their definition;
                // a lower-case one read early would silently be null. Reported where the
                // definition ends, as for any error found after its initializer.
                if (isLowerName(name))
                    error("Variable '" + name + "' referenced before this definition (first use at line " +
                          std::to_string(moduleVars_[i].firstUseLine) + ").");
                moduleVars_[i].defined = true;
                return {VarScope::Module, i};
            }
            return {VarScope::Module, addModuleVar(name, true, 0)};
        }
        // Depths never decrease along the list, so the first local of an outer scope ends the
        // search. Hiding an outer variable is therefore allowed, while a function body cannot
        // redeclare a parameter, both being at depth 0.
        for (int i = int(fn_->locals.size()) - 1; i >= 0; --i) {
            if (fn_->locals[i].depth < fn_->scopeDepth) break;
            if (fn_->locals[i].name == name) errorAt(nameTok, "Variable is already declared in this scope.");
        }
        return {VarScope::Local, addLocal(name)};
    }
    // Emits nothing. The value for the new slot must be the next one on the stack, pushed just
    // before this call or just after it.
    int addLocal(const std::string& name) {
        if (int(fn_->locals.size()) >= kMaxLocals) error("Cannot declare more than 256 variables in one scope.");
        fn_->locals.push_back({name, fn_->scopeDepth});
        return int(fn_->locals.size()) - 1;
    }
    // Module variables take the value off the stack; a local keeps it as its slot.
    void defineVariable(Var v) {
        if (v.scope == VarScope::Module) {
            emitOpShort(Op::STORE_MODULE_VAR, v.index, 0);
            emitOp(Op::POP, -1);
        }
    }

    void pushScope() { ++fn_->scopeDepth; }
    // Emits the pops that leave every local deeper than `depth`; returns how many there were.
    int discardLocals(int depth) {
        int n = 0;
        for (int i = int(fn_->locals.size()) - 1; i >= 0 && fn_->locals[i].depth > depth; --i) {
            // A captured local has to be moved out of its slot before the slot goes away, as a
            // closure may still use it.
            emitOp(fn_->locals[i].captured ? Op::CLOSE_UPVALUE : Op::POP, -1);
            ++n;
        }
        return n;
    }
    // The pops are emitted while the locals are still listed, because discardLocals needs their
    // captured flags. It does not unlist them itself, since break and continue drop the values on
    // one path only.
    void popScope() {
        discardLocals(fn_->scopeDepth - 1);
        while (!fn_->locals.empty() && fn_->locals.back().depth >= fn_->scopeDepth) fn_->locals.pop_back();
        --fn_->scopeDepth;
    }

    // Looks outwards through function literals to the nearest method, so a field used inside a
    // block belongs to the class of that method.
    ClassState* enclosingClass() const {
        for (FnState* f = fn_; f; f = f->parent)
            if (f->methodClass) return f->methodClass;
        return classBeingDefined_;
    }
    FnState* enclosingMethod() const {
        for (FnState* f = fn_; f; f = f->parent)
            if (f->methodClass) return f;
        return nullptr;
    }

    void loadThis() {
        FnState* m = enclosingMethod();
        if (!m) error("Cannot use 'this' outside of a method.");
        if (m == fn_) {
            emitOp(Op::LOAD_LOCAL_0, 1);
            return;
        }
        // Inside a function literal `this` is an ordinary captured variable: slot 0 of the method
        // carries that name. The lookup cannot fail, because enclosingMethod() has found a method
        // further out and no other method lies between.
        auto v = resolveNonModule("this");
        loadVar(*v);
    }

    // ---- functions ----------------------------------------------------------------------

    void beginFn(FnState& f, const std::string& debugName) {
        // Must be paired with endFn on the same object, which sets fn_ back to the parent. Code
        // emitted in between goes into f.
        f.parent = fn_;
        f.fn->debugName = debugName;
        fn_ = &f;
    }
    // Ends the function `f` (the current one) and emits the CLOSURE that makes it in the parent.
    void endFn(FnState& f) {
        emitOp(Op::END, 0);
        // The count and the pairs after CLOSURE describe the same list and must agree, as the
        // pairs carry no length of their own.
        f.fn->upvalueCount = int(f.upvalues.size());
        // From here the emit helpers write into the parent. END above had to be emitted first, the
        // constant and the CLOSURE after.
        fn_ = f.parent;
        Constant c;
        c.kind = Constant::Kind::Fn;
        c.fn = f.fn;
        int k = addConstant(std::move(c));
        emitOpShort(Op::CLOSURE, k, 1);
        // Two bytes for each upvalue, in index order, in the format of UpvalueRef: capturing slot
        // 3 of the parent gives 1, 3.
        for (const auto& u : f.upvalues) {
            emitByte(u.isLocal ? 1 : 0);
            emitByte(u.index);
        }
    }

    // Reads names up to, but not including, the closing token, and returns how many there were.
    // methodDefinition calls it before beginFn, so it works on f and not on fn_.
    int parameterList(FnState& f, Tok closing) {
        int n = 0;
        if (check(closing)) return 0;
        do {
            ignoreNewlines();
            consume(Tok::Name, "Expect parameter name.");
            if (++n > kMaxArgs) error("Methods cannot have more than 16 parameters.");
            // Starts at 1 to skip the receiver's slot. As all of f's locals are compared, the
            // index and value parameters of a subscript setter must differ too.
            for (size_t i = 1; i < f.locals.size(); ++i)
                if (f.locals[i].name == prev().text) error("Duplicate parameter name.");
            f.locals.push_back({prev().text, 0});
            // The arguments are on the stack when the function starts and no instruction pushes
            // them, so the height is raised by hand.
            f.stack++;
            if (f.stack > f.fn->maxSlots) f.fn->maxSlots = f.stack;
        } while (match(Tok::Comma));
        return n;
    }

    // Decides whether a body on the line of its '{' is a statement or a result expression. '{' is
    // not listed, so a body that begins with one is read as a map literal.
    bool startsStatement(Tok t) const {
        switch (t) {
        case Tok::Var:
        case Tok::If:
        case Tok::While:
        case Tok::For:
        case Tok::Return:
        case Tok::Break:
        case Tok::Continue:
        case Tok::Class:
        case Tok::Import:
        case Tok::Foreign:
        case Tok::Hash:
            return true;
        default:
            return false;
        }
    }

    // The body after '{' (and a block's parameters): an expression on the same line is the
    // result, and '}' must follow it on that line; otherwise statements up to '}'. Ends with
    // RETURN.
    void finishBody() {
        // A constructor hands back slot 0, the instance, whatever its body computes, because the
        // static wrapper returns the initializer's result.
        bool initializer = fn_->isInitializer;
        if (!check(Tok::Line) && !check(Tok::RightBrace) && !startsStatement(cur().type)) {
            expression();
            if (initializer) {
                emitOp(Op::POP, -1);
                emitOp(Op::LOAD_LOCAL_0, 1);
            }
            consume(Tok::RightBrace, "Expect '}' at end of block.");
            emitOp(Op::RETURN, 0);
            return;
        }
        blockStatements();
        // Falling off the end of a body made of statements yields null, or the instance in a
        // constructor.
        if (initializer)
            emitOp(Op::LOAD_LOCAL_0, 1);
        else
            emitOp(Op::NULL_, 1);
        emitOp(Op::RETURN, 0);
    }

    // Statements up to and including '}'. A block that starts on the line of its '{' holds one
    // statement and ends on that line; after a newline every statement ends with one, so the
    // '}' stands on a line of its own.
    void blockStatements() {
        if (match(Tok::RightBrace)) return;
        if (!check(Tok::Line)) {
            statement();
            consume(Tok::RightBrace, "Expect '}' at end of block.");
            return;
        }
        skipLines();
        while (!check(Tok::RightBrace)) {
            // Without this test a missing '}' would be reported as a missing expression by the
            // next statement.
            if (check(Tok::Eof)) errorAt(cur(), "Expect '}' at end of block.");
            statement();
            consumeLine("Expect newline after statement.");
        }
        advance();
    }

    // A block argument or function literal; the '{' has been consumed.
    void functionLiteral() {
        FnState f;
        // Slot 0 is reserved but has no name, so `this` in a literal is not found here and
        // resolves outwards to the method.
        f.locals.push_back({"", -1});
        std::string parentName = fn_->fn->debugName;
        beginFn(f, parentName + " block");
        // No empty `||`: a function without parameters simply has none written.
        if (match(Tok::Pipe)) {
            f.fn->arity = parameterList(f, Tok::Pipe);
            consume(Tok::Pipe, "Expect '|' after function parameters.");
        }
        finishBody();
        endFn(f);
    }

    // ---- expressions --------------------------------------------------------------------

    void expression() { parsePrecedence(Prec::Lowest); }

    // Tokens that give None end an expression. '=' is one of them: assignment is handled by the
    // targets themselves through canAssign.
    static Prec infixPrec(Tok t) {
        switch (t) {
        case Tok::LeftBracket:
        case Tok::Dot:
            return Prec::Call;
        case Tok::Question:
            return Prec::Assignment;
        case Tok::PipePipe:
            return Prec::LogicalOr;
        case Tok::AmpAmp:
            return Prec::LogicalAnd;
        case Tok::EqEq:
        case Tok::BangEq:
            return Prec::Equality;
        case Tok::Is:
            return Prec::Is;
        case Tok::Lt:
        case Tok::Gt:
        case Tok::LtEq:
        case Tok::GtEq:
            return Prec::Comparison;
        case Tok::Pipe:
            return Prec::BitwiseOr;
        case Tok::Caret:
            return Prec::BitwiseXor;
        case Tok::Amp:
            return Prec::BitwiseAnd;
        case Tok::LtLt:
        case Tok::GtGt:
            return Prec::BitwiseShift;
        case Tok::DotDot:
        case Tok::DotDotDot:
            return Prec::Range;
        case Tok::Plus:
        case Tok::Minus:
            return Prec::Term;
        case Tok::Star:
        case Tok::Slash:
        case Tok::Percent:
            return Prec::Factor;
        default:
            return Prec::None;
        }
    }

    // Bounds the recursion of the parser, so hostile nesting is an error, not a stack overflow.
    struct NestingGuard {
        // Statements and expressions share the counter. In the statement `((1))` the depth reaches
        // 4: one for the statement and one for each of three expressions. Depth 200 is accepted
        // and 201 is an error.
        explicit NestingGuard(Compiler& c) : c(c) {
            if (++c.nesting_ > kMaxNesting) c.errorAt(c.cur(), "Code is nested too deeply.");
        }
        ~NestingGuard() { --c.nesting_; }
        Compiler& c;
    };

    // Parses one prefix expression, then keeps extending it with infix operators that bind at
    // least as tightly as `prec`. For `1 + 2 * 3` the right operand of `+` is parsed at Factor and
    // takes in `* 3`, while in `1 * 2 + 3` the operand of `*` stops at `+`.
    void parsePrecedence(Prec prec) {
        NestingGuard guard(*this);
        if (check(Tok::Eof)) errorAt(cur(), "Expect expression.");
        advance();
        // True only at the loose levels, so the operand of a binary operator cannot swallow an
        // '='. In `a + b = c` neither operand takes it, and the check at the end reports it.
        bool canAssign = prec <= Prec::Conditional;
        prefix(prev(), canAssign);
        while (true) {
            // A call chain may continue on the next line with a leading '.'.
            if (check(Tok::Line) && peekPastLines() == Tok::Dot) skipLines();
            Prec p = infixPrec(cur().type);
            if (p == Prec::None || prec > p) break;
            advance();
            infix(prev(), canAssign);
        }
        if (canAssign && check(Tok::Eq)) errorAt(cur(), "Invalid assignment target.");
    }

    void prefix(const Token& t, bool canAssign) {
        switch (t.type) {
        case Tok::LeftParen:
            ignoreNewlines();
            expression();
            ignoreNewlines();
            consume(Tok::RightParen, "Expect ')' after expression.");
            break;
        case Tok::LeftBracket:
            listLiteral();
            break;
        case Tok::LeftBrace:
            mapLiteral();
            break;
        case Tok::Minus:
            // A negative literal is a constant, unless a call follows it (-2.abs is -(2.abs)).
            if (check(Tok::Number) && !callFollowsLiteral()) {
                advance();
                // Folded here, so `-1` costs one constant and no call of the `-` method.
                emitNumber(-prev().num);
                break;
            }
            unaryOp("-");
            break;
        case Tok::Bang:
            unaryOp("!");
            break;
        case Tok::Tilde:
            unaryOp("~");
            break;
        case Tok::False:
            emitOp(Op::FALSE_, 1);
            break;
        case Tok::True:
            emitOp(Op::TRUE_, 1);
            break;
        case Tok::Null:
            emitOp(Op::NULL_, 1);
            break;
        case Tok::This:
            loadThis();
            break;
        case Tok::Super:
            superCall(canAssign);
            break;
        case Tok::Number:
            emitNumber(t.num);
            break;
        case Tok::String:
            emitString(t.str);
            break;
        case Tok::Interpolation:
            interpolation();
            break;
        case Tok::Field:
            field(canAssign);
            break;
        case Tok::StaticField:
            staticField(canAssign);
            break;
        case Tok::Name:
            name(canAssign);
            break;
        default:
            errorAt(t, "Expect expression.");
        }
    }

    // Whether the token after the current literal continues it with a call or a subscript
    // (also a call chain continued on a later line).
    bool callFollowsLiteral() const {
        // The literal itself is still the current token, hence + 1. A '[' counts only directly
        // after it, whereas a '.' may follow newlines.
        size_t p = pos_ + 1;
        if (tokens_[p].type == Tok::LeftBracket) return true;
        while (tokens_[p].type == Tok::Line) ++p;
        return tokens_[p].type == Tok::Dot;
    }

    // Operands are parsed at Unary, so calls and subscripts bind first: `-a.b` negates the result
    // of `a.b`. The signature is the bare operator, with no parentheses, which is also how
    // methodDefinition names a prefix operator.
    void unaryOp(const char* sig) {
        ignoreNewlines();
        parsePrecedence(Prec::Unary);
        callMethod(0, sig);
    }

    void infix(const Token& t, bool canAssign) {
        switch (t.type) {
        case Tok::Dot:
            ignoreNewlines();
            consume(Tok::Name, "Expect method name after '.'.");
            namedCall(prev().text, canAssign, false);
            break;
        case Tok::LeftBracket:
            subscript(canAssign);
            break;
        case Tok::Question:
            conditional();
            break;
        case Tok::AmpAmp: {
            ignoreNewlines();
            // If the left side settles the result, it stays on the stack and the jump skips the
            // right side. Otherwise it is dropped and the right side takes its place, so the
            // effect of -1 fits the path that falls through.
            int j = emitJump(Op::AND, -1);
            parsePrecedence(Prec::LogicalAnd);
            patchJump(j);
            break;
        }
        case Tok::PipePipe: {
            ignoreNewlines();
            int j = emitJump(Op::OR, -1);
            parsePrecedence(Prec::LogicalOr);
            patchJump(j);
            break;
        }
        default: {
            // Operators are method calls on the left operand: `a + b` calls "+(_)" on a. Using
            // next(p) makes `a - b - c` group as `(a - b) - c`.
            Prec p = infixPrec(t.type);
            std::string op = t.text;
            ignoreNewlines();
            parsePrecedence(next(p));
            callMethod(1, op + "(_)");
        }
        }
    }

    void conditional() {
        ignoreNewlines();
        int elseJump = emitJump(Op::JUMP_IF, -1);
        // The then-branch may not hold another conditional without parentheses; the else-branch
        // may, so `a ? b : c ? d : e` nests to the right.
        parsePrecedence(Prec::Conditional);
        ignoreNewlines();
        consume(Tok::Colon, "Expect ':' after then branch of conditional operator.");
        ignoreNewlines();
        int endJump = emitJump(Op::JUMP, 0);
        // Without this the else-branch would be counted on top of the then-branch's value, and
        // every conditional would raise the estimated height by one.
        fn_->stack--; // only one branch's value is on the stack
        patchJump(elseJump);
        parsePrecedence(Prec::Assignment);
        patchJump(endJump);
    }

    // Each addCore_ call consumes the list and an element and leaves one value, on which the next
    // call is made. The code thus relies on addCore_ returning the list.
    void listLiteral() {
        loadCoreVar("List");
        callMethod(0, "new()");
        do {
            ignoreNewlines();
            // Tested after a comma as well, so a trailing comma is accepted and `[]` gives an
            // empty list.
            if (check(Tok::RightBracket)) break;
            expression();
            callMethod(1, "addCore_(_)");
        } while (match(Tok::Comma));
        ignoreNewlines();
        consume(Tok::RightBracket, "Expect ']' after list elements.");
    }

    void mapLiteral() {
        loadCoreVar("Map");
        callMethod(0, "new()");
        do {
            ignoreNewlines();
            if (check(Tok::RightBrace)) break;
            // Keys stop at Unary, so a binary operator or a conditional needs parentheses, and the
            // ':' that follows is left for the map.
            parsePrecedence(Prec::Unary);
            consume(Tok::Colon, "Expect ':' after map key.");
            ignoreNewlines();
            expression();
            callMethod(2, "addCore_(_,_)");
        } while (match(Tok::Comma));
        ignoreNewlines();
        consume(Tok::RightBrace, "Expect '}' after map entries.");
    }

    // "a %(b) c" becomes ["a ", b, " c"].join().
    void interpolation() {
        loadCoreVar("List");
        callMethod(0, "new()");
        do {
            // An Interpolation token carries the text before its expression. The expression is
            // followed directly by the next Interpolation or by the closing String, with no ')'
            // token to consume.
            emitString(prev().str);
            callMethod(1, "addCore_(_)");
            ignoreNewlines();
            expression();
            callMethod(1, "addCore_(_)");
            ignoreNewlines();
        } while (match(Tok::Interpolation));
        consume(Tok::String, "Expect end of string interpolation.");
        // Only an empty tail is left out: "%(x)" still adds the empty text before x and then x
        // itself.
        if (!prev().str.empty()) {
            emitString(prev().str);
            callMethod(1, "addCore_(_)");
        }
        callMethod(0, "join()");
    }

    void subscript(bool canAssign) {
        int argc = 0;
        ignoreNewlines();
        if (check(Tok::RightBracket)) errorAt(cur(), "Expect expression.");
        do {
            ignoreNewlines();
            checkArgumentCount(++argc);
            expression();
        } while (match(Tok::Comma));
        ignoreNewlines();
        consume(Tok::RightBracket, "Expect ']' after arguments.");
        // The signature states the number of arguments: `m[1, 2]` calls "[_,_]", and `m[1, 2] = 3`
        // calls "[_,_]=(_)" with three arguments.
        std::string sig = "[" + underscores(argc) + "]";
        if (canAssign && match(Tok::Eq)) {
            // The assigned value is one more argument of the setter.
            checkArgumentCount(argc + 1);
            ignoreNewlines();
            expression();
            callMethod(argc + 1, sig + "=(_)");
            return;
        }
        callMethod(argc, sig);
    }

    // Counted before the argument is parsed, so the error names the line of the ',' (or '=')
    // that brings one too many.
    void checkArgumentCount(int argc) {
        if (argc > kMaxArgs) error("Methods cannot have more than 16 parameters.");
    }
    void checkMethodName(const Token& nameTok) {
        if (nameTok.text.size() > kMaxMethodName) errorAt(nameTok, "Method names cannot be longer than 64 characters.");
    }

    static std::string underscores(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += i ? ",_" : "_";
        return s;
    }

    // A call of `name` on the receiver already on the stack: setter, getter, method with
    // arguments and an optional block argument.
    void namedCall(const std::string& name, bool canAssign, bool isSuper) {
        // A bare `super` arrives here with the Super token as the previous one. Its name comes
        // from a definition that was already checked.
        if (prev().type == Tok::Name) checkMethodName(prev());
        if (canAssign && match(Tok::Eq)) {
            ignoreNewlines();
            expression();
            emitCall(1, name + "=(_)", isSuper);
            return;
        }
        int argc = 0;
        // `a.size` and `a.size()` are different signatures, "size" and "size()", so the presence
        // of parentheses has to be remembered even with no arguments.
        bool hasParens = false;
        if (match(Tok::LeftParen)) {
            hasParens = true;
            ignoreNewlines();
            if (!check(Tok::RightParen)) {
                do {
                    ignoreNewlines();
                    checkArgumentCount(++argc);
                    expression();
                } while (match(Tok::Comma));
                ignoreNewlines();
            }
            consume(Tok::RightParen, "Expect ')' after arguments.");
        }
        // A block counts as the last argument: `a.fold(0) {|x| x }` calls "fold(_,_)", and `a.each
        // { }` calls "each(_)". The '{' must be on the same line, because a newline token would
        // come first.
        if (match(Tok::LeftBrace)) {
            hasParens = true;
            checkArgumentCount(++argc);
            functionLiteral();
        }
        emitCall(argc, hasParens ? name + "(" + underscores(argc) + ")" : name, isSuper);
    }

    void emitCall(int argc, const std::string& sig, bool isSuper) {
        if (!isSuper) {
            callMethod(argc, sig);
            return;
        }
        // Two operands follow: the signature number, then a constant index. The SUPER opcodes must
        // be consecutive, like the CALL ones. Each super call gets its own null constant, since
        // addConstant does not merge nulls.
        emitOpShort(Op(int(Op::SUPER_0) + argc), symbol(sig), -argc);
        emitShort(addConstant(Constant{})); // the superclass, filled in when the method is bound
    }

    void superCall(bool canAssign) {
        FnState* m = enclosingMethod();
        if (!m) error("Cannot use 'super' outside of a method.");
        // A super call still has `this` as its receiver, so it is pushed before any argument.
        loadThis();
        if (match(Tok::Dot)) {
            consume(Tok::Name, "Expect method name after 'super.'.");
            namedCall(prev().text, canAssign, true);
        } else {
            // A bare `super` calls the method of the same name; in a constructor that is the
            // superclass's initializer, which only exists with an argument list.
            if (m->isInitializer && !check(Tok::LeftParen) && !check(Tok::LeftBrace))
                error("A superclass constructor must have an argument list.");
            // Passes the method's name without its parameters, so the arguments written here
            // decide the signature. Inside `construct new(a)` the name is "init new", and
            // `super(a)` calls "init new(_)".
            namedCall(m->methodName, false, true);
        }
    }

    void field(bool canAssign) {
        std::string nm = prev().text;
        ClassState* cls = enclosingClass();
        FnState* m = enclosingMethod();
        if (!cls || !m) error("Cannot reference a field outside of a class definition.");
        if (m->isStaticMethod) error("Cannot use an instance field in a static method.");
        if (cls->isForeign) error("Cannot define fields in a foreign class.");
        int index = cls->fieldIndex(nm);
        if (index >= kMaxFields) error("A class can only have 255 fields.");
        // Only in the method's own function is the receiver in slot 0. A function literal has to
        // load the captured `this` and use the opcodes that take the instance from the stack.
        bool direct = m == fn_;
        if (canAssign && match(Tok::Eq)) {
            ignoreNewlines();
            expression();
            if (direct) {
                emitOpByte(Op::STORE_FIELD_THIS, index, 0);
            } else {
                loadThis();
                // The instance was pushed above the value and is removed, which leaves the value
                // as the result of the assignment.
                emitOpByte(Op::STORE_FIELD, index, -1);
            }
            return;
        }
        if (direct) {
            emitOpByte(Op::LOAD_FIELD_THIS, index, 1);
        } else {
            loadThis();
            emitOpByte(Op::LOAD_FIELD, index, 0);
        }
    }

    // Static fields live in module variables named after their class, which no source name
    // can spell (the name holds a space).
    void staticField(bool canAssign) {
        std::string nm = prev().text;
        ClassState* cls = enclosingClass();
        if (!cls) error("Cannot use a static field outside of a class definition.");
        // A class Counter keeps its static field in a variable called "Counter " plus the field's
        // token text. The first mention adds the variable, already marked as defined.
        std::string varName = cls->name + " " + nm;
        int i = findModuleVar(varName);
        if (i < 0) i = addModuleVar(varName, true, 0);
        Var v{VarScope::Module, i};
        if (canAssign && match(Tok::Eq)) {
            ignoreNewlines();
            expression();
            storeVar(v);
            return;
        }
        loadVar(v);
    }

    void name(bool canAssign) {
        Token nameTok = prev();
        const std::string& nm = nameTok.text;
        if (auto v = resolveNonModule(nm)) {
            if (canAssign && match(Tok::Eq)) {
                ignoreNewlines();
                expression();
                storeVar(*v);
            } else {
                loadVar(*v);
            }
            return;
        }
        // Inside a class, a lowercase name that is not a variable is a call on `this`.
        if (isLowerName(nm) && enclosingMethod()) {
            loadThis();
            namedCall(nm, canAssign, false);
            return;
        }
        int i = findModuleVar(nm);
        if (i < 0) {
            // A module variable may be used before the line that defines it, so long as some
            // later line does.
            i = addModuleVar(nm, false, nameTok.line);
        }
        // An assignment counts as a use, not a definition: a name that is only assigned to remains
        // undefined and is reported by run().
        Var v{VarScope::Module, i};
        if (canAssign && match(Tok::Eq)) {
            ignoreNewlines();
            expression();
            storeVar(v);
        } else {
            loadVar(v);
        }
    }

    // ---- statements ---------------------------------------------------------------------

    void statement() {
        NestingGuard guard(*this);
        switch (cur().type) {
        case Tok::Hash:
            // Attributes are gathered before it is known what they belong to. classDefinition
            // takes them over in the nested statement() call.
            pendingAttributes_.clear();
            while (check(Tok::Hash)) {
                parseAttribute(pendingAttributes_);
                skipLines();
            }
            if (!check(Tok::Class) && !check(Tok::Foreign))
                errorAt(cur(), "Attributes can only be specified before a class or a method.");
            statement();
            return;
        case Tok::Class:
            advance();
            classDefinition(false);
            return;
        case Tok::Foreign:
            advance();
            consume(Tok::Class, "Expect 'class' after 'foreign'.");
            classDefinition(true);
            return;
        case Tok::Import:
            advance();
            importStatement();
            return;
        case Tok::Var:
            advance();
            varDefinition();
            return;
        case Tok::If:
            advance();
            ifStatement();
            return;
        case Tok::While:
            advance();
            whileStatement();
            return;
        case Tok::For:
            advance();
            forStatement();
            return;
        case Tok::Break: {
            advance();
            if (!fn_->loop) error("Cannot use 'break' outside of a loop.");
            // The pops run only on the path that leaves the loop. Any code after the `break` is
            // still compiled with the locals in place, so the height is put back.
            int saved = fn_->stack;
            discardLocals(fn_->loop->scopeDepth);
            fn_->loop->breaks.push_back(emitJump(Op::JUMP, 0));
            fn_->stack = saved;
            return;
        }
        case Tok::Continue: {
            advance();
            if (!fn_->loop) error("Cannot use 'continue' outside of a loop.");
            int saved = fn_->stack;
            // In a for loop this also drops the loop variable, but keeps the sequence and the
            // iterator, which lie at the loop's own depth and are needed by the next round.
            discardLocals(fn_->loop->scopeDepth);
            emitLoop(fn_->loop->start);
            fn_->stack = saved;
            return;
        }
        case Tok::Return: {
            advance();
            if (check(Tok::Line) || check(Tok::RightBrace) || check(Tok::Eof)) {
                if (fn_->isInitializer)
                    emitOp(Op::LOAD_LOCAL_0, 1);
                else
                    emitOp(Op::NULL_, 1);
            } else {
                if (fn_->isInitializer) error("A constructor cannot return a value.");
                expression();
            }
            // Leaving a module early still marks it as the module its importer reads from.
            if (fn_->isModuleBody) emitOp(Op::END_MODULE, 1);
            emitOp(Op::RETURN, -1);
            return;
        }
        case Tok::LeftBrace:
            advance();
            pushScope();
            blockStatements();
            popScope();
            return;
        default:
            expression();
            emitOp(Op::POP, -1);
        }
    }

    // The initializer is compiled before the name is declared, so in a block `var a = a + 1` reads
    // an outer `a`, and its value is then lying in the slot the new local takes.
    void varDefinition() {
        consume(Tok::Name, "Expect variable name.");
        Token nameTok = prev();
        if (match(Tok::Eq)) {
            ignoreNewlines();
            expression();
        } else {
            emitOp(Op::NULL_, 1);
        }
        Var v = declareVariable(nameTok);
        defineVariable(v);
    }

    void ifStatement() {
        consume(Tok::LeftParen, "Expect '(' after 'if'.");
        ignoreNewlines();
        expression();
        ignoreNewlines();
        consume(Tok::RightParen, "Expect ')' after if condition.");
        int elseJump = emitJump(Op::JUMP_IF, -1);
        statementBody();
        // The newline is taken only when `else` follows. Otherwise it must stay, since the caller
        // demands one after the statement.
        if (check(Tok::Line) && peekPastLines() == Tok::Else) skipLines();
        if (match(Tok::Else)) {
            // Emitted before elseJump is patched, so that a false condition lands after this jump,
            // at the start of the else-branch.
            int endJump = emitJump(Op::JUMP, 0);
            patchJump(elseJump);
            statementBody();
            patchJump(endJump);
        } else {
            patchJump(elseJump);
        }
    }

    // The body of if, while and for: a block or one statement, each in a scope of its own.
    void statementBody() {
        skipLines(); // the body may start on the next line
        // Even a single statement gets a scope, so `if (x) var y = 1` does not leave a local
        // behind that exists on one path only.
        pushScope();
        if (match(Tok::LeftBrace))
            blockStatements();
        else
            statement();
        popScope();
    }

    // Call it right before the code that every round repeats; the current offset becomes the
    // target of LOOP and `continue`.
    void beginLoop(Loop& loop) {
        loop.enclosing = fn_->loop;
        loop.start = int(fn().code.size());
        loop.scopeDepth = fn_->scopeDepth;
        fn_->loop = &loop;
    }
    void endLoop(Loop& loop) {
        emitLoop(loop.start);
        for (int b : loop.breaks) patchJump(b);
        fn_->loop = loop.enclosing;
    }

    void whileStatement() {
        Loop loop;
        // Placed before the condition, so that each round, also one begun by `continue`, evaluates
        // it again.
        beginLoop(loop);
        consume(Tok::LeftParen, "Expect '(' after 'while'.");
        ignoreNewlines();
        expression();
        ignoreNewlines();
        consume(Tok::RightParen, "Expect ')' after while condition.");
        int exitJump = emitJump(Op::JUMP_IF, -1);
        statementBody();
        endLoop(loop);
        patchJump(exitJump);
        // breaks were patched to the LOOP's end, which is the exit
    }

    // Keeps the sequence and the iterator in two hidden locals. Each round calls iterate(_) with
    // the old iterator, null at first, stores the answer, leaves when it is false, and calls
    // iteratorValue(_) for the loop variable.
    void forStatement() {
        pushScope();
        consume(Tok::LeftParen, "Expect '(' after 'for'.");
        consume(Tok::Name, "Expect for loop variable name.");
        Token varTok = prev();
        consume(Tok::In, "Expect 'in' after loop variable.");
        ignoreNewlines();
        expression();
        ignoreNewlines();
        consume(Tok::RightParen, "Expect ')' after loop expression.");
        // The trailing space keeps the name out of reach of source code. The sequence expression
        // was compiled before any loop name existed, so `for (x in x)` iterates over an outer x.
        int seqSlot = addLocal("seq ");
        emitOp(Op::NULL_, 1);
        int iterSlot = addLocal("iter ");
        Loop loop;
        // Must follow the code that sets up both hidden locals, or each round would evaluate the
        // sequence anew and reset the iterator.
        beginLoop(loop);
        loadVar({VarScope::Local, seqSlot});
        loadVar({VarScope::Local, iterSlot});
        callMethod(1, "iterate(_)");
        // Storing leaves the iterator on the stack, and JUMP_IF then consumes that copy as the
        // condition.
        emitOpByte(Op::STORE_LOCAL, iterSlot, 0);
        int exitJump = emitJump(Op::JUMP_IF, -1);
        loadVar({VarScope::Local, seqSlot});
        loadVar({VarScope::Local, iterSlot});
        callMethod(1, "iteratorValue(_)");
        pushScope();
        // The value just returned by iteratorValue(_) is the variable's slot. The inner scope ends
        // with each round, so closures made in different rounds capture different variables.
        fn_->locals.push_back({varTok.text, fn_->scopeDepth});
        skipLines();
        if (match(Tok::LeftBrace))
            blockStatements();
        else
            statement();
        popScope();
        // The loop's end: breaks land after the LOOP, where the exit jump lands too.
        emitLoop(loop.start);
        patchJump(exitJump);
        for (int b : loop.breaks) patchJump(b);
        fn_->loop = loop.enclosing;
        // Emitted after the exit jump and the breaks are patched, so that every way out passes the
        // pops of the iterator and the sequence.
        popScope();
    }

    void importStatement() {
        ignoreNewlines();
        consume(Tok::String, "Expect a string after 'import'.");
        Token pathTok = prev();
        // The resolver may turn the written path into another module name; without one the path is
        // used as written.
        std::string moduleName = opts_.resolveImport ? opts_.resolveImport(pathTok.str, pathTok.line) : pathTok.str;
        emitOpShort(Op::IMPORT_MODULE, stringConstant(moduleName), 1);
        emitOp(Op::POP, -1);
        if (!match(Tok::For)) return;
        do {
            ignoreNewlines();
            consume(Tok::Name, "Expect variable name.");
            std::string source = prev().text;
            Token nameTok = prev();
            if (match(Tok::As)) {
                consume(Tok::Name, "Expect variable name after 'as'.");
                nameTok = prev();
            }
            emitOpShort(Op::IMPORT_VARIABLE, stringConstant(source), 1);
            // The variable is looked up under its source name and declared under the alias: `for A
            // as B` imports A and defines B. Inside a block it becomes a local.
            Var v = declareVariable(nameTok);
            defineVariable(v);
        } while (match(Tok::Comma));
    }

    // ---- attributes ---------------------------------------------------------------------

    Constant attributeValue() {
        // Null needs no assignment below, as the constant keeps its default kind, which is also
        // what a `#key` without a value has. A bare name is stored as a string, and a negative
        // number is refused because '-' is a token of its own.
        Constant c;
        if (match(Tok::Number)) {
            c.kind = Constant::Kind::Num;
            c.num = prev().num;
        } else if (match(Tok::String)) {
            c.kind = Constant::Kind::Str;
            c.str = prev().str;
        } else if (match(Tok::True)) {
            c.kind = Constant::Kind::True;
        } else if (match(Tok::False)) {
            c.kind = Constant::Kind::False;
        } else if (match(Tok::Null)) {
        } else if (match(Tok::Name)) {
            c.kind = Constant::Kind::Str;
            c.str = prev().text;
        } else {
            errorAt(cur(), "Expect a Name, String, Number, Bool or Null value for an attribute.");
        }
        return c;
    }

    void parseAttribute(std::vector<Attribute>& into) {
        consume(Tok::Hash, "Expect '#'.");
        bool runtime = match(Tok::Bang);
        consume(Tok::Name, "Expect an attribute name after '#'.");
        // The first name is a key or a group, which only a following '(' decides. `#!doc(a = 1,
        // b)` adds two attributes of group doc, both marked runtime.
        std::string key = prev().text;
        if (match(Tok::LeftParen)) {
            ignoreNewlines();
            if (check(Tok::RightParen)) errorAt(cur(), "Expect attributes in group, group cannot be empty.");
            do {
                ignoreNewlines();
                consume(Tok::Name, "Expect an attribute name.");
                Attribute a;
                a.runtime = runtime;
                a.group = key;
                a.key = prev().text;
                if (match(Tok::Eq)) a.value = attributeValue();
                into.push_back(std::move(a));
                ignoreNewlines();
            } while (match(Tok::Comma));
            ignoreNewlines();
            consume(Tok::RightParen, "Expect ')' after grouped attributes.");
            return;
        }
        Attribute a;
        a.runtime = runtime;
        a.key = key;
        if (match(Tok::Eq)) a.value = attributeValue();
        into.push_back(std::move(a));
    }

    static bool anyRuntime(const std::vector<Attribute>& attrs) {
        for (const auto& a : attrs)
            if (a.runtime) return true;
        return false;
    }

    // { group: { key: [values] } } of the runtime attributes, group null when ungrouped.
    void emitAttributeMap(const std::vector<Attribute>& attrs) {
        // Groups and, within each, keys are emitted in the order of first appearance. `#!a = 1`,
        // `#!a = 2` and `#!doc(b = 3)` build {null: {"a": [1, 2]}, "doc": {"b": [3]}}.
        std::vector<std::optional<std::string>> groups;
        for (const auto& a : attrs) {
            if (!a.runtime) continue;
            bool seen = false;
            for (const auto& g : groups) seen = seen || g == a.group;
            if (!seen) groups.push_back(a.group);
        }
        loadCoreVar("Map");
        callMethod(0, "new()");
        for (const auto& g : groups) {
            if (g)
                emitString(*g);
            else
                emitOp(Op::NULL_, 1);
            loadCoreVar("Map");
            callMethod(0, "new()");
            std::vector<std::string> keys;
            for (const auto& a : attrs)
                if (a.runtime && a.group == g && std::find(keys.begin(), keys.end(), a.key) == keys.end())
                    keys.push_back(a.key);
            for (const auto& k : keys) {
                emitString(k);
                loadCoreVar("List");
                callMethod(0, "new()");
                for (const auto& a : attrs) {
                    if (!a.runtime || a.group != g || a.key != k) continue;
                    emitConstantValue(a.value);
                    callMethod(1, "addCore_(_)");
                }
                callMethod(2, "addCore_(_,_)");
            }
            callMethod(2, "addCore_(_,_)");
        }
    }

    void emitConstantValue(const Constant& c) {
        switch (c.kind) {
        case Constant::Kind::Null:
            emitOp(Op::NULL_, 1);
            break;
        case Constant::Kind::True:
            emitOp(Op::TRUE_, 1);
            break;
        case Constant::Kind::False:
            emitOp(Op::FALSE_, 1);
            break;
        default:
            emitConstant(c);
        }
    }

    // Pushes exactly one value: null when nothing is marked runtime, else a ClassAttributes made
    // from the class's map and the methods' map, either of which may be null.
    void emitClassAttributes(ClassState& cls) {
        bool methodsHave = false;
        for (const auto& m : cls.methodAttributes) methodsHave = methodsHave || anyRuntime(m.second);
        if (!anyRuntime(cls.classAttributes) && !methodsHave) {
            emitOp(Op::NULL_, 1);
            return;
        }
        loadCoreVar("ClassAttributes");
        if (anyRuntime(cls.classAttributes))
            emitAttributeMap(cls.classAttributes);
        else
            emitOp(Op::NULL_, 1);
        if (methodsHave) {
            loadCoreVar("Map");
            callMethod(0, "new()");
            for (const auto& m : cls.methodAttributes) {
                if (!anyRuntime(m.second)) continue;
                emitString(m.first);
                emitAttributeMap(m.second);
                callMethod(2, "addCore_(_,_)");
            }
        } else {
            emitOp(Op::NULL_, 1);
        }
        callMethod(2, "new(_,_)");
    }

    // ---- classes ------------------------------------------------------------------------

    void classDefinition(bool isForeign) {
        // Taken over before the body is parsed, because a class nested in a method would otherwise
        // clear or claim the same list.
        std::vector<Attribute> classAttrs = std::move(pendingAttributes_);
        pendingAttributes_.clear();
        consume(Tok::Name, "Expect class name.");
        Token nameTok = prev();
        ClassState cls;
        cls.name = nameTok.text;
        cls.isForeign = isForeign;
        cls.classAttributes = std::move(classAttrs);

        // The name and the superclass go on the stack in this order. The class instruction
        // consumes both and leaves the class, hence its effect of -1.
        emitString(cls.name);
        if (match(Tok::Is)) {
            parsePrecedence(Prec::Call);
        } else {
            loadCoreVar("Object");
        }
        int fieldCountAt = -1;
        if (isForeign) {
            emitOp(Op::FOREIGN_CLASS, -1);
        } else {
            emitOpByte(Op::CLASS, 0, -1);
            // The field count is unknown until the body has been parsed, so 0 stands in and its
            // offset is kept. A pointer would not do, since the code vector may be reallocated as
            // it grows.
            fieldCountAt = int(fn().code.size()) - 1;
        }
        // Declared before the body, so that at module level methods can name their own class, and
        // each method definition can load it.
        Var classVar = declareVariable(nameTok);
        defineVariable(classVar);

        ClassState* outerClass = classBeingDefined_;
        classBeingDefined_ = &cls;
        ignoreNewlines();
        consume(Tok::LeftBrace, "Expect '{' after class declaration.");
        skipLines();
        std::vector<Attribute> methodAttrs;
        while (!match(Tok::RightBrace)) {
            if (check(Tok::Eof)) errorAt(cur(), "Expect '}' at end of class body.");
            if (check(Tok::Hash)) {
                parseAttribute(methodAttrs);
                skipLines();
                continue;
            }
            methodDefinition(cls, classVar, methodAttrs);
            methodAttrs.clear();
            if (check(Tok::RightBrace)) continue;
            consumeLine("Expect newline after definition in class.");
        }
        classBeingDefined_ = outerClass;
        if (fieldCountAt >= 0) {
            if (cls.fields.size() > size_t(kMaxFields)) error("A class can only have 255 fields.");
            // Every method has ended by now, so fn() is again the function that holds the CLASS
            // instruction.
            fn().code[fieldCountAt] = uint8_t(cls.fields.size());
        }
        emitClassAttributes(cls);
        // END_CLASS finds the class on top with the attributes below it, and removes both.
        loadVar(classVar);
        emitOp(Op::END_CLASS, -2);
    }

    // The spelling made by text() must match what the call side builds in namedCall, subscript,
    // unaryOp and infix, since a method is found by that string alone.
    struct Signature {
        std::string name; // the part before '(' ("+", "[", "init new", "foo")
        enum class Kind { Getter, Method, Setter, Subscript, SubscriptSetter, Initializer } kind;
        int arity = 0;
        std::string text() const {
            switch (kind) {
            case Kind::Getter:
                return name;
            case Kind::Method:
            case Kind::Initializer:
                return name + "(" + underscores(arity) + ")";
            case Kind::Setter:
                return name + "=(_)";
            case Kind::Subscript:
                return "[" + underscores(arity) + "]";
            case Kind::SubscriptSetter:
                // The arity of a subscript setter includes the assigned value: `[a, b]=(v)` has
                // arity 3 and becomes "[_,_]=(_)".
                return "[" + underscores(arity - 1) + "]=(_)";
            }
            return name;
        }
    };

    static bool isOperatorToken(Tok t) {
        switch (t) {
        case Tok::Plus:
        case Tok::Minus:
        case Tok::Star:
        case Tok::Slash:
        case Tok::Percent:
        case Tok::Lt:
        case Tok::Gt:
        case Tok::LtEq:
        case Tok::GtEq:
        case Tok::EqEq:
        case Tok::BangEq:
        case Tok::Amp:
        case Tok::Pipe:
        case Tok::Caret:
        case Tok::LtLt:
        case Tok::GtGt:
        case Tok::DotDot:
        case Tok::DotDotDot:
        case Tok::Is:
        case Tok::Bang:
        case Tok::Tilde:
            return true;
        default:
            return false;
        }
    }

    // Reads the modifiers and the signature, collecting parameters in f while fn_ is still the
    // function around the class. Then it compiles the body, or for a foreign method pushes the
    // signature string in its place, and binds that value to the class.
    void methodDefinition(ClassState& cls, Var classVar, const std::vector<Attribute>& attrs) {
        bool isForeign = match(Tok::Foreign);
        bool isStatic = match(Tok::Static);
        bool isConstruct = !isStatic && match(Tok::Construct);

        FnState f;
        f.locals.push_back({"this", -1});
        f.methodClass = &cls;
        f.isStaticMethod = isStatic;
        f.isInitializer = isConstruct;
        Signature sig;
        Token nameTok = cur();

        if (isConstruct) {
            consume(Tok::Name, "Expect constructor name after 'construct'.");
            checkMethodName(prev());
            sig.name = prev().text;
            sig.kind = Signature::Kind::Initializer;
            consume(Tok::LeftParen, "A constructor cannot be a getter.");
            ignoreNewlines();
            sig.arity = parameterList(f, Tok::RightParen);
            ignoreNewlines();
            consume(Tok::RightParen, "Expect ')' after parameters.");
        } else if (match(Tok::Name)) {
            checkMethodName(prev());
            sig.name = prev().text;
            if (match(Tok::Eq)) {
                sig.kind = Signature::Kind::Setter;
                consume(Tok::LeftParen, "Expect '(' after '='.");
                ignoreNewlines();
                sig.arity = parameterList(f, Tok::RightParen);
                if (sig.arity != 1) error("A setter takes exactly one parameter.");
                ignoreNewlines();
                consume(Tok::RightParen, "Expect ')' after parameter.");
            } else if (match(Tok::LeftParen)) {
                sig.kind = Signature::Kind::Method;
                ignoreNewlines();
                sig.arity = parameterList(f, Tok::RightParen);
                ignoreNewlines();
                consume(Tok::RightParen, "Expect ')' after parameters.");
            } else {
                sig.kind = Signature::Kind::Getter;
            }
        } else if (match(Tok::LeftBracket)) {
            sig.name = "[";
            sig.kind = Signature::Kind::Subscript;
            sig.arity = parameterList(f, Tok::RightBracket);
            if (sig.arity == 0) error("A subscript needs at least one parameter.");
            consume(Tok::RightBracket, "Expect ']' after parameters.");
            if (match(Tok::Eq)) {
                sig.kind = Signature::Kind::SubscriptSetter;
                consume(Tok::LeftParen, "Expect '(' after '='.");
                int n = parameterList(f, Tok::RightParen);
                if (n != 1) error("A subscript setter takes exactly one value.");
                sig.arity += 1;
                consume(Tok::RightParen, "Expect ')' after parameter.");
            }
        } else if (isOperatorToken(cur().type)) {
            advance();
            sig.name = prev().text;
            bool prefixOnly = prev().type == Tok::Bang || prev().type == Tok::Tilde;
            // '!' and '~' are prefix operators only and take no parameter list. '-' can be both:
            // "-" without parentheses is the negation, "-(_)" the subtraction.
            if (!prefixOnly && match(Tok::LeftParen)) {
                sig.kind = Signature::Kind::Method;
                sig.arity = parameterList(f, Tok::RightParen);
                if (sig.arity != 1) error("An infix operator takes exactly one parameter.");
                consume(Tok::RightParen, "Expect ')' after parameter.");
            } else {
                if (prev().type != Tok::Minus && !prefixOnly) error("Expect '(' after operator name.");
                sig.kind = Signature::Kind::Getter;
            }
        } else {
            errorAt(cur(), "Expect method definition.");
        }

        std::string signature = sig.text();
        // The space keeps source code from calling an initializer directly. `construct new(x)`
        // yields an instance method "init new(_)" and a static method "new(_)".
        std::string bound = isConstruct ? "init " + signature : signature;
        auto& defined = isStatic ? cls.staticMethods : cls.instanceMethods;
        if (!defined.insert(bound).second)
            errorAt(nameTok, "Class " + cls.name + " already defines a " + (isStatic ? "static " : "") + "method '" +
                                 signature + "'.");
        // The constructor also occupies the static signature, so it clashes with a static method
        // of the same name and arity, whichever comes first.
        if (isConstruct && !cls.staticMethods.insert(signature).second)
            errorAt(nameTok, "Class " + cls.name + " already defines a static method '" + signature + "'.");
        if (!attrs.empty()) cls.methodAttributes.push_back({(isStatic ? "static " : "") + signature, attrs});

        f.methodName = isConstruct ? "init " + sig.name : sig.name;
        f.fn->arity = sig.arity;
        if (isForeign) {
            if (isConstruct) error("A constructor cannot be foreign.");
            emitString(signature);
        } else {
            beginFn(f, cls.name + "." + bound);
            consume(Tok::LeftBrace, "Expect '{' to begin method body.");
            finishBody();
            endFn(f);
        }
        // The class goes on top of the closure or signature string, and the METHOD instruction
        // removes both.
        loadVar(classVar);
        emitOpShort(isStatic ? Op::METHOD_STATIC : Op::METHOD_INSTANCE, symbol(bound), -2);

        if (isConstruct) {
            // The static "new(...)" makes the instance and runs the initializer on it.
            FnState c;
            c.locals.push_back({"this", -1});
            beginFn(c, cls.name + "." + signature);
            c.fn->arity = sig.arity;
            // No parameterList call raises the height for this wrapper, so the receiver and the
            // arguments are counted here.
            c.stack = 1 + sig.arity;
            emitOp(cls.isForeign ? Op::FOREIGN_CONSTRUCT : Op::CONSTRUCT, 0);
            // Copies slot 0, by then the new instance, and the arguments as the operands of the
            // initializer call. For `new(x)` slots 0 and 1 are loaded and "init new(_)" is called
            // with one argument.
            for (int i = 0; i <= sig.arity; ++i) loadVar({VarScope::Local, i});
            callMethod(sig.arity, bound);
            emitOp(Op::RETURN, 0);
            endFn(c);
            loadVar(classVar);
            emitOpShort(Op::METHOD_STATIC, symbol(signature), -2);
        }
    }

    const ModuleOptions& opts_;
    SymbolTable& symbols_;
    // Not changed after construction, so the token references returned by cur() and prev() stay
    // valid while parsing moves on.
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    FnState* fn_ = nullptr;
    // Holds the variables by index, with moduleIndex_ mapping names back to those indexes;
    // addModuleVar updates both.
    std::vector<ModuleVar> moduleVars_;
    std::unordered_map<std::string, int> moduleIndex_;
    ClassState* classBeingDefined_ = nullptr;
    // Filled by statement() and emptied by classDefinition; attributes of methods are kept in a
    // local list there instead.
    std::vector<Attribute> pendingAttributes_;
    int nesting_ = 0;
};

} // namespace

// Signatures are added to `symbols` as they are met, also when the compile then fails. Modules
// whose code is to run together must share one table, as their call instructions hold its numbers.
CompiledModule compileModule(const std::string& source, const ModuleOptions& options, SymbolTable& symbols) {
    return Compiler(source, options, symbols).run();
}

} // namespace wrenc
