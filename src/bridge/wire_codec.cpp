/*
 * Builds requests for the core and takes its replies apart, and also holds the text forms used for
 * logs. A request grows inside a buffer obtained from the BufferSource until release() passes it
 * on. A reply goes through readReplyAction first, which uses up the action byte, and the codecs
 * then read the payload from the same reader. Failures on either side leave as NativeError, whose
 * kind tells them apart.
 */
#include "bridge/records.h"

namespace quirn::native {

// The codecs and text forms of every record, enumeration and union.
#define QUIRN_RECORDS_TEXT
#define QUIRN_RECORDS_PART 2
#include "quirn/records_gen.inc"
#undef QUIRN_RECORDS_TEXT

WireWriter::WireWriter(BufferSource& source, CallbackWrapper* callbacks) : source_(source), callbacks_(callbacks) {}

WireWriter::~WireWriter() = default;

// `needed` is the total size wanted, not the increase. Sizes cross to the library as int32, hence
// the upper limit. A first write of 20 bytes takes a buffer of 8, then grows it to max(16, 20) =
// 20; one more byte grows it to max(40, 21) = 40.
void WireWriter::grow(std::size_t needed) {
    if (needed > static_cast<std::size_t>(INT32_MAX))
        throw NativeError(NativeError::Kind::Range, QStringLiteral("request of %1 bytes is too large").arg(needed));
    if (!buf_) {
        // Every request starts in a buffer of capacity 8 from the library.
        buf_ = source_.newBuffer(8);
        if (!buf_) throw NativeError(NativeError::Kind::Range, QStringLiteral("the core could not allocate a request"));
        cap_ = 8;
        if (needed <= cap_) return;
    }
    const std::size_t next = std::max(cap_ * 2, needed);
    // Doubling can pass INT32_MAX for a large buffer; the capped value still holds `needed`, which
    // was checked above.
    const auto capped = static_cast<int32_t>(std::min<std::size_t>(next, INT32_MAX));
    uint8_t* grown = source_.growBuffer(buf_, static_cast<int32_t>(cap_), capped);
    if (!grown) throw NativeError(NativeError::Kind::Range, QStringLiteral("the core could not grow a request"));
    buf_ = grown;
    cap_ = static_cast<std::size_t>(capped);
}

// The count is in UTF-8 bytes, not QString units: a single "é" is sent as count 2 and two bytes.
void WireWriter::str(const QString& s) {
    bytes(s.toUtf8());
}

void WireWriter::bytes(const QByteArray& b) {
    count(b.size());
    raw(b.constData(), static_cast<std::size_t>(b.size()));
}

void WireWriter::raw(const void* p, std::size_t n) {
    // The buffer may not exist yet here, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (n == 0) return;
    ensure(n);
    std::memcpy(buf_ + len_, p, n);
    len_ += n;
}

void WireWriter::callback(const OpenUrlCallback& cb) {
    if (!callbacks_) throw NativeError(NativeError::Kind::Argument, QStringLiteral("no callback port for this call"));
    u64(callbacks_->wrapCallback(cb));
}

WireWriter::Buffer WireWriter::release() {
    if (!buf_) grow(0); // an operation without arguments sends an empty buffer
    Buffer out{buf_, static_cast<int32_t>(cap_), static_cast<int32_t>(len_)};
    // The receiver owns the memory now. Forgetting it makes a later write start a new buffer
    // instead of changing the one handed over.
    buf_ = nullptr;
    cap_ = len_ = 0;
    return out;
}

void WireReader::shortReply(std::size_t n) const {
    throw NativeError(
        NativeError::Kind::Range,
        QStringLiteral("reply too short: %1 bytes needed at byte %2, %3 left").arg(n).arg(pos_).arg(remaining()));
}

// The writer sends counts as u32, but here 0xFFFFFFFF reads as -1 and is refused. Cast to size_t
// unchecked, it would become an enormous length.
int32_t WireReader::count() {
    const int32_t n = i32();
    if (n < 0) throw NativeError(NativeError::Kind::Range, QStringLiteral("negative count %1 in a reply").arg(n));
    return n;
}

QString WireReader::str() {
    const auto n = static_cast<std::size_t>(count());
    // Must come before the UTF-8 check, which would otherwise run past the end of the reply.
    need(n);
    const uint8_t* p = data_ + pos_;
    // QString::fromUtf8 replaces malformed sequences silently, so they have to be caught
    // beforehand. The reported position is where the text starts, not the offending byte.
    if (!quirn::wire::isValidUtf8(p, n))
        throw NativeError(NativeError::Kind::Format,
                          QStringLiteral("malformed UTF-8 in a reply string at byte %1").arg(pos_));
    pos_ += n;
    return QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n));
}

WireReader::WireReader(QByteArray& reply)
    : data_(reinterpret_cast<const uint8_t*>(reply.constData())), len_(static_cast<std::size_t>(reply.size())),
      owner_(&reply) {}

QByteArray WireReader::bytes() {
    const auto n = static_cast<std::size_t>(count());
    need(n);
    const std::size_t after = len_ - pos_ - n;
    // The buffer is handed over only if no other QByteArray shares it, since cutting a shared one
    // would copy it anyway. The limit on `after` keeps the side copy small. For an action byte, a
    // count and 1,000,000 bytes, pos_ is 5 and `after` is 0, so the buffer is handed over.
    if (owner_ && owner_->isDetached() && n >= kHandOverBytes && after <= kHandOverBytes) {
        // Cutting the reply down to the byte string moves its start and ends it with a NUL, so
        // the little that follows is copied aside first and read from there.
        rest_ = QByteArray(reinterpret_cast<const char*>(data_ + pos_ + n), static_cast<qsizetype>(after));
        QByteArray out = std::move(*owner_);
        // A reader gives its buffer away at most once; later byte strings are copied out of rest_.
        owner_ = nullptr;
        out.remove(0, static_cast<qsizetype>(pos_));
        out.truncate(static_cast<qsizetype>(n));
        data_ = reinterpret_cast<const uint8_t*>(rest_.constData());
        len_ = after;
        pos_ = 0;
        return out;
    }
    QByteArray out(reinterpret_cast<const char*>(data_ + pos_), static_cast<qsizetype>(n));
    pos_ += n;
    return out;
}

void unionTagError(const char*, int32_t) {
    // An unknown variant is "unimplemented", with an empty text.
    throw NativeError(NativeError::Kind::Unimplemented, QString());
}

void enumIndexError(const char* name, int32_t index) {
    throw NativeError(NativeError::Kind::Range,
                      QStringLiteral("%1 index %2 out of range").arg(QLatin1String(name)).arg(index));
}

// On action 0 the reader stands at byte 1, where the payload begins. An empty reply already fails
// in u8() as a Range error. For actions 1 and 3 a truncated or malformed text raises the reader's
// own Range or Format error instead of the kind named here.
void readReplyAction(Reader& r, const OpInfo& op) {
    const uint8_t action = r.u8();
    switch (action) {
    case 0:
        return;
    case 1:
        if (op.errors == Errors::Declared) throw NativeError(NativeError::Kind::ErrorText, r.str());
        // Without a decoder the payload's layout is unknown, so the whole reply, action byte
        // included, goes into the text as hex.
        throw NativeError(NativeError::Kind::NoErrorDecoder,
                          QStringLiteral("error reply for %1, which has no error decoder: %2")
                              .arg(QString::fromLatin1(op.name.data(), static_cast<qsizetype>(op.name.size())),
                                   QString::fromLatin1(r.whole().toHex(' '))));
    case 2:
        throw NativeError(NativeError::Kind::StreamClosed,
                          QStringLiteral("stream closed: %1")
                              .arg(QString::fromLatin1(op.name.data(), static_cast<qsizetype>(op.name.size()))));
    case 3:
        throw NativeError(NativeError::Kind::Panic, r.str());
    default:
        throw NativeError(NativeError::Kind::UnsupportedAction,
                          QStringLiteral("Unsupported message (action=%1)").arg(action));
    }
}

// --- text forms ---------------------------------------------------------------------------------

void TextOut::separate() {
    // The top of fresh_ tells whether the current nesting level is still without a member, so the
    // first one gets no comma.
    if (!fresh_.back()) text_ += QLatin1String(", ");
    fresh_.back() = false;
}

void TextOut::begin(const char* name) {
    // A name left by variant() takes the place of the record's own. It is cleared at once so that
    // records nested inside print their own names.
    if (!pendingName_.isEmpty()) {
        text_ += pendingName_;
        pendingName_.clear();
    } else {
        text_ += QLatin1String(name);
    }
    text_ += QLatin1Char('(');
    fresh_.push_back(true);
}

void TextOut::end() {
    fresh_.pop_back();
    text_ += QLatin1Char(')');
}

void TextOut::enumValue(const char* enumName, const char* valueName) {
    text_ += QLatin1String(enumName);
    text_ += QLatin1Char('.');
    text_ += QLatin1String(valueName ? valueName : "?");
}

void TextOut::variant(const char* unionName, const char* variantName) {
    pendingName_ = QLatin1String(unionName) + QLatin1Char('.') + QLatin1String(variantName);
}

void TextOut::value_(const QByteArray& v) {
    text_ += QLatin1Char('[');
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (i) text_ += QLatin1String(", ");
        // Through uint8_t a byte 0xFF prints as 255; a signed char would give -1.
        text_ += QString::number(static_cast<uint8_t>(v[i]));
    }
    text_ += QLatin1Char(']');
}

} // namespace quirn::native
