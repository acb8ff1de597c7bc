#pragma once
// Every preference key of Quirn, its type, its default and its clamp range, in one place.
//
// Each key is a typed constant (BoolKey, EnumKey, TextKey, ...); read() and write() take the
// constant, so a caller cannot read a key with the wrong type or forget its default. Enumerations
// are stored as indexes and clamped into range on reading (a stored 7 for the accent reads as 4).
// Keys that are built from an id ("nb_last_page_" + notebook id) are KeyFamily constants.
// kPreferenceTable lists them all for tools and tests; it is built from the same constants.
#include "platform/preferences.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <optional>
#include <string_view>

namespace quirn::prefs {

enum class PrefType { Bool, Int, Text, TextList, JsonText, Any };

struct BoolKey {
    std::string_view key;
    bool fallback;
};
// An enumeration stored as its index; reads clamp into 0..last.
struct EnumKey {
    std::string_view key;
    int fallback;
    int last;
};
struct IntKey {
    std::string_view key;
};
// A text value; `fallback` is what reads answer when the key is absent (nullopt: none).
struct TextKey {
    std::string_view key;
    std::optional<std::string_view> fallback;
};
// Structured values kept as JSON text by their owner.
struct JsonTextKey {
    std::string_view key;
};
struct TextListKey {
    std::string_view key;
};
struct AnyKey {
    std::string_view key;
};
// Keys made of a fixed beginning and an id.
struct KeyFamily {
    std::string_view prefix;
    PrefType type;
    QString keyFor(const QString& id) const { return QString::fromUtf8(prefix.data(), qsizetype(prefix.size())) + id; }
    QString keyFor(qint64 id) const { return keyFor(QString::number(id)); }
};

// Settings and profile.
inline constexpr TextKey kProfileName{"profile_name", std::nullopt};
inline constexpr TextKey kProfileGoal{"profile_goal", std::nullopt};
inline constexpr TextKey kProfileStage{"profile_stage", std::nullopt}; // written, never loaded
inline constexpr AnyKey kProfileAge{"profile_age"};                    // older key, removed at load
inline constexpr TextKey kBrioLanguage{"pref_brio_lang", "en"};
inline constexpr EnumKey kReplyMode{"pref_reply_mode", 1, 2}; // BrioReplyMode: text, subtitle, off
inline constexpr BoolKey kRememberLastPage{"pref_remember_page", true};
inline constexpr BoolKey kTouchDrawDefault{"pref_touch_default", false};
inline constexpr EnumKey kThemeMode{"pref_theme_mode", 0, 2};             // system, light, dark
inline constexpr EnumKey kAccent{"pref_accent", 0, 4};                    // ThemeAccent: marigold .. sky
inline constexpr KeyFamily kLessonInk{"lesson_ann_", PrefType::JsonText}; // + lesson id

// Session flags and identity.
inline constexpr BoolKey kLaunched{"launched", false};
inline constexpr BoolKey kOnboarded{"onboarded", false};
inline constexpr TextKey kDeviceId{"device_id", std::nullopt};
inline constexpr TextKey kSyncThisDeviceId{"sync:this_device_id", std::nullopt};

// Notebooks.
inline constexpr TextKey kNotebooksDir{"library.notebooksDir", std::nullopt};
inline constexpr KeyFamily kNotebookLastPage{"nb_last_page_", PrefType::Int}; // + notebook id
// The notebook files found damaged, each with its size and time when found and why it failed, so
// that the student is told of each once and the lists can mark it.
inline constexpr JsonTextKey kDamagedNotebooks{"library_damaged"};

// Tutor.
inline constexpr BoolKey kWakeWord{"pref_wake_word", false};
inline constexpr TextKey kAvatar{"pref_avatar", "a"};
inline constexpr TextKey kVoiceGender{"pref_voice_gender", std::nullopt};

// Lessons, notifications, home shell, camera, sync.
inline constexpr KeyFamily kLessonMarks{"lesson_marks_", PrefType::Text}; // + lesson id
inline constexpr TextListKey kNotificationsSeen{"notif_seen"};
inline constexpr TextListKey kNotificationsDismissed{"notif_dismissed"};
inline constexpr JsonTextKey kLocalTodos{"local_todos"};
// What of "local_todos" could not be read, kept before a change writes over it.
inline constexpr JsonTextKey kLocalTodosUnread{"local_todos_unread"};
inline constexpr TextKey kAppMode{"app_mode", std::nullopt}; // "app" or "chat"; absent: by screen size
inline constexpr TextKey kCameraCaptureIndex{"cam.capture_idx", std::nullopt};
inline constexpr KeyFamily kCameraWarp{"cam.warp.", PrefType::Text};     // + camera name: its crop as JSON
inline constexpr KeyFamily kCameraMirror{"cam.mirror.", PrefType::Bool}; // + camera name: preview mirrored
inline constexpr KeyFamily kSyncBookkeeping{"sync:", PrefType::Any};     // text or int per notebook

// One row of the table: the key (or a family's beginning), its type, its default as text ("" for
// none) and, for enumerations, the clamp range.
struct PrefRow {
    std::string_view key;
    PrefType type;
    bool family;
    std::string_view fallback;
    int clampMin;
    int clampMax;
};

constexpr PrefRow row(const BoolKey& k) {
    return {k.key, PrefType::Bool, false, k.fallback ? "true" : "false", 0, 0};
}
constexpr PrefRow row(const EnumKey& k) {
    constexpr std::string_view digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    return {k.key, PrefType::Int, false, digits[k.fallback], 0, k.last};
}
constexpr PrefRow row(const IntKey& k) {
    return {k.key, PrefType::Int, false, "", 0, 0};
}
constexpr PrefRow row(const TextKey& k) {
    return {k.key, PrefType::Text, false, k.fallback.value_or(""), 0, 0};
}
constexpr PrefRow row(const JsonTextKey& k) {
    return {k.key, PrefType::JsonText, false, "", 0, 0};
}
constexpr PrefRow row(const TextListKey& k) {
    return {k.key, PrefType::TextList, false, "", 0, 0};
}
constexpr PrefRow row(const AnyKey& k) {
    return {k.key, PrefType::Any, false, "", 0, 0};
}
constexpr PrefRow row(const KeyFamily& k) {
    return {k.prefix, k.type, true, "", 0, 0};
}

inline constexpr std::array kPreferenceTable{
    row(kProfileName),
    row(kProfileGoal),
    row(kProfileStage),
    row(kProfileAge),
    row(kBrioLanguage),
    row(kReplyMode),
    row(kRememberLastPage),
    row(kTouchDrawDefault),
    row(kThemeMode),
    row(kAccent),
    row(kLessonInk),
    row(kLaunched),
    row(kOnboarded),
    row(kDeviceId),
    row(kSyncThisDeviceId),
    row(kNotebooksDir),
    row(kNotebookLastPage),
    row(kDamagedNotebooks),
    row(kWakeWord),
    row(kAvatar),
    row(kVoiceGender),
    row(kLessonMarks),
    row(kNotificationsSeen),
    row(kNotificationsDismissed),
    row(kLocalTodos),
    row(kLocalTodosUnread),
    row(kAppMode),
    row(kCameraCaptureIndex),
    row(kCameraWarp),
    row(kCameraMirror),
    row(kSyncBookkeeping),
};

QString keyName(std::string_view key);

// Typed reads: the stored value, else the key's default. A value of the wrong type counts as
// absent. Enumerations come back clamped into 0..last.
bool read(const PreferenceStore& store, const BoolKey& key);
int read(const PreferenceStore& store, const EnumKey& key);
std::optional<qint64> read(const PreferenceStore& store, const IntKey& key);
std::optional<QString> read(const PreferenceStore& store, const TextKey& key);
std::optional<QString> read(const PreferenceStore& store, const JsonTextKey& key);
std::optional<QStringList> read(const PreferenceStore& store, const TextListKey& key);

// Typed writes (write-through; answer whether the file was written).
bool write(PreferenceStore& store, const BoolKey& key, bool value);
bool write(PreferenceStore& store, const EnumKey& key, int index);
bool write(PreferenceStore& store, const IntKey& key, qint64 value);
bool write(PreferenceStore& store, const TextKey& key, const QString& value);
bool write(PreferenceStore& store, const JsonTextKey& key, const QString& json);
bool write(PreferenceStore& store, const TextListKey& key, const QStringList& value);

// Structured values: the JSON text under `key` parsed, std::nullopt when absent, not text or not
// JSON. Writing stores the compact JSON text.
std::optional<nlohmann::json> readJson(const PreferenceStore& store, const QString& key);
bool writeJson(PreferenceStore& store, const QString& key, const nlohmann::json& value);

bool remove(PreferenceStore& store, std::string_view key);
bool contains(const PreferenceStore& store, std::string_view key);

} // namespace quirn::prefs
