// A Wren value in one 64-bit word (NaN boxing).
//
// A number is stored as its double. Everything else hides in the quiet-NaN space: null, false
// and true are three small tags, and a heap object is its pointer with the sign bit and the
// quiet-NaN bits set. The interpreter copies, compares and tests values without touching
// memory, which is most of what a whiteboard frame does.
//
// The only way a double could collide with a tag is a NaN with an unusual payload; every
// number that enters from outside (bytecode constants, the host) goes through `Value::number`,
// which folds such NaNs into the canonical one.
#pragma once

#include <cstdint>
#include <cstring>

namespace quirn::wren {

struct Obj;

class Value {
public:
    static constexpr uint64_t kSignBit = 0x8000000000000000ull;
    static constexpr uint64_t kQNan = 0x7ffc000000000000ull;
    static constexpr uint64_t kTagNull = 1, kTagFalse = 2, kTagTrue = 3;

    constexpr Value() : bits_(kQNan | kTagNull) {}

    static constexpr Value null() { return fromBits(kQNan | kTagNull); }
    static constexpr Value boolean(bool b) { return fromBits(kQNan | (b ? kTagTrue : kTagFalse)); }
    // Any double; NaNs whose payload would read as a tag become the canonical quiet NaN.
    static Value number(double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        if ((b & kQNan) == kQNan) b = 0x7ff8000000000000ull;
        return fromBits(b);
    }
    // A double that is known not to collide (results of arithmetic on boxed numbers).
    static Value numberUnchecked(double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return fromBits(b);
    }
    static Value object(const Obj* o) { return fromBits(kSignBit | kQNan | reinterpret_cast<uint64_t>(o)); }
    static constexpr Value fromBits(uint64_t b) {
        Value v;
        v.bits_ = b;
        return v;
    }

    constexpr uint64_t bits() const { return bits_; }
    constexpr bool isNum() const { return (bits_ & kQNan) != kQNan; }
    constexpr bool isObj() const { return (bits_ & (kQNan | kSignBit)) == (kQNan | kSignBit); }
    constexpr bool isNull() const { return bits_ == (kQNan | kTagNull); }
    constexpr bool isBool() const { return (bits_ | 1) == (kQNan | kTagTrue); }
    constexpr bool isTrue() const { return bits_ == (kQNan | kTagTrue); }
    constexpr bool isFalse() const { return bits_ == (kQNan | kTagFalse); }
    // Only null and false are falsy.
    constexpr bool isFalsy() const { return bits_ == (kQNan | kTagNull) || bits_ == (kQNan | kTagFalse); }

    double asNum() const {
        double d;
        std::memcpy(&d, &bits_, sizeof d);
        return d;
    }
    bool asBool() const { return isTrue(); }
    Obj* asObj() const { return reinterpret_cast<Obj*>(bits_ & ~(kSignBit | kQNan)); }

    // Identity: same bits (the same object, or numbers with identical bit patterns).
    constexpr bool same(Value o) const { return bits_ == o.bits_; }

private:
    uint64_t bits_;
};

} // namespace quirn::wren
