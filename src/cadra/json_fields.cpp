/*
 * Parses reply bytes and reads single keys of a JSON object with a check of their kind. The typed
 * readers go through find(), which folds absent and null into one case, and then return a value, a
 * fallback or an empty optional, or call fail(). Several build on others, such as integer() on
 * optInteger() and the list readers on list(), so a change there reaches them too. JsonFields
 * keeps a reference to its object, not a copy, so that object must outlive it.
 */
#include "cadra/json_fields.h"

#include <cmath>
#include <limits>

namespace quirn {

namespace {
// A shared empty array that lets list() return a reference even when the key is absent; a local
// one would dangle.
const CadraJson& emptyList() {
    static const CadraJson list = CadraJson::array();
    return list;
}
} // namespace

CadraJson parseCadraJson(const QByteArray& bytes) {
    try {
        return CadraJson::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const nlohmann::json::exception& error) {
        // Turns the library's exception into CadraFormatError, so callers handle one error type;
        // empty bytes end here too.
        throw CadraFormatError(QStringLiteral("the reply is not JSON: ") + QString::fromUtf8(error.what()));
    }
}

qint64 truncatedInteger(const CadraJson& number) {
    if (number.is_number_integer()) return number.get<qint64>();
    if (number.is_number_unsigned()) {
        const auto u = number.get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    const double d = std::trunc(number.get<double>());
    // NaN fails both comparisons below and would reach the cast, so it is handled first.
    if (std::isnan(d)) return 0;
    // A double outside the qint64 range has no defined conversion, so the bounds come before the
    // cast. 9.2e18 lies a little below 2^63 (about 9.223e18), so 9.21e18 already gives the
    // maximum.
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(d);
}

JsonFields::JsonFields(const CadraJson& value, const char* model) : obj_(value), model_(model) {
    if (!value.is_object())
        throw CadraFormatError(QStringLiteral("%1: expected a JSON object").arg(QLatin1String(model)));
}

void JsonFields::fail(const char* key, const char* expected) const {
    // For a phase of the wrong kind in CadraToday the message is "CadraToday.phase: expected a
    // number".
    throw CadraFormatError(
        QStringLiteral("%1.%2: expected %3").arg(QLatin1String(model_), QLatin1String(key), QLatin1String(expected)));
}

const CadraJson* JsonFields::find(const char* key) const {
    const auto it = obj_.find(key);
    if (it == obj_.end() || it->is_null()) return nullptr;
    return &*it;
}

QString JsonFields::text(const char* key, const QString& fallback) const {
    const CadraJson* v = find(key);
    // The fallback covers an absent or null key; an empty text in the reply stays empty.
    if (!v) return fallback;
    if (!v->is_string()) fail(key, "a text");
    return QString::fromStdString(v->get_ref<const std::string&>());
}

std::optional<QString> JsonFields::optText(const char* key) const {
    const CadraJson* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, "a text");
    return QString::fromStdString(v->get_ref<const std::string&>());
}

qint64 JsonFields::integer(const char* key, qint64 fallback) const {
    return optInteger(key).value_or(fallback);
}

std::optional<qint64> JsonFields::optInteger(const char* key) const {
    const CadraJson* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail(key, "a number");
    return truncatedInteger(*v);
}

qint64 JsonFields::requiredInteger(const char* key) const {
    const std::optional<qint64> v = optInteger(key);
    // fail() does not return, so the dereference below is reached only with a value.
    if (!v) fail(key, "a number");
    return *v;
}

std::optional<double> JsonFields::optReal(const char* key) const {
    const CadraJson* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) fail(key, "a number");
    return v->get<double>();
}

double JsonFields::real(const char* key, double fallback) const {
    return optReal(key).value_or(fallback);
}

bool JsonFields::flagTrueOnly(const char* key) const {
    const CadraJson* v = find(key);
    // Flags are not held to the kind check: a value of another kind gives false here and no
    // exception.
    return v && v->is_boolean() && v->get<bool>();
}

bool JsonFields::flagFalseOnly(const char* key) const {
    const CadraJson* v = find(key);
    return !(v && v->is_boolean() && !v->get<bool>());
}

CadraJson JsonFields::object(const char* key) const {
    return optObject(key).value_or(CadraJson::object());
}

std::optional<CadraJson> JsonFields::optObject(const char* key) const {
    const CadraJson* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_object()) fail(key, "an object");
    return *v;
}

const CadraJson& JsonFields::list(const char* key) const {
    const CadraJson* v = find(key);
    if (!v) return emptyList();
    if (!v->is_array()) fail(key, "a list");
    return *v;
}

QStringList JsonFields::texts(const char* key) const {
    QStringList out;
    for (const CadraJson& item : list(key))
        if (item.is_string()) out << QString::fromStdString(item.get_ref<const std::string&>());
    return out;
}

QStringList JsonFields::textForms(const char* key) const {
    QStringList out;
    for (const CadraJson& item : list(key)) {
        // Texts skip dump(), which would put them in quotes and escape them; a null item comes out
        // as the text null.
        if (item.is_string())
            out << QString::fromStdString(item.get_ref<const std::string&>());
        else
            out << QString::fromStdString(item.dump());
    }
    return out;
}

std::vector<qint64> JsonFields::integers(const char* key) const {
    std::vector<qint64> out;
    for (const CadraJson& item : list(key)) {
        // One item of another kind, a null included, fails the whole list, whereas texts() skips
        // such items.
        if (!item.is_number()) fail(key, "a list of numbers");
        out.push_back(truncatedInteger(item));
    }
    return out;
}

std::vector<double> JsonFields::reals(const char* key) const {
    std::vector<double> out;
    for (const CadraJson& item : list(key)) {
        if (!item.is_number()) fail(key, "a list of numbers");
        out.push_back(item.get<double>());
    }
    return out;
}

} // namespace quirn
