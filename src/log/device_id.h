#pragma once
// The per-installation device id: stored once under preference "device_id" and used as the log
// context {"dev": id, "plat": "windows"} and as the device header of the service clients.
//
// The first choice is the machine's MAC address as the native core reports it; until the bridge
// exists (or when it answers nothing), 16 lower-case hex characters from the system's
// cryptographically secure generator.
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace quirn {

class PreferenceStore;

class DeviceId {
public:
    // Answers the machine's MAC address as text, or std::nullopt. May throw; that counts as none.
    using MacProvider = std::function<std::optional<QString>()>;

    // Resolves the id once per run (stored "device_id", else the MAC, else random; a new id is
    // stored), caches it, sets the log context and answers it. Later calls answer the cached id
    // without touching the store. Throws std::runtime_error when a new id cannot be stored.
    static QString ensure(PreferenceStore& prefs, const MacProvider& mac = {});

    static std::optional<QString> cached();
    static QString platform() { return QStringLiteral("windows"); }

    // 16 lower-case hex characters of 8 secure random bytes.
    static QString randomId();

    // Forgets the cached id (tests stand for a new start of the program).
    static void resetForTesting();
};

} // namespace quirn
