#pragma once
// The native core library as the bridge sees it: its C entry points (core/include/quirn_core.h).
//
// DynamicCoreLibrary opens libquirn_core.so ("quirn_core.dll" on Windows) and looks each entry
// point up by name on its first use; a missing one fails that use with an argument error. Tests
// put a CoreLibrary of their own in its place (a fault-injecting dispatcher, a counting fake).
#include "bridge/wire_codec.h"
#include "quirn_core.h"

#include <QtCore/QLibrary>
#include <QtCore/QString>

#include <memory>

namespace quirn {

class CoreLibrary : public native::BufferSource {
public:
    virtual int32_t contentHash() = 0;
    virtual QuirnReply dispatchSync(int32_t funcId, uint8_t* request, int32_t capacity, int32_t len) = 0;
    virtual void dispatchAsync(int32_t funcId, int64_t port, uint8_t* request, int32_t capacity, int32_t len) = 0;
    virtual void releaseReply(uint8_t* ptr, int32_t len) = 0;
    virtual void setRuntimeHooks(QuirnPostFn post, void* data) = 0;
    virtual void* callbackWrap(void* callback, int64_t port) = 0;
    virtual void* callbackUnwrap(void* handle) = 0;
    virtual void callbackDrop(void* handle) = 0;
    virtual void callbackAnswer(int32_t callId, uint8_t* answer, int32_t capacity, int32_t len) = 0;
};

// The environment variable naming the folder of the core library; without it the bridge looks in
// the build-output folder "build" under the current working directory, then lets the operating
// system search for the bare file name.
inline constexpr char kCoreDirEnv[] = "QUIRN_CORE_DIR";
inline constexpr char kCoreDefaultDir[] = "build";
#if defined(_WIN32)
inline constexpr char kCoreFileName[] = "quirn_core.dll";
#else
inline constexpr char kCoreFileName[] = "libquirn_core.so";
#endif

// The path the bridge opens: "<folder>/<file>" when that file exists, else the bare file name.
QString coreLibraryPath();

class DynamicCoreLibrary final : public CoreLibrary {
public:
    // Opens the library; throws NativeError(Load) with the operating system's error when it cannot.
    static std::unique_ptr<DynamicCoreLibrary> open(const QString& path = coreLibraryPath());
    ~DynamicCoreLibrary() override; // never unloads: the library stays until the process ends

    int32_t contentHash() override;
    uint8_t* newBuffer(int32_t capacity) override;
    uint8_t* growBuffer(uint8_t* buffer, int32_t oldCapacity, int32_t newCapacity) override;
    QuirnReply dispatchSync(int32_t funcId, uint8_t* request, int32_t capacity, int32_t len) override;
    void dispatchAsync(int32_t funcId, int64_t port, uint8_t* request, int32_t capacity, int32_t len) override;
    void releaseReply(uint8_t* ptr, int32_t len) override;
    void setRuntimeHooks(QuirnPostFn post, void* data) override;
    void* callbackWrap(void* callback, int64_t port) override;
    void* callbackUnwrap(void* handle) override;
    void callbackDrop(void* handle) override;
    void callbackAnswer(int32_t callId, uint8_t* answer, int32_t capacity, int32_t len) override;

private:
    DynamicCoreLibrary() = default;
    template <class Fn> Fn entry(Fn& slot, const char* name);

    QLibrary lib_;
    int32_t (*contentHash_)() = nullptr;
    uint8_t* (*bufferNew_)(int32_t) = nullptr;
    uint8_t* (*bufferGrow_)(uint8_t*, int32_t, int32_t) = nullptr;
    QuirnReply (*dispatchSync_)(int32_t, uint8_t*, int32_t, int32_t) = nullptr;
    void (*dispatchAsync_)(int32_t, int64_t, uint8_t*, int32_t, int32_t) = nullptr;
    void (*releaseReply_)(uint8_t*, int32_t) = nullptr;
    void (*setRuntimeHooks_)(QuirnPostFn, void*) = nullptr;
    void* (*callbackWrap_)(void*, int64_t) = nullptr;
    void* (*callbackUnwrap_)(void*) = nullptr;
    void (*callbackDrop_)(void*) = nullptr;
    void (*callbackAnswer_)(int32_t, uint8_t*, int32_t, int32_t) = nullptr;
};

} // namespace quirn
