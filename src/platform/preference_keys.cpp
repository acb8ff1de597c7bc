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
    return int(std::clamp<qint64>(*stored, 0, key.last));
}

std::optional<qint64> read(const PreferenceStore& store, const IntKey& key) {
    return store.getInt(keyName(key.key));
}

std::optional<QString> read(const PreferenceStore& store, const TextKey& key) {
    if (auto stored = store.getString(keyName(key.key))) return stored;
    if (key.fallback) return keyName(*key.fallback);
    return std::nullopt;
}

std::optional<QString> read(const PreferenceStore& store, const JsonTextKey& key) {
    return store.getString(keyName(key.key));
}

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

bool remove(PreferenceStore& store, std::string_view key) {
    return store.remove(keyName(key));
}
bool contains(const PreferenceStore& store, std::string_view key) {
    return store.contains(keyName(key));
}

} // namespace quirn::prefs
