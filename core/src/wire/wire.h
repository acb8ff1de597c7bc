#pragma once
// The core's reader and writer of the core wire format (plain C++, no Qt).
//
// Op handlers decode their arguments with a Reader over the request and encode their result with a
// Writer. Every read is bounds-checked: a request that is shorter than it announces, carries a
// negative count, malformed UTF-8 or an enumeration index out of range throws wire::DecodeError,
// which the frame turns into a panic reply naming the operation.
//
// Values can be read one by one (r.u32(), r.str()) or by tag (r.read<List<RawPoint>>()); the tags
// are those of quirn/wire_tags.h and map to core types through Codec<Tag>::type.
#include "quirn/utf8.h"
#include "quirn/wire_tags.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace quirn::core::wire {

using namespace quirn::wire;

using Bytes8 = std::vector<uint8_t>;

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Reader;
class Writer;

// Codec<Tag>: the core type of a tag and how it is read and written. Specialised below for the
// primitives, lists and options, and in records.h for every record, enumeration and union.
template <class Tag> struct Codec;
template <class Tag> using CoreT = typename Codec<Tag>::type;

class Reader {
public:
    Reader(const uint8_t* data, std::size_t len) : data_(data), len_(len) {}
    explicit Reader(const Bytes8& bytes) : Reader(bytes.data(), bytes.size()) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return len_ - pos_; }

    bool boolean() { return byte() != 0; }
    uint8_t u8() { return byte(); }
    int32_t i32() { return fixed<int32_t>(); }
    uint32_t u32() { return fixed<uint32_t>(); }
    uint64_t u64() { return fixed<uint64_t>(); }
    int64_t i64() { return fixed<int64_t>(); }
    float f32() { return fixed<float>(); }
    double f64() { return fixed<double>(); }

    // A count or length: written as u32, read as i32; negative counts are refused.
    int32_t count() {
        const int32_t n = i32();
        if (n < 0) throw DecodeError("negative count " + std::to_string(n) + " at byte " + std::to_string(pos_ - 4));
        return n;
    }

    std::string str() {
        const std::size_t n = static_cast<std::size_t>(count());
        need(n);
        const uint8_t* p = data_ + pos_;
        if (!isValidUtf8(p, n)) throw DecodeError("malformed UTF-8 in a string at byte " + std::to_string(pos_));
        pos_ += n;
        return std::string(reinterpret_cast<const char*>(p), n);
    }

    Bytes8 bytes() {
        const std::size_t n = static_cast<std::size_t>(count());
        need(n);
        Bytes8 out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }

    // The same bytes where they lie in the request, valid while it is: a notebook of megabytes
    // need not be copied to be read.
    std::span<const uint8_t> bytesView() {
        const std::size_t n = static_cast<std::size_t>(count());
        need(n);
        const std::span<const uint8_t> out(data_ + pos_, n);
        pos_ += n;
        return out;
    }

    template <class Tag> CoreT<Tag> read() { return Codec<Tag>::read(*this); }

    // Checks that `n` more bytes are there; the elements of a list are at least `n` bytes long.
    void need(std::size_t n) const {
        if (n > remaining())
            throw DecodeError("request too short: " + std::to_string(n) + " bytes needed at byte " +
                              std::to_string(pos_) + ", " + std::to_string(remaining()) + " left");
    }

private:
    uint8_t byte() {
        need(1);
        return data_[pos_++];
    }
    template <class T> T fixed() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, data_ + pos_, sizeof(T)); // the wire and the machines we build for are little-endian
        pos_ += sizeof(T);
        return v;
    }

    const uint8_t* data_;
    std::size_t len_;
    std::size_t pos_ = 0;
};

class Writer {
public:
    Writer() { buf_.reserve(64); }

    void boolean(bool v) { buf_.push_back(v ? 1 : 0); }
    void u8(uint8_t v) { buf_.push_back(v); }
    void i32(int32_t v) { fixed(v); }
    void u32(uint32_t v) { fixed(v); }
    void u64(uint64_t v) { fixed(v); }
    void i64(int64_t v) { fixed(v); }
    void f32(float v) { fixed(v); }
    void f64(double v) { fixed(v); }
    void count(std::size_t n) { u32(static_cast<uint32_t>(n)); }
    void str(const std::string& s) {
        count(s.size());
        raw(s.data(), s.size());
    }
    void bytes(const Bytes8& b) {
        count(b.size());
        raw(b.data(), b.size());
    }
    void raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        buf_.insert(buf_.end(), b, b + n);
    }
    void reserve(std::size_t n) { buf_.reserve(buf_.size() + n); }

    template <class Tag> Writer& write(const CoreT<Tag>& v) {
        Codec<Tag>::write(*this, v);
        return *this;
    }

    const Bytes8& data() const { return buf_; }
    Bytes8 take() { return std::move(buf_); }

private:
    template <class T> void fixed(T v) {
        const std::size_t at = buf_.size();
        buf_.resize(at + sizeof(T));
        std::memcpy(buf_.data() + at, &v, sizeof(T));
    }

    Bytes8 buf_;
};

// --- primitives -------------------------------------------------------------------------------

struct UnitValue {
    bool operator==(const UnitValue&) const = default;
};

#define QUIRN_CORE_PRIMITIVE(Tag, Type, method)                                                                        \
    template <> struct Codec<Tag> {                                                                                    \
        using type = Type;                                                                                             \
        static constexpr std::size_t kMinSize = sizeof(Type);                                                          \
        static Type read(Reader& r) { return r.method(); }                                                             \
        static void write(Writer& w, const Type& v) { w.method(v); }                                                   \
    };
QUIRN_CORE_PRIMITIVE(Bool, bool, boolean)
QUIRN_CORE_PRIMITIVE(U8, uint8_t, u8)
QUIRN_CORE_PRIMITIVE(I32, int32_t, i32)
QUIRN_CORE_PRIMITIVE(U32, uint32_t, u32)
QUIRN_CORE_PRIMITIVE(U64, uint64_t, u64)
QUIRN_CORE_PRIMITIVE(I64, int64_t, i64)
QUIRN_CORE_PRIMITIVE(F32, float, f32)
QUIRN_CORE_PRIMITIVE(F64, double, f64)
QUIRN_CORE_PRIMITIVE(Callback, uint64_t, u64)
#undef QUIRN_CORE_PRIMITIVE

template <> struct Codec<Str> {
    using type = std::string;
    static constexpr std::size_t kMinSize = 4;
    static std::string read(Reader& r) { return r.str(); }
    static void write(Writer& w, const std::string& v) { w.str(v); }
};

template <> struct Codec<Bytes> {
    using type = Bytes8;
    static constexpr std::size_t kMinSize = 4;
    static Bytes8 read(Reader& r) { return r.bytes(); }
    static void write(Writer& w, const Bytes8& v) { w.bytes(v); }
};

template <> struct Codec<Unit> {
    using type = UnitValue;
    static constexpr std::size_t kMinSize = 0;
    static UnitValue read(Reader&) { return {}; }
    static void write(Writer&, const UnitValue&) {}
};

template <class T> struct Codec<List<T>> {
    using type = std::vector<CoreT<T>>;
    static constexpr std::size_t kMinSize = 4;
    static type read(Reader& r) {
        const std::size_t n = static_cast<std::size_t>(r.count());
        // Refuse a count the remaining bytes cannot hold before allocating for it.
        if constexpr (Codec<T>::kMinSize > 0) r.need(n * Codec<T>::kMinSize);
        type out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) out.push_back(Codec<T>::read(r));
        return out;
    }
    static void write(Writer& w, const type& v) {
        w.count(v.size());
        if constexpr (Codec<T>::kMinSize > 0) w.reserve(v.size() * Codec<T>::kMinSize);
        for (const auto& e : v) Codec<T>::write(w, e);
    }
};

template <class T> struct Codec<Opt<T>> {
    using type = std::optional<CoreT<T>>;
    static constexpr std::size_t kMinSize = 1;
    static type read(Reader& r) {
        if (!r.boolean()) return std::nullopt;
        return Codec<T>::read(r);
    }
    static void write(Writer& w, const type& v) {
        w.boolean(v.has_value());
        if (v) Codec<T>::write(w, *v);
    }
};

} // namespace quirn::core::wire
