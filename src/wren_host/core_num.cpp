// Num primitives: parsing, constants, arithmetic, comparison, bitwise and range operators, the
// mathematical functions and number text.
#include "wren_host/core_internal.h"

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#if defined(_WIN32)
#include <locale.h>
#else
#include <locale.h>
#endif

namespace quirn::wren::core {

namespace {

double selfNum(Value* args) {
    return args[0].asNum();
}

// Integer view of the bitwise operators: truncated to a saturated 64-bit integer, low 32 bits.
uint32_t intView(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return static_cast<uint32_t>(static_cast<uint64_t>(INT64_MAX));
    if (d <= -9223372036854775808.0) return static_cast<uint32_t>(static_cast<uint64_t>(INT64_MIN));
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
}

// fmod, with a fast path for the integer operands that scripts use almost always.
double remainderOf(double a, double b) {
    constexpr double kExact = 9007199254740992.0;
    if (a > -kExact && a < kExact && b > -kExact && b < kExact && b != 0) {
        const auto ia = static_cast<int64_t>(a), ib = static_cast<int64_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b) {
            return std::copysign(static_cast<double>(ia % ib), a);
        }
    }
    return std::fmod(a, b);
}

bool isSpace(char c) {
    return (c >= 9 && c <= 13) || c == 32;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Parses C-locale decimal text whatever locale the host program set.
double parseDecimal(const std::string& s) {
#if defined(_WIN32)
    static _locale_t c = _create_locale(LC_NUMERIC, "C");
    return _strtod_l(s.c_str(), nullptr, c);
#else
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(s.c_str(), nullptr, c);
#endif
}

// Length of "[+-]?(\d+\.?\d*([eE][+-]?\d+)?|\.\d+([eE][+-]?\d+)?)" matched at i, or 0.
size_t matchNumberLiteral(const std::string& s, size_t i) {
    size_t p = i;
    const size_t n = s.size();
    if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
    auto exponent = [&](size_t q) {
        if (q < n && (s[q] == 'e' || s[q] == 'E')) {
            size_t r = q + 1;
            if (r < n && (s[r] == '+' || s[r] == '-')) ++r;
            if (r < n && isDigit(s[r])) {
                while (r < n && isDigit(s[r])) ++r;
                return r;
            }
        }
        return q;
    };
    if (p < n && isDigit(s[p])) {
        while (p < n && isDigit(s[p])) ++p;
        if (p < n && s[p] == '.') ++p;
        while (p < n && isDigit(s[p])) ++p;
        return exponent(p) - i;
    }
    if (p + 1 < n && s[p] == '.' && isDigit(s[p + 1])) {
        ++p;
        while (p < n && isDigit(s[p])) ++p;
        return exponent(p) - i;
    }
    return 0;
}

bool numFromString(Vm& vm, Value* args) {
    if (!validateString(vm, args[1], "Argument")) return false;
    const std::string& text = asString(args[1])->text();
    if (text.empty()) return ret(args, Value::null());
    size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    const size_t len = matchNumberLiteral(text, i);
    if (len == 0) return ret(args, Value::null());
    size_t j = i + len;
    while (j < text.size() && isSpace(text[j])) ++j;
    if (j != text.size()) return ret(args, Value::null());
    const double d = parseDecimal(text.substr(i, len));
    if (std::isinf(d)) return vm.runtimeError("Number literal is too large.");
    return retNum(args, d);
}

#define NUM_CONST(fnName, value)                                                                                       \
    bool fnName(Vm&, Value* args) {                                                                                    \
        return retNum(args, value);                                                                                    \
    }
NUM_CONST(numInfinity, INFINITY)
NUM_CONST(numNan, NAN)
NUM_CONST(numPi, 3.141592653589793)
NUM_CONST(numTau, 6.283185307179586)
NUM_CONST(numLargest, DBL_MAX)
NUM_CONST(numSmallest, DBL_MIN)
NUM_CONST(numMaxSafe, 9007199254740991.0)
NUM_CONST(numMinSafe, -9007199254740991.0)
#undef NUM_CONST

// One number argument, checked with its label; `expr` sees a (receiver) and b (argument).
#define NUM_BINARY(fnName, label, expr)                                                                                \
    bool fnName(Vm& vm, Value* args) {                                                                                 \
        if (!validateNum(vm, args[1], label)) return false;                                                            \
        const double a = args[0].asNum(), b = args[1].asNum();                                                         \
        (void)a;                                                                                                       \
        (void)b;                                                                                                       \
        return ret(args, expr);                                                                                        \
    }
#define N(x) Value::number(x)
#define B(x) Value::boolean(x)
NUM_BINARY(numAdd, "Right operand", N(a + b))
NUM_BINARY(numSub, "Right operand", N(a - b))
NUM_BINARY(numMul, "Right operand", N(a* b))
NUM_BINARY(numDiv, "Right operand", N(a / b))
NUM_BINARY(numMod, "Right operand", N(remainderOf(a, b)))
NUM_BINARY(numLt, "Right operand", B(a < b))
NUM_BINARY(numGt, "Right operand", B(a > b))
NUM_BINARY(numLe, "Right operand", B(a <= b))
NUM_BINARY(numGe, "Right operand", B(a >= b))
NUM_BINARY(numAnd, "Right operand", N(static_cast<double>(intView(a) & intView(b))))
NUM_BINARY(numOr, "Right operand", N(static_cast<double>(intView(a) | intView(b))))
NUM_BINARY(numXor, "Right operand", N(static_cast<double>(intView(a) ^ intView(b))))
NUM_BINARY(numShl, "Right operand", N(static_cast<double>(static_cast<uint32_t>(intView(a) << (intView(b) & 31)))))
NUM_BINARY(numShr, "Right operand", N(static_cast<double>(intView(a) >> (intView(b) & 31))))
NUM_BINARY(numAtan2, "x value", N(std::atan2(a, b)))
NUM_BINARY(numPow, "Power value", N(std::pow(a, b)))
NUM_BINARY(numMin, "Other value", N(a <= b ? a : b))
NUM_BINARY(numMax, "Other value", N(a > b ? a : b))
#undef NUM_BINARY

bool numClamp(Vm& vm, Value* args) {
    if (!validateNum(vm, args[1], "Min value")) return false;
    if (!validateNum(vm, args[2], "Max value")) return false;
    const double r = selfNum(args), lo = args[1].asNum(), hi = args[2].asNum();
    return retNum(args, r < lo ? lo : (r > hi ? hi : r));
}

bool numRangeInclusive(Vm& vm, Value* args) {
    if (!validateNum(vm, args[1], "Right hand side of range")) return false;
    return ret(args, Value::object(vm.newRange(selfNum(args), args[1].asNum(), true)));
}

bool numRangeExclusive(Vm& vm, Value* args) {
    if (!validateNum(vm, args[1], "Right hand side of range")) return false;
    return ret(args, Value::object(vm.newRange(selfNum(args), args[1].asNum(), false)));
}

double cbrtOf(double r) {
    if (std::isnan(r)) return r;
    if (std::fabs(r) == 1.0) return r;
    if (std::signbit(r)) return -std::pow(-r, 0.3333333333333333);
    return std::pow(r, 0.3333333333333333);
}

double fractionOf(double r) {
    if (std::isnan(r)) return r;
    if (std::isinf(r)) return std::copysign(0.0, r);
    const double f = r - std::trunc(r);
    return f == 0 ? std::copysign(0.0, r) : f;
}

double roundOf(double r) {
    if (std::isnan(r) || std::isinf(r)) return r;
    return std::round(r); // halves away from zero; keeps the sign of a zero result
}

#define NUM_UNARY(fnName, expr)                                                                                        \
    bool fnName(Vm&, Value* args) {                                                                                    \
        const double a = args[0].asNum();                                                                              \
        return ret(args, expr);                                                                                        \
    }
NUM_UNARY(numNeg, N(-a))
NUM_UNARY(numBitNot, N(static_cast<double>(static_cast<uint32_t>(~intView(a)))))
NUM_UNARY(numAbs, N(std::fabs(a)))
NUM_UNARY(numAcos, N(std::acos(a)))
NUM_UNARY(numAsin, N(std::asin(a)))
NUM_UNARY(numAtan, N(std::atan(a)))
NUM_UNARY(numCos, N(std::cos(a)))
NUM_UNARY(numSin, N(std::sin(a)))
NUM_UNARY(numTan, N(std::tan(a)))
NUM_UNARY(numExp, N(std::exp(a)))
NUM_UNARY(numLog, N(std::log(a)))
NUM_UNARY(numLog2, N(std::log(a) / 0.6931471805599453))
NUM_UNARY(numSqrt, N(std::sqrt(a)))
NUM_UNARY(numCbrt, N(cbrtOf(a)))
NUM_UNARY(numCeil, N(std::ceil(a)))
NUM_UNARY(numFloor, N(std::floor(a)))
NUM_UNARY(numTruncate, N(std::trunc(a)))
NUM_UNARY(numRound, N(roundOf(a)))
NUM_UNARY(numFraction, N(fractionOf(a)))
NUM_UNARY(numIsInfinity, B(std::isinf(a)))
NUM_UNARY(numIsNan, B(std::isnan(a)))
NUM_UNARY(numIsInteger, B(!std::isnan(a) && !std::isinf(a) && std::trunc(a) == a))
NUM_UNARY(numSign, N(a > 0 ? 1.0 : (a < 0 ? -1.0 : 0.0)))
#undef NUM_UNARY
#undef N
#undef B

bool numToString(Vm& vm, Value* args) {
    return ret(args, vm.stringValue(wrenNumToString(selfNum(args))));
}
bool numEq(Vm&, Value* args) {
    return retBool(args, args[1].isNum() && selfNum(args) == args[1].asNum());
}
bool numNe(Vm&, Value* args) {
    return retBool(args, !(args[1].isNum() && selfNum(args) == args[1].asNum()));
}

} // namespace

void bindNum(Vm& vm, ObjClass* num) {
    staticPrim(vm, num, "fromString(_)", numFromString);
    staticPrim(vm, num, "infinity", numInfinity);
    staticPrim(vm, num, "nan", numNan);
    staticPrim(vm, num, "pi", numPi);
    staticPrim(vm, num, "tau", numTau);
    staticPrim(vm, num, "largest", numLargest);
    staticPrim(vm, num, "smallest", numSmallest);
    staticPrim(vm, num, "maxSafeInteger", numMaxSafe);
    staticPrim(vm, num, "minSafeInteger", numMinSafe);

    struct Entry {
        const char* signature;
        Primitive fn;
    };
    static constexpr Entry kInstance[] = {
        {"+(_)", numAdd},
        {"-(_)", numSub},
        {"*(_)", numMul},
        {"/(_)", numDiv},
        {"%(_)", numMod},
        {"<(_)", numLt},
        {">(_)", numGt},
        {"<=(_)", numLe},
        {">=(_)", numGe},
        {"&(_)", numAnd},
        {"|(_)", numOr},
        {"^(_)", numXor},
        {"<<(_)", numShl},
        {">>(_)", numShr},
        {"atan(_)", numAtan2},
        {"pow(_)", numPow},
        {"min(_)", numMin},
        {"max(_)", numMax},
        {"clamp(_,_)", numClamp},
        {"..(_)", numRangeInclusive},
        {"...(_)", numRangeExclusive},
        {"-", numNeg},
        {"~", numBitNot},
        {"abs", numAbs},
        {"acos", numAcos},
        {"asin", numAsin},
        {"atan", numAtan},
        {"cos", numCos},
        {"sin", numSin},
        {"tan", numTan},
        {"exp", numExp},
        {"log", numLog},
        {"log2", numLog2},
        {"sqrt", numSqrt},
        {"cbrt", numCbrt},
        {"ceil", numCeil},
        {"floor", numFloor},
        {"truncate", numTruncate},
        {"round", numRound},
        {"fraction", numFraction},
        {"isInfinity", numIsInfinity},
        {"isNan", numIsNan},
        {"isInteger", numIsInteger},
        {"sign", numSign},
        {"toString", numToString},
        {"==(_)", numEq},
        {"!=(_)", numNe},
    };
    for (const Entry& e : kInstance) prim(vm, num, e.signature, e.fn);

    // The interpreter computes these in place on two numbers, exactly as the primitives do.
    struct Fast {
        const char* signature;
        NumFastOp op;
    };
    static constexpr Fast kFast[] = {
        {"+(_)", NumFastOp::Add}, {"-(_)", NumFastOp::Sub}, {"*(_)", NumFastOp::Mul}, {"/(_)", NumFastOp::Div},
        {"<(_)", NumFastOp::Lt},  {">(_)", NumFastOp::Gt},  {"<=(_)", NumFastOp::Le}, {">=(_)", NumFastOp::Ge},
        {"==(_)", NumFastOp::Eq}, {"!=(_)", NumFastOp::Ne},
    };
    for (const Fast& f : kFast) num->methods[vm.symbol(f.signature)].numOp = f.op;
}

} // namespace quirn::wren::core
