/*
 * Gives tests a VM whose callbacks record into plain members, and a text notation for passing
 * values in and out. call() is the main path: make() parses the receiver and arguments, callMethod
 * runs them, and describe() or the first recorded error becomes the result string. The remaining
 * helpers prepare bundles, relying on a module's variables starting with the core's in the same
 * order, so that a core slot number also holds in the module.
 */
#include "support/vm_harness.h"

#include <cmath>
#include <stdexcept>

namespace quirn::wren::test {

// The callbacks capture this, so the harness must stay at its address while the VM lives. Foreign
// methods are searched when the VM asks for one, so tests may add them after construction but
// before the class is defined. An unknown key yields an empty ForeignMethod.
VmHarness::VmHarness(bool withCore) {
    vm = std::make_unique<Vm>(
        [this](const std::string& module, const std::string& cls, bool isStatic, const std::string& sig) {
            const std::string key = (isStatic ? "static " : "") + module + "." + cls + "." + sig;
            for (auto& [k, f] : foreign) {
                if (k == key) return f;
            }
            return ForeignMethod{};
        },
        [this](const std::string& module, int line, const std::string& message) {
            errors.push_back(module + ":" + std::to_string(line) + ":" + message);
        },
        [this](const std::string& text) { output += text; });
    if (withCore) initializeCore(*vm, minimalCoreBundle());
}

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Splits at top-level commas (not inside brackets, braces or quotes).
std::vector<std::string> splitTop(const std::string& s) {
    // Brackets raise the depth and quotes suspend both counting and splitting, so "1, [2, 3]"
    // gives "1" and "[2, 3]". A quote after a backslash does not end the text.
    std::vector<std::string> out;
    int depth = 0;
    bool quoted = false;
    std::string cur;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\'' && (i == 0 || s[i - 1] != '\\')) quoted = !quoted;
        if (!quoted && (c == '[' || c == '{')) ++depth;
        if (!quoted && (c == ']' || c == '}')) --depth;
        if (!quoted && depth == 0 && c == ',') {
            out.push_back(trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A blank last piece is dropped, which is how "[]" and "{}" come out with no elements.
    if (!trim(cur).empty()) out.push_back(trim(cur));
    return out;
}

double parseNumber(const std::string& s) {
    if (s == "nan") return NAN;
    if (s == "inf") return INFINITY;
    if (s == "-inf") return -INFINITY;
    size_t used = 0;
    const double d = std::stod(s, &used);
    // stod stops at the first character it cannot use; comparing the count refuses leftovers such
    // as "1x".
    if (used != s.size()) throw std::invalid_argument("bad number " + s);
    return d;
}

} // namespace

// The forms are tried in order and numbers come last, so anything unrecognised ends in an
// exception from parseNumber. The returned value is not pinned: a caller that goes on allocating
// has to pin it, as call() does.
Value VmHarness::make(const std::string& raw) {
    const std::string s = trim(raw);
    if (s == "null") return Value::null();
    if (s == "true") return Value::boolean(true);
    if (s == "false") return Value::boolean(false);
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
        std::string bytes;
        for (size_t i = 1; i + 1 < s.size(); ++i) {
            if (s[i] == '\\' && s[i + 1] == 'x') {
                bytes += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
                // Three here plus the loop's own step pass the four characters of \xNN.
                i += 3;
            } else if (s[i] == '\\') {
                // After a backslash any other character is taken as it stands, so \' gives a quote
                // inside the text.
                bytes += s[++i];
            } else {
                bytes += s[i];
            }
        }
        return vm->stringValue(bytes);
    }
    if (s.front() == '[') {
        ObjList* l = vm->newList();
        // Making the elements allocates, which may start a collection while nothing else refers to
        // the list.
        vm->pin(Value::object(l));
        for (const auto& e : splitTop(s.substr(1, s.size() - 2))) l->elements.push_back(make(e));
        vm->unpin(Value::object(l));
        return Value::object(l);
    }
    if (s.front() == '{') {
        ObjMap* m = vm->newMap();
        for (const auto& e : splitTop(s.substr(1, s.size() - 2))) {
            // Splits at the first ": ", so a nested map stays whole in the value: "'a': {'b': 1}"
            // gives 'a' and {'b': 1}. A key cannot contain that pair of characters itself.
            const size_t colon = e.find(": ");
            m->set(make(e.substr(0, colon)), make(e.substr(colon + 2)));
        }
        return Value::object(m);
    }
    if (s.rfind("fn", 0) == 0) {
        ObjFn* fn = vm->newFn(vm->coreModule());
        fn->arity = std::stoi(s.substr(2));
        fn->code = {static_cast<uint8_t>(Op::NULL_), static_cast<uint8_t>(Op::RETURN), static_cast<uint8_t>(Op::END)};
        // Counts NULL and RETURN but not the closing END byte.
        fn->codeLength = 2;
        return Value::object(vm->newClosure(fn));
    }
    if (std::isupper(static_cast<unsigned char>(s.front()))) {
        ObjModule* core = vm->coreModule();
        auto slot = core->findVariable(s);
        if (!slot) throw std::invalid_argument("no core class " + s);
        return core->variables[*slot];
    }
    // Searching from index 1 requires something before the dots. "1...3" has them at 1, matches
    // three dots and reads its end from index 4; a plain "1.5" has no pair and falls through to
    // the number case.
    const size_t dots = s.find("..", 1);
    if (dots != std::string::npos) {
        const bool exclusive = s.compare(dots, 3, "...") == 0;
        const double from = parseNumber(s.substr(0, dots));
        const double to = parseNumber(s.substr(dots + (exclusive ? 3 : 2)));
        return Value::object(vm->newRange(from, to, !exclusive));
    }
    return Value::number(parseNumber(s));
}

std::string VmHarness::describe(Value v) {
    if (v.isObj()) {
        Obj* o = v.asObj();
        if (o->type == ObjType::String) return "'" + std::string(static_cast<ObjString*>(o)->bytes()) + "'";
        if (o->type == ObjType::List) {
            std::string out = "[";
            const auto& els = static_cast<ObjList*>(o)->elements;
            for (size_t i = 0; i < els.size(); ++i) out += (i ? ", " : "") + describe(els[i]);
            return out + "]";
        }
        if (o->type == ObjType::Map) {
            auto* m = static_cast<ObjMap*>(o);
            std::string out = "{";
            for (uint32_t i = 0; i < m->count; ++i) {
                const auto& e = m->at(i);
                out += (i ? ", " : "") + describe(e.key) + ": " + describe(e.value);
            }
            return out + "}";
        }
    }
    return wrenValueToString(v);
}

std::string VmHarness::call(const std::string& receiver, const std::string& signature,
                            const std::vector<std::string>& args) {
    // Drops errors from earlier calls, so the front entry below belongs to this one.
    errors.clear();
    // Each value is pinned before the next is made, since making it may collect. The pins last
    // until the function returns, covering the call and the description.
    std::vector<PinnedValue> pins;
    Value r = make(receiver);
    pins.emplace_back(*vm, r);
    std::vector<Value> values;
    for (const auto& a : args) {
        values.push_back(make(a));
        pins.emplace_back(*vm, values.back());
    }
    CallResult res = callMethod(*vm, r, signature, values);
    if (res.result != InterpretResult::Success) {
        const std::string& first = errors.empty() ? std::string("::?") : errors.front();
        // Cuts after the second colon, so ":-1:No method" gives "!No method". With nothing
        // recorded, "::?" gives "!?".
        return "!" + first.substr(first.find(':', first.find(':') + 1) + 1);
    }
    return describe(res.value);
}

std::vector<std::string> VmHarness::mainVariables(const std::vector<std::string>& extra) const {
    std::vector<std::string> vars = vm->coreModule()->variableNames;
    vars.insert(vars.end(), extra.begin(), extra.end());
    return vars;
}

int VmHarness::coreSlot(const std::string& name) const {
    auto slot = vm->coreModule()->findVariable(name);
    // Throws instead of returning a marker, so a misspelt name cannot end up as an operand in the
    // bytecode.
    if (!slot) throw std::invalid_argument("no core variable " + name);
    return static_cast<int>(*slot);
}

// The body must come from the same builder b, since its call operands index b's symbols. The core
// count is filled in here, so callers need not set it; extra variables get the slots after the
// core's.
InterpretResult VmHarness::runMain(BundleBuilder& b, FnBuilder body, const std::vector<std::string>& extraVariables) {
    b.coreVariableCount = static_cast<uint32_t>(vm->coreModule()->variables.size());
    b.addModule("main", mainVariables(extraVariables), std::move(body));
    const auto bytes = b.build();
    return loadBundle(*vm, bytes);
}

} // namespace quirn::wren::test
