/*
 * Looks for libmpv once, in the constructor, and keeps what it finds for the players. Each
 * candidate name is loaded and then checked for the full set of functions in MpvApi; the first
 * that passes both supplies the function table and the version, and the search ends. A candidate
 * that fails adds its reason to the problem text instead. Players made here keep a reference to
 * the table, so this object must outlive them.
 */
#include "services/mpv_libraries.h"

#include "services/mpv_player.h"

#include <QtCore/QLibrary>

namespace quirn::host {

namespace {

// Resolves every function of `api`; the name of the first missing one, else empty.
QString resolveAll(QLibrary& library, MpvApi& api) {
    // `slot` is deduced as a reference, so the cast needs the plain function pointer type beneath
    // it. A null result marks the symbol as missing.
    const auto take = [&library](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.resolve(name));
        return slot != nullptr;
    };
    const struct {
        bool ok;
        const char* name;
    } found[] = {
        {take(api.clientApiVersion, "mpv_client_api_version"), "mpv_client_api_version"},
        {take(api.create, "mpv_create"), "mpv_create"},
        {take(api.initialize, "mpv_initialize"), "mpv_initialize"},
        {take(api.terminateDestroy, "mpv_terminate_destroy"), "mpv_terminate_destroy"},
        {take(api.setOptionString, "mpv_set_option_string"), "mpv_set_option_string"},
        {take(api.getPropertyString, "mpv_get_property_string"), "mpv_get_property_string"},
        {take(api.setPropertyString, "mpv_set_property_string"), "mpv_set_property_string"},
        {take(api.observeProperty, "mpv_observe_property"), "mpv_observe_property"},
        {take(api.commandAsync, "mpv_command_async"), "mpv_command_async"},
        {take(api.waitEvent, "mpv_wait_event"), "mpv_wait_event"},
        {take(api.setWakeupCallback, "mpv_set_wakeup_callback"), "mpv_set_wakeup_callback"},
        {take(api.free, "mpv_free"), "mpv_free"},
        {take(api.renderCreate, "mpv_render_context_create"), "mpv_render_context_create"},
        {take(api.renderSetUpdateCallback, "mpv_render_context_set_update_callback"),
         "mpv_render_context_set_update_callback"},
        {take(api.renderUpdate, "mpv_render_context_update"), "mpv_render_context_update"},
        {take(api.render, "mpv_render_context_render"), "mpv_render_context_render"},
        {take(api.renderFree, "mpv_render_context_free"), "mpv_render_context_free"},
    };
    // Table order decides the answer: with both mpv_free and mpv_render_context_free missing, it
    // is mpv_free.
    for (const auto& f : found)
        if (!f.ok) return QString::fromLatin1(f.name);
    return {};
}

} // namespace

MpvLibraries::MpvLibraries() {
#ifdef _WIN32
    const QStringList candidates = {QStringLiteral("libmpv-2"), QStringLiteral("mpv-2"), QStringLiteral("mpv-1")};
#else
    const QStringList candidates = {QStringLiteral("libmpv.so.2"), QStringLiteral("libmpv.so.1")};
#endif
    QStringList errors;
    for (const QString& name : candidates) {
        auto* library = new QLibrary(name); // kept loaded for the whole run
        if (!library->load()) {
            errors << library->errorString();
            delete library;
            continue;
        }
        // A fresh table for each candidate, so pointers into a rejected library never reach api_.
        MpvApi api;
        if (const QString missing = resolveAll(*library, api); !missing.isEmpty()) {
            errors << QStringLiteral("%1 has no %2").arg(name, missing);
            // Deleting a QLibrary does not unload it, so the rejected library is unloaded first.
            library->unload();
            delete library;
            continue;
        }
        api_ = api;
        const unsigned long v = api_.clientApiVersion();
        // The major number sits above the low 16 bits: 0x20003 gives "2.3".
        version_ = QStringLiteral("%1.%2").arg(v >> 16).arg(v & 0xFFFF);
        available_ = true;
        return;
    }
    problem_ = QStringLiteral("libmpv not found: ") + errors.join(QStringLiteral("; "));
}

std::unique_ptr<MediaPlayer> MpvLibraries::createAudioPlayer() {
    if (!available_) return nullptr;
    auto player = std::make_unique<MpvAudioPlayer>(api_);
    // A player whose instance could not start is dropped here, so the caller gets null or a ready
    // one.
    if (!player->ready()) return nullptr;
    return player;
}

} // namespace quirn::host
