/*
 * Provides one device id per process and puts it in the log context. The id comes from memory,
 * then the preferences, then the MAC provider, and last from random bytes; a newly made one is
 * stored before it is cached.
 */
#include "log/device_id.h"

#include "log/log.h"
#include "platform/preference_keys.h"

#include <QtCore/QRandomGenerator>

#include <stdexcept>

namespace quirn {

namespace {

std::optional<QString>& cachedId() {
    static std::optional<QString> id;
    return id;
}

std::optional<QString> askMac(const DeviceId::MacProvider& mac) {
    if (!mac) return std::nullopt;
    try {
        auto address = mac();
        if (address && !address->isEmpty()) return address;
    } catch (...) {
        // The MAC is only the first choice; any failure falls back to a random id.
    }
    return std::nullopt;
}

QString resolve(PreferenceStore& prefs, const DeviceId::MacProvider& mac) {
    if (auto stored = prefs::read(prefs, prefs::kDeviceId); stored && !stored->isEmpty()) return *stored;
    QString id = askMac(mac).value_or(DeviceId::randomId());
    // Throwing leaves the cache empty, so an id that was not stored is not handed out and the next
    // call tries again.
    if (!prefs::write(prefs, prefs::kDeviceId, id))
        throw std::runtime_error("cannot store the device id: " + prefs.lastWriteError().toStdString());
    return id;
}

} // namespace

QString DeviceId::ensure(PreferenceStore& prefs, const MacProvider& mac) {
    auto& cached = cachedId();
    if (!cached) cached = resolve(prefs, mac);
    // Set on each call, even when the id was already cached.
    Log::setContext(nlohmann::ordered_json{{"dev", cached->toStdString()}, {"plat", platform().toStdString()}});
    return *cached;
}

std::optional<QString> DeviceId::cached() {
    return cachedId();
}

QString DeviceId::randomId() {
    // Two 32-bit words are 8 bytes, which makes 16 hex digits.
    quint32 words[2];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex());
}

// Forgets only the copy in memory; a stored id is found again by the next ensure.
void DeviceId::resetForTesting() {
    cachedId().reset();
}

} // namespace quirn
