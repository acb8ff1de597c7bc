#pragma once
// NativeCoreApi: one typed method per native operation, generated from quirn/ops.def so that id,
// call mode, wire order of the arguments, result decoder and error flavour cannot drift.
//
//   api.processStroke(points, minRadius, maxRadius)        // synchronous: returns the value or throws
//   co_await api.storageOpen(path)                         // asynchronous: QCoro::Task<T>
//
// Methods take their arguments in wire order with application types (records.h). A failing call
// throws NativeError: the operation's own text (Kind::ErrorText), or one of the frame's failures.
// Asynchronous calls complete exactly once, on the UI thread. The free wrappers in bridge/api/ add
// fixed arguments and the caller's argument order on top.
#include "bridge/native_core.h"
#include "bridge/records.h"

#include <type_traits>

namespace quirn {

namespace native::sigs {
// Each operation's row as a function type of wire tags, read where the records live.
#define QUIRN_OP(id, name, module, mode, errors, ...) using name = __VA_ARGS__;
#include "quirn/ops.def"
#undef QUIRN_OP
} // namespace native::sigs

namespace detail {

class ReplyAwaiter {
public:
    explicit ReplyAwaiter(std::shared_ptr<ReplyState> state) : state_(std::move(state)) {}
    bool await_ready() const noexcept { return state_->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state_->waiter = h; }
    QByteArray await_resume() { return std::move(state_->bytes); }

private:
    std::shared_ptr<ReplyState> state_;
};

// Hands a synchronous reply back to the library when decoding is done, also when it failed.
struct ReplyRelease {
    CoreLibrary& library;
    QuirnReply reply;
    ~ReplyRelease() {
        if (reply.ptr) library.releaseReply(reply.ptr, reply.len);
    }
};

template <class R> using ResultOf = std::conditional_t<std::is_same_v<R, wire::Unit>, void, native::WireT<R>>;

template <class R, class... A>
native::WireWriter::Buffer encodeRequest(NativeCore& core, const native::WireT<A>&... args) {
    native::WireWriter w(core.library(), &core.callbacks());
    (native::Codec<A>::write(w, args), ...);
    return w.release();
}

template <class R> ResultOf<R> decodeResult(const uint8_t* data, std::size_t len, const wire::OpInfo& op) {
    if constexpr (std::is_same_v<R, wire::Unit>)
        native::decodeReply<R>(data, len, op);
    else
        return native::decodeReply<R>(data, len, op);
}

template <class R> ResultOf<R> decodeResult(QByteArray& reply, const wire::OpInfo& op) {
    if constexpr (std::is_same_v<R, wire::Unit>)
        native::decodeReply<R>(reply, op);
    else
        return native::decodeReply<R>(reply, op);
}

template <wire::OpId Id, wire::Mode M, class Sig> class OpCall;

template <wire::OpId Id, class R, class... A> class OpCall<Id, wire::Mode::Sync, R(A...)> {
public:
    using Result = ResultOf<R>;
    explicit OpCall(NativeCore& core) : core_(core) {}

    Result operator()(const native::WireT<A>&... args) const {
        if (!core_.isInitialised()) throw NativeCore::notInitialisedError();
        CoreLibrary& lib = core_.library();
        const auto buf = encodeRequest<R, A...>(core_, args...);
        ReplyRelease release{lib, lib.dispatchSync(static_cast<int32_t>(Id), buf.ptr, buf.capacity, buf.length)};
        return decodeResult<R>(release.reply.ptr, release.reply.ptr ? static_cast<std::size_t>(release.reply.len) : 0,
                               info());
    }

    static constexpr const wire::OpInfo& info() { return *wire::findOp(static_cast<int32_t>(Id)); }

private:
    NativeCore& core_;
};

template <wire::OpId Id, class R, class... A> class OpCall<Id, wire::Mode::Async, R(A...)> {
public:
    using Result = ResultOf<R>;
    explicit OpCall(NativeCore& core) : core_(core) {}

    QCoro::Task<Result> operator()(const native::WireT<A>&... args) const { return run(&core_, args...); }

    static constexpr const wire::OpInfo& info() { return *wire::findOp(static_cast<int32_t>(Id)); }

private:
    // The arguments are copies (Qt's containers share, so this is cheap): the coroutine outlives
    // the caller's expression.
    static QCoro::Task<Result> run(NativeCore* core, native::WireT<A>... args) {
        if (!core->isInitialised()) throw NativeCore::notInitialisedError();
        auto state = std::make_shared<ReplyState>();
        {
            const auto buf = encodeRequest<R, A...>(*core, args...);
            const int64_t port = core->openReplyPort(state);
            core->library().dispatchAsync(static_cast<int32_t>(Id), port, buf.ptr, buf.capacity, buf.length);
        }
        QByteArray reply = co_await ReplyAwaiter(state); // the only holder: decoding may take it apart
        if constexpr (std::is_void_v<Result>) {
            decodeResult<R>(reply, info());
            co_return;
        } else {
            co_return decodeResult<R>(reply, info());
        }
    }

    NativeCore& core_;
};

} // namespace detail

class NativeCoreApi {
public:
    explicit NativeCoreApi(NativeCore& core);

    NativeCore& core() { return core_; }

private:
    NativeCore& core_;

public:
#define QUIRN_OP(id, name, module, mode, errors, ...)                                                                  \
    detail::OpCall<wire::OpId::name, wire::Mode::mode, native::sigs::name> name{core_};
#include "quirn/ops.def"
#undef QUIRN_OP
};

} // namespace quirn
