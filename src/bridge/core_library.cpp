/*
 * Finds the core's shared library, opens it and forwards each CoreLibrary call to a C function in
 * it. coreLibraryPath picks the file and open loads it or throws. Each forwarding method hands its
 * own pointer slot and symbol name to entry, which fills the slot on first use and reuses it
 * afterwards. A library that lacks a symbol therefore loads normally and fails only at the first
 * call that needs it.
 */
#include "bridge/core_library.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace quirn {

QString coreLibraryPath() {
    const QString env = qEnvironmentVariable(kCoreDirEnv);
    // An empty variable counts as unset. Without it and with /work as the current folder, the
    // candidate on Linux is /work/build/libquirn_core.so.
    const QString folder = env.isEmpty() ? QDir::current().filePath(QLatin1String(kCoreDefaultDir)) : env;
    const QString full = QDir(folder).filePath(QLatin1String(kCoreFileName));
    return QFileInfo::exists(full) ? QFileInfo(full).absoluteFilePath() : QString::fromLatin1(kCoreFileName);
}

std::unique_ptr<DynamicCoreLibrary> DynamicCoreLibrary::open(const QString& path) {
    // The constructor is private, so std::make_unique could not call it; hence the plain new.
    std::unique_ptr<DynamicCoreLibrary> lib(new DynamicCoreLibrary);
    lib->lib_.setFileName(path);
    if (!lib->lib_.load()) throw NativeError(NativeError::Kind::Load, lib->lib_.errorString());
    return lib;
}

DynamicCoreLibrary::~DynamicCoreLibrary() = default; // QLibrary does not unload on destruction

template <class Fn> Fn DynamicCoreLibrary::entry(Fn& slot, const char* name) {
    if (!slot) {
        // A failed lookup leaves the slot null, so the next call tries again and throws again
        // instead of calling through a null pointer.
        slot = reinterpret_cast<Fn>(lib_.resolve(name));
        if (!slot)
            throw NativeError(NativeError::Kind::Argument,
                              QStringLiteral("the native core has no entry point %1").arg(QLatin1String(name)));
    }
    return slot;
}

int32_t DynamicCoreLibrary::contentHash() {
    return entry(contentHash_, "quirn_core_content_hash")();
}

uint8_t* DynamicCoreLibrary::newBuffer(int32_t capacity) {
    return entry(bufferNew_, "quirn_core_buffer_new")(capacity);
}

uint8_t* DynamicCoreLibrary::growBuffer(uint8_t* buffer, int32_t oldCapacity, int32_t newCapacity) {
    return entry(bufferGrow_, "quirn_core_buffer_grow")(buffer, oldCapacity, newCapacity);
}

QuirnReply DynamicCoreLibrary::dispatchSync(int32_t funcId, uint8_t* request, int32_t capacity, int32_t len) {
    return entry(dispatchSync_, "quirn_core_dispatch_sync")(funcId, request, capacity, len);
}

void DynamicCoreLibrary::dispatchAsync(int32_t funcId, int64_t port, uint8_t* request, int32_t capacity, int32_t len) {
    // Passes the request buffer on with both its capacity and its used length; any result comes
    // through the port, not from here.
    entry(dispatchAsync_, "quirn_core_dispatch_async")(funcId, port, request, capacity, len);
}

void DynamicCoreLibrary::releaseReply(uint8_t* ptr, int32_t len) {
    entry(releaseReply_, "quirn_core_release_reply")(ptr, len);
}

void DynamicCoreLibrary::setRuntimeHooks(QuirnPostFn post, void* data) {
    entry(setRuntimeHooks_, "quirn_core_set_runtime_hooks")(post, data);
}

void* DynamicCoreLibrary::callbackWrap(void* callback, int64_t port) {
    return entry(callbackWrap_, "quirn_core_callback_wrap")(callback, port);
}

void* DynamicCoreLibrary::callbackUnwrap(void* handle) {
    return entry(callbackUnwrap_, "quirn_core_callback_unwrap")(handle);
}

void DynamicCoreLibrary::callbackDrop(void* handle) {
    entry(callbackDrop_, "quirn_core_callback_drop")(handle);
}

void DynamicCoreLibrary::callbackAnswer(int32_t callId, uint8_t* answer, int32_t capacity, int32_t len) {
    entry(callbackAnswer_, "quirn_core_callback_answer")(callId, answer, capacity, len);
}

} // namespace quirn
