#pragma once
// Every record (`...Dto` and the model records), enumeration and union of the native operations,
// generated from quirn/records.def with application types: f32 and f64 fields are double, text is
// QString, bytes QByteArray, lists QList, options std::optional. Records are plain values compared
// field by field; toString() gives their text form for logs ("RawPointDto(x: 1, y: 2, pressure: 0.5)",
// "PendingDecisionKind.pageDeleted", "BrioEventDto.connected()").
#include "bridge/wire_codec.h"

#include <QtCore/QStringList>

#include <type_traits>
#include <variant>

namespace quirn::native {

class TextOut {
public:
    void begin(const char* name);
    void end();
    void enumValue(const char* enumName, const char* valueName);
    void variant(const char* unionName, const char* variantName);

    template <class T> void member(const char* name, const T& value) {
        separate();
        text_ += QLatin1String(name);
        text_ += QLatin1String(": ");
        value_(value);
    }

    // Any value: a record, enumeration, union, list, option, text or number.
    template <class T> void value(const T& v) { value_(v); }

    QString take() { return std::move(text_); }

private:
    void separate();
    void value_(bool v) { text_ += v ? QLatin1String("true") : QLatin1String("false"); }
    void value_(double v) { text_ += QString::number(v, 'g', 17); }
    void value_(const QString& v) { text_ += v; }
    void value_(const QByteArray& v);
    template <class T> void value_(const T& v) {
        if constexpr (std::is_integral_v<T>)
            text_ += QString::number(v);
        else
            describe(*this, v);
    }
    template <class T> void value_(const QList<T>& list) {
        text_ += QLatin1Char('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i) text_ += QLatin1String(", ");
            fresh_.push_back(true);
            value_(list[i]);
            fresh_.pop_back();
        }
        text_ += QLatin1Char(']');
    }
    template <class T> void value_(const std::optional<T>& v) {
        if (v)
            value_(*v);
        else
            text_ += QLatin1String("null");
    }

    QString text_;
    QString pendingName_;
    QList<bool> fresh_{true};
};

// The types and declarations here; the codecs and text forms are compiled once, in wire_codec.cpp.
#define QUIRN_RECORDS_TEXT
#define QUIRN_RECORDS_PART 1
#include "quirn/records_gen.inc"
#undef QUIRN_RECORDS_TEXT

template <class T> QString toString(const T& value) {
    TextOut out;
    out.value(value);
    return out.take();
}

// The enumerations' value names, for mapping names to values ("tamil" -> InkScript::tamil).
template <class E> QString enumName(E value) {
    const auto i = static_cast<int32_t>(value);
    if (i < 0 || i >= detail::kEnumCount<E>) return {};
    return QLatin1String(detail::kEnumNames<E>[i]);
}

} // namespace quirn::native
