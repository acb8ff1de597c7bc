#pragma once
// The application's side of the core wire format: WireWriter (into request buffers that the
// library allocates), WireReader (over reply bytes, every read bounds-checked), Codec<Tag> for the
// tags of quirn/wire_tags.h with application types (QString, double, QByteArray, QList,
// std::optional), and reply decoding with the exact failure behaviour of the frame.
//
// Application values are double precision; f32 fields are rounded to the nearest binary32 when
// written and widened exactly when read.
#include "bridge/native_error.h"
#include "quirn/op_table.h"
#include "quirn/utf8.h"
#include "quirn/wire_tags.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

namespace QCoro {
template <typename T> class Task;
}

namespace quirn::native {

using namespace quirn::wire;

// Where request buffers come from: the library's buffer allocation and growth entry points.
class BufferSource {
public:
    virtual ~BufferSource() = default;
    virtual uint8_t* newBuffer(int32_t capacity) = 0;
    virtual uint8_t* growBuffer(uint8_t* buffer, int32_t oldCapacity, int32_t newCapacity) = 0;
};

// Turns the application's open-URL callback into the u64 handle the core expects.
using OpenUrlCallback = std::function<QCoro::Task<void>(QString url)>;
class CallbackWrapper {
public:
    virtual ~CallbackWrapper() = default;
    virtual uint64_t wrapCallback(const OpenUrlCallback& callback) = 0;
};

class WireWriter {
public:
    explicit WireWriter(BufferSource& source, CallbackWrapper* callbacks = nullptr);
    ~WireWriter(); // a buffer never handed over is not ours to free; it is simply abandoned
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    void boolean(bool v) { u8(v ? 1 : 0); }
    void u8(uint8_t v) {
        ensure(1);
        buf_[len_++] = v;
    }
    void i32(int32_t v) { fixed(v); }
    void u32(uint32_t v) { fixed(v); }
    void u64(uint64_t v) { fixed(v); }
    void i64(int64_t v) { fixed(v); }
    void f32(double v) { fixed(static_cast<float>(v)); }
    void f64(double v) { fixed(v); }
    void count(qsizetype n) { u32(static_cast<uint32_t>(n)); }
    void str(const QString& s);
    void bytes(const QByteArray& b);
    void raw(const void* p, std::size_t n);
    void callback(const OpenUrlCallback& cb);

    // Makes room for `n` more bytes at once (a list's elements), so a long list grows the buffer once.
    void ensure(std::size_t n) {
        if (len_ + n > cap_) grow(len_ + n);
    }

    struct Buffer {
        uint8_t* ptr;
        int32_t capacity;
        int32_t length;
    };
    // Hands the buffer over (to a dispatcher); the writer is empty afterwards.
    Buffer release();
    std::size_t size() const { return len_; }

private:
    template <class T> void fixed(T v) {
        ensure(sizeof(T));
        std::memcpy(buf_ + len_, &v, sizeof(T));
        len_ += sizeof(T);
    }
    void grow(std::size_t needed);

    BufferSource& source_;
    CallbackWrapper* callbacks_;
    uint8_t* buf_ = nullptr;
    std::size_t cap_ = 0;
    std::size_t len_ = 0;
};

class WireReader {
public:
    WireReader(const uint8_t* data, std::size_t len) : data_(data), len_(len) {}
    // Over a reply that this reader may take apart: a large byte string (a notebook of megabytes,
    // an encryption of one) is handed over in the reply's own buffer instead of being copied on
    // the thread that decodes, the UI thread. `reply` is left empty once that happened.
    explicit WireReader(QByteArray& reply);

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return len_ - pos_; }

    bool boolean() { return u8() != 0; }
    uint8_t u8() {
        need(1);
        return data_[pos_++];
    }
    int32_t i32() { return fixed<int32_t>(); }
    uint32_t u32() { return fixed<uint32_t>(); }
    uint64_t u64() { return fixed<uint64_t>(); }
    int64_t i64() { return fixed<int64_t>(); }
    double f32() { return static_cast<double>(fixed<float>()); }
    double f64() { return fixed<double>(); }
    int32_t count(); // read as i32; negative counts are a range error
    QString str();
    QByteArray bytes();

    void need(std::size_t n) const {
        if (n > remaining()) shortReply(n);
    }
    // All bytes of the reply, for error texts (after a hand-over, those still to read).
    QByteArray whole() const { return QByteArray(reinterpret_cast<const char*>(data_), static_cast<qsizetype>(len_)); }

    // The smallest byte string handed over rather than copied.
    static constexpr std::size_t kHandOverBytes = 64 * 1024;

private:
    template <class T> T fixed() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, data_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    [[noreturn]] void shortReply(std::size_t n) const;

    const uint8_t* data_;
    std::size_t len_;
    std::size_t pos_ = 0;
    QByteArray* owner_ = nullptr; // the reply, while its buffer may still be handed over
    QByteArray rest_;             // what followed a handed-over byte string
};

using Reader = WireReader;
using Writer = WireWriter;

// --- Codec<Tag> with application types -----------------------------------------------------------

template <class Tag> struct Codec;
template <class Tag> using WireT = typename Codec<Tag>::type;

struct UnitValue {
    bool operator==(const UnitValue&) const = default;
};

#define QUIRN_APP_PRIMITIVE(Tag, Type, size, method)                                                                   \
    template <> struct Codec<Tag> {                                                                                    \
        using type = Type;                                                                                             \
        static constexpr std::size_t kMinSize = size;                                                                  \
        static Type read(Reader& r) { return r.method(); }                                                             \
        static void write(Writer& w, const Type& v) { w.method(v); }                                                   \
    };
QUIRN_APP_PRIMITIVE(Bool, bool, 1, boolean)
QUIRN_APP_PRIMITIVE(U8, quint8, 1, u8)
QUIRN_APP_PRIMITIVE(I32, qint32, 4, i32)
QUIRN_APP_PRIMITIVE(U32, quint32, 4, u32)
QUIRN_APP_PRIMITIVE(U64, quint64, 8, u64)
QUIRN_APP_PRIMITIVE(I64, qint64, 8, i64)
QUIRN_APP_PRIMITIVE(F32, double, 4, f32)
QUIRN_APP_PRIMITIVE(F64, double, 8, f64)
QUIRN_APP_PRIMITIVE(Str, QString, 4, str)
QUIRN_APP_PRIMITIVE(Bytes, QByteArray, 4, bytes)
#undef QUIRN_APP_PRIMITIVE

template <> struct Codec<Unit> {
    using type = UnitValue;
    static constexpr std::size_t kMinSize = 0;
    static UnitValue read(Reader&) { return {}; }
    static void write(Writer&, const UnitValue&) {}
};

template <> struct Codec<Callback> {
    using type = OpenUrlCallback;
    static constexpr std::size_t kMinSize = 8;
    static void write(Writer& w, const OpenUrlCallback& v) { w.callback(v); }
};

template <class T> struct Codec<List<T>> {
    using type = QList<WireT<T>>;
    static constexpr std::size_t kMinSize = 4;
    static type read(Reader& r) {
        const std::size_t n = static_cast<std::size_t>(r.count());
        if constexpr (Codec<T>::kMinSize > 0) r.need(n * Codec<T>::kMinSize); // before allocating for it
        type out;
        out.reserve(static_cast<qsizetype>(n));
        for (std::size_t i = 0; i < n; ++i) out.push_back(Codec<T>::read(r));
        return out;
    }
    static void write(Writer& w, const type& v) {
        w.count(v.size());
        w.ensure(static_cast<std::size_t>(v.size()) * Codec<T>::kMinSize);
        for (const auto& e : v) Codec<T>::write(w, e);
    }
};

template <class T> struct Codec<Opt<T>> {
    using type = std::optional<WireT<T>>;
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

[[noreturn]] void unionTagError(const char* name, int32_t tag);
[[noreturn]] void enumIndexError(const char* name, int32_t index);

// --- replies ------------------------------------------------------------------------------------

// Reads the action byte and either leaves `r` at the start of the success payload or throws the
// failure the frame specifies for that action.
void readReplyAction(Reader& r, const OpInfo& op);

// Decodes a whole reply of operation `op` whose success value has tag R.
template <class R> WireT<R> decodeReply(const uint8_t* data, std::size_t len, const OpInfo& op) {
    Reader r(data, len);
    readReplyAction(r, op);
    return Codec<R>::read(r); // bytes after the payload are ignored
}

// The same, taking `reply` apart: a large byte string of the value keeps the reply's buffer.
template <class R> WireT<R> decodeReply(QByteArray& reply, const OpInfo& op) {
    Reader r(reply);
    readReplyAction(r, op);
    return Codec<R>::read(r);
}

} // namespace quirn::native
