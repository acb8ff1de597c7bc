#pragma once
// NativeCore: the bridge's entry point. One process-wide instance opens the native core library,
// checks its content hash against the application's own, hands it the runtime hooks, runs the
// core's initialiser (function id 92) and then offers the call surface NativeCoreApi.
//
// Replies of asynchronous calls arrive through the post hook on any core thread; the hook copies
// the bytes and queues them to this object's thread (the UI thread), where the call's single-use
// reply port completes its coroutine exactly once. The long-lived callback port carries authGoogle's
// open-URL requests and handle drops.
#include "bridge/core_library.h"
#include "bridge/wire_codec.h"

#include <QtCore/QHash>
#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>

namespace quirn {

class NativeCoreApi;

namespace detail {
// The one pending reply of an asynchronous call.
struct ReplyState {
    bool done = false;
    QByteArray bytes;
    std::coroutine_handle<> waiter;
};
struct HookRouter;
} // namespace detail

class NativeCore final : public QObject, private native::CallbackWrapper {
    Q_OBJECT
public:
    explicit NativeCore(QObject* parent = nullptr);
    ~NativeCore() override;

    // The process-wide instance that the free wrappers use.
    static NativeCore& instance();
    // Makes `core` the process-wide instance (nullptr restores the built-in one); returns the
    // previous one. For tests.
    static NativeCore* install(NativeCore* core);

    // Opens the library found by coreLibraryPath() and initialises the bridge with it.
    QCoro::Task<void> init();
    // The same with a library the caller opened (tests hand in fakes).
    QCoro::Task<void> init(std::unique_ptr<CoreLibrary> library);

    bool isInitialised() const { return api_ != nullptr; }
    // The call surface; throws the not-initialised state error before init.
    NativeCoreApi& api();

    // The web API endpoint the wrappers add to sign-in and curriculum calls (a setting; defaults to
    // QUIRN_WEB_API when set, else the maker's address).
    void setWebApiEndpoint(const QString& endpoint) { webApiEndpoint_ = endpoint; }
    const QString& webApiEndpoint() const { return webApiEndpoint_; }

    // --- used by the generated calls -------------------------------------------------------------
    CoreLibrary& library();
    native::CallbackWrapper& callbacks() { return *this; }
    // A fresh single-use port for one asynchronous reply.
    int64_t openReplyPort(std::shared_ptr<detail::ReplyState> state);
    int pendingReplyCount() const { return static_cast<int>(ports_.size()); }
    static NativeError notInitialisedError();

private:
    static void postHook(void* data, int64_t port, const uint8_t* bytes, int32_t len);
    void deliver(int64_t port, QByteArray bytes);
    void handleCallbackMessage(const QByteArray& bytes);
    QCoro::Task<void> runCallback(uint64_t handle, int32_t callId, QString argument);
    void answerCallback(int32_t callId, const QByteArray& answer);
    uint64_t wrapCallback(const native::OpenUrlCallback& callback) override;

    std::unique_ptr<CoreLibrary> library_;
    std::unique_ptr<NativeCoreApi> api_;
    bool initialising_ = false;
    QString webApiEndpoint_;
    detail::HookRouter* router_;
    QHash<int64_t, std::shared_ptr<detail::ReplyState>> ports_;
    int64_t nextPort_ = 2;
    static constexpr int64_t kCallbackPort = 1;
};

} // namespace quirn
