/*
 * Turns typed key constants into PreferenceStore calls. Reads supply the defaults, while writes
 * pass values on unchecked. When a write answers false the file was not written, yet the new value
 * is in memory and later reads return it.
 */
#include "platform/preference_keys.h"

#include <algorithm>

namespace quirn::prefs {

QString keyName(std::string_view key) {
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

bool read(const PreferenceStore& store, const BoolKey& key) {
    return store.getBool(keyName(key.key)).value_or(key.fallback);
}

int read(const PreferenceStore& store, const EnumKey& key) {
    const auto stored = store.getInt(keyName(key.key));
    if (!stored) return key.fallback;
    // Clamped as 64 bits before narrowing: a stored 4294967297 for kAccent gives 4, where
    // narrowing first would give 1.
    return int(std::clamp<qint64>(*stored, 0, key.last));
}

std::optional<qint64> read(const PreferenceStore& store, const IntKey& key) {
    return store.getInt(keyName(key.key));
}

std::optional<QString> read(const PreferenceStore& store, const TextKey& key) {
    // A stored empty string is a value too, so the default does not replace it.
    if (auto stored = store.getString(keyName(key.key))) return stored;
    if (key.fallback) return keyName(*key.fallback);
    return std::nullopt;
}

std::optional<QString> read(const PreferenceStore& store, const JsonTextKey& key) {
    return store.getString(keyName(key.key));
}

// One item that is not text makes the whole list read as absent.
std::optional<QStringList> read(const PreferenceStore& store, const TextListKey& key) {
    return store.getStringList(keyName(key.key));
}

bool write(PreferenceStore& store, const BoolKey& key, bool value) {
    return store.setBool(keyName(key.key), value);
}
bool write(PreferenceStore& store, const EnumKey& key, int index) {
    return store.setInt(keyName(key.key), index);
}
bool write(PreferenceStore& store, const IntKey& key, qint64 value) {
    return store.setInt(keyName(key.key), value);
}
bool write(PreferenceStore& store, const TextKey& key, const QString& value) {
    return store.setString(keyName(key.key), value);
}
bool write(PreferenceStore& store, const JsonTextKey& key, const QString& json) {
    return store.setString(keyName(key.key), json);
}
bool write(PreferenceStore& store, const TextListKey& key, const QStringList& value) {
    return store.setStringList(keyName(key.key), value);
}

std::optional<nlohmann::json> readJson(const PreferenceStore& store, const QString& key) {
    const auto text = store.getString(key);
    if (!text) return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    // The last argument turns exceptions off, so bad text comes back as discarded. The text "null"
    // is valid and gives a JSON null, not nullopt.
    nlohmann::json parsed = nlohmann::json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// Broken UTF-8 becomes replacement characters; the default handler would throw.
bool writeJson(PreferenceStore& store, const QString& key, const nlohmann::json& value) {
    return store.setString(
        key, QString::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

bool remove(PreferenceStore& store, std::string_view key) {
    return store.remove(keyName(key));
}
// Also true for a value of the wrong type, which read() treats as absent.
bool contains(const PreferenceStore& store, std::string_view key) {
    return store.contains(keyName(key));
}

} // namespace quirn::prefs
