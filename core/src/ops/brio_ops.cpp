// Operations of the brio module: the tutor transport (core/src/brio/). Every operation returns at
// once; what the session does comes back as events through brioPollEvent.
#include "brio/transport.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

brio::Transport& transport() {
    return brio::Transport::instance();
}

// 52: Unit()
Payload brioCloseMic(wire::Reader&) {
    transport().closeMic();
    return unit();
}

// 53: Unit(Str, Str, Str, Opt<Str>, Bool) // server, voice, language, token, greet
Payload brioConnect(wire::Reader& in) {
    brio::ConnectRequest request;
    request.server = in.str();
    request.voice = in.str();
    request.language = in.str();
    request.token = in.read<Opt<Str>>();
    request.greet = in.boolean();
    transport().connect(std::move(request));
    return unit();
}

// 54: Unit()
Payload brioDisconnect(wire::Reader&) {
    transport().disconnect();
    return unit();
}

// 55: Unit()
Payload brioInit(wire::Reader&) {
    transport().init();
    return unit();
}

// 56: Unit()
Payload brioOpenMic(wire::Reader&) {
    transport().openMic();
    return unit();
}

// 57: Opt<BrioEventDto>() — the queue holds encoded union values: the option's byte, then them.
Payload brioPollEvent(wire::Reader&) {
    std::optional<wire::Bytes8> event = transport().poll();
    if (!event) return Payload{0};
    event->insert(event->begin(), uint8_t{1});
    return std::move(*event);
}

// 58: Unit(Bytes) // PCM16 chunk
Payload brioSendAudioChunk(wire::Reader& in) {
    transport().sendAudio(in.read<Bytes>());
    return unit();
}

// 59: Unit(Bytes) // packet
Payload brioSendContext(wire::Reader& in) {
    transport().sendContext(in.read<Bytes>());
    return unit();
}

// 60: Unit(Str) // message
Payload brioSendControl(wire::Reader& in) {
    transport().sendControl(in.str());
    return unit();
}

// 61: Unit(Str) // text
Payload brioSendText(wire::Reader& in) {
    transport().sendText(in.str());
    return unit();
}

// 62: Str(U32) // step
Payload brioTakeShaping(wire::Reader& in) {
    return encode<Str>(transport().takeShaping(in.u32()));
}

} // namespace

void registerBrioOps(OpRegistry& r) {
    r.add(OpId::brioCloseMic, brioCloseMic);
    r.add(OpId::brioConnect, brioConnect);
    r.add(OpId::brioDisconnect, brioDisconnect);
    r.add(OpId::brioInit, brioInit);
    r.add(OpId::brioOpenMic, brioOpenMic);
    r.add(OpId::brioPollEvent, brioPollEvent);
    r.add(OpId::brioSendAudioChunk, brioSendAudioChunk);
    r.add(OpId::brioSendContext, brioSendContext);
    r.add(OpId::brioSendControl, brioSendControl);
    r.add(OpId::brioSendText, brioSendText);
    r.add(OpId::brioTakeShaping, brioTakeShaping);
}

} // namespace quirn::core
