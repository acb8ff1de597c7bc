/*
 * Starts the native core and brings its asynchronous messages back to the NativeCore object's
 * thread. init checks the library's hash, creates the call surface, registers postHook and then
 * awaits coreInit. Replies arrive in postHook on core threads, are copied and queued, and deliver
 * then either resumes the coroutine waiting on that port or handles a callback message. Callbacks
 * travel to the core as handles to boxes, and their results go back through answerCallback.
 */
#include "bridge/native_core.h"

#include "bridge/native_core_api.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <mutex>
#include <typeinfo>

namespace quirn {

namespace detail {

// What the core's post hook points at. It outlives every NativeCore (it is never freed), so a
// reply that arrives after its NativeCore is gone finds a null target instead of freed memory.
struct HookRouter {
    // Guards target, which the destructor clears while a core thread may be reading it in
    // postHook.
    std::mutex mutex;
    NativeCore* target = nullptr;
};

} // namespace detail

namespace {

// Null means that the built-in instance is used.
NativeCore* gInstalled = nullptr;

NativeCore& builtInInstance() {
    static NativeCore* core = new NativeCore; // lives as long as the process, like the library
    return *core;
}

QString defaultWebApiEndpoint() {
    // Read when a NativeCore is constructed, so changing the variable later does not alter the
    // default of an existing one.
    const QString env = qEnvironmentVariable("QUIRN_WEB_API");
    return env.isEmpty() ? QStringLiteral("https://api.quirn.app") : env;
}

// The box behind a callback handle on our side: the callback itself.
struct CallbackBox {
    native::OpenUrlCallback callback;
};

} // namespace

NativeCore::NativeCore(QObject* parent)
    : QObject(parent), webApiEndpoint_(defaultWebApiEndpoint()), router_(new detail::HookRouter) {
    router_->target = this;
}

NativeCore::~NativeCore() {
    // Waits for a postHook call that is already using the target, so the object cannot vanish in
    // the middle of it.
    std::lock_guard lock(router_->mutex);
    router_->target = nullptr; // the router itself stays: the library may still hold its address
}

NativeCore& NativeCore::instance() {
    return gInstalled ? *gInstalled : builtInInstance();
}

// Takes no ownership. A test can keep the returned pointer and install it again afterwards; null
// brings back the built-in instance.
NativeCore* NativeCore::install(NativeCore* core) {
    NativeCore* previous = gInstalled;
    gInstalled = core;
    return previous;
}

NativeError NativeCore::notInitialisedError() {
    return NativeError(NativeError::Kind::State, QStringLiteral("the native core has not been initialised"));
}

NativeCoreApi& NativeCore::api() {
    if (!api_) throw notInitialisedError();
    return *api_;
}

CoreLibrary& NativeCore::library() {
    if (!library_) throw notInitialisedError();
    return *library_;
}

QCoro::Task<void> NativeCore::init() {
    // Tested here as well as in the overload, so that a second init fails before it opens the
    // library.
    if (api_ || initialising_)
        throw NativeError(NativeError::Kind::State,
                          QStringLiteral("the native core bridge must not be initialised twice"));
    co_await init(DynamicCoreLibrary::open());
}

QCoro::Task<void> NativeCore::init(std::unique_ptr<CoreLibrary> library) {
    if (api_ || initialising_)
        throw NativeError(NativeError::Kind::State,
                          QStringLiteral("the native core bridge must not be initialised twice"));
    initialising_ = true;
    // Compared before any request is sent, because differing hashes mean that the two sides may
    // not agree on the wire format.
    const int32_t theirs = library->contentHash();
    if (theirs != wire::kContentHash) {
        initialising_ = false;
        throw NativeError(NativeError::Kind::State,
                          QStringLiteral("native core content hash %1 differs from the application's %2: "
                                         "application and library are out of step")
                              .arg(theirs)
                              .arg(wire::kContentHash));
    }
    library_ = std::move(library);
    api_ = std::make_unique<NativeCoreApi>(*this);
    // Has to come before coreInit: asynchronous replies arrive through this hook.
    library_->setRuntimeHooks(&NativeCore::postHook, router_);
    initialising_ = false;
    co_await api_->coreInit();
}

int64_t NativeCore::openReplyPort(std::shared_ptr<detail::ReplyState> state) {
    // Numbers count up and are not reused, so a late message cannot reach a newer request's state.
    const int64_t port = nextPort_++;
    ports_.insert(port, std::move(state));
    return port;
}

void NativeCore::postHook(void* data, int64_t port, const uint8_t* bytes, int32_t len) {
    // Any core thread. The bytes are only valid during this call: copy them now.
    auto* router = static_cast<detail::HookRouter*>(data);
    // A null pointer or a length of zero or less gives an empty array. The test matters because
    // QByteArray takes a negative length to mean zero-terminated text.
    QByteArray copy(reinterpret_cast<const char*>(bytes), bytes && len > 0 ? len : 0);
    std::lock_guard lock(router->mutex);
    NativeCore* target = router->target;
    if (!target) return;
    // Queued even when the hook runs on the target's own thread, so deliver runs from the event
    // loop and never inside the core's call. The lock is held until the event is posted.
    QMetaObject::invokeMethod(
        target, [target, port, copy = std::move(copy)]() mutable { target->deliver(port, std::move(copy)); },
        Qt::QueuedConnection);
}

void NativeCore::deliver(int64_t port, QByteArray bytes) {
    if (port == kCallbackPort) {
        handleCallbackMessage(bytes);
        return;
    }
    const auto state = ports_.take(port); // a port accepts one message and then closes
    if (!state) {
        qWarning("[bridge] message for closed reply port %lld dropped", static_cast<long long>(port));
        return;
    }
    state->bytes = std::move(bytes); // held once, so that decoding can keep its buffer
    state->done = true;
    // Resuming runs the waiting coroutine at once, inside this call, so bytes and done must be set
    // first. With no waiter yet, the reply stays in the state.
    if (state->waiter) state->waiter.resume();
}

// --- the callback port ----------------------------------------------------------------------------

uint64_t NativeCore::wrapCallback(const native::OpenUrlCallback& callback) {
    auto* box = new CallbackBox{callback};
    void* handle = library().callbackWrap(box, kCallbackPort);
    if (!handle) {
        // Without a handle nothing else refers to the box, so it is freed here. Otherwise it lives
        // until a kind 0 message arrives.
        delete box;
        throw NativeError(NativeError::Kind::Argument, QStringLiteral("the native core could not wrap a callback"));
    }
    return reinterpret_cast<uintptr_t>(handle);
}

void NativeCore::handleCallbackMessage(const QByteArray& bytes) {
    native::WireReader r(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    try {
        const int32_t kind = r.i32();
        if (kind == 0) {
            const uint64_t handle = r.u64();
            void* h = reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
            // The box is reached through the handle, so it must be unwrapped before the handle is
            // dropped.
            delete static_cast<CallbackBox*>(library().callbackUnwrap(h));
            library().callbackDrop(h);
            return;
        }
        if (kind == 2) {
            const uint64_t handle = r.u64();
            const int32_t callId = r.i32();
            // The argument has no length of its own: it is whatever follows the call id. It is
            // copied because the callback may outlast this message.
            const QByteArray rest = bytes.mid(static_cast<qsizetype>(r.position()));
            runCallback(handle, callId, QString::fromUtf8(rest)); // completes on its own
            return;
        }
    } catch (const NativeError& e) {
        qWarning("[bridge] malformed callback message: %s", e.what());
        return;
    }
    qWarning("%s", qPrintable(QStringLiteral("Unsupported message: ") + QString::fromLatin1(bytes.toHex(' '))));
}

QCoro::Task<void> NativeCore::runCallback(uint64_t handle, int32_t callId, QString argument) {
    // The object may be destroyed while the callback is awaited; the pointer then turns null and
    // no answer is sent.
    QPointer<NativeCore> self(this);
    QByteArray answer;
    try {
        auto* box = static_cast<CallbackBox*>(
            library().callbackUnwrap(reinterpret_cast<void*>(static_cast<uintptr_t>(handle))));
        if (!box) throw NativeError(NativeError::Kind::Argument, QStringLiteral("unknown callback handle"));
        co_await box->callback(argument);
        answer.append('\0');
    } catch (const std::exception& e) {
        // Byte 1, then the failure's text, two line feeds and where it failed.
        const QString text = QString::fromUtf8(e.what()) + QStringLiteral("\n\n") +
                             QStringLiteral("#0 open-URL callback (%1)").arg(QLatin1String(typeid(e).name()));
        answer.append('\1');
        const QByteArray utf8 = text.toUtf8();
        // The text is preceded by its byte length as four bytes in the machine's own order, so a
        // 30-byte text makes an answer of 1 + 4 + 30 = 35 bytes.
        const auto n = static_cast<uint32_t>(utf8.size());
        answer.append(reinterpret_cast<const char*>(&n), 4);
        answer.append(utf8);
    }
    if (self) self->answerCallback(callId, answer);
}

void NativeCore::answerCallback(int32_t callId, const QByteArray& answer) {
    // The answer is copied into a buffer that the library allocates, since the library takes it
    // over.
    native::WireWriter w(library());
    w.raw(answer.constData(), static_cast<std::size_t>(answer.size()));
    const auto buf = w.release();
    library().callbackAnswer(callId, buf.ptr, buf.capacity, buf.length); // the library owns the buffer now
}

NativeCoreApi::NativeCoreApi(NativeCore& core) : core_(core) {}

} // namespace quirn
