// Operations of the brio module: the tutor transport.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 52: Unit()
Payload brioCloseMic(wire::Reader&) {
    notAvailable(OpId::brioCloseMic);
}

// 53: Unit(Str, Str, Str, Opt<Str>, Bool) // server, voice, language, token, greet
Payload brioConnect(wire::Reader&) {
    notAvailable(OpId::brioConnect);
}

// 54: Unit()
Payload brioDisconnect(wire::Reader&) {
    notAvailable(OpId::brioDisconnect);
}

// 55: Unit()
Payload brioInit(wire::Reader&) {
    notAvailable(OpId::brioInit);
}

// 56: Unit()
Payload brioOpenMic(wire::Reader&) {
    notAvailable(OpId::brioOpenMic);
}

// 57: Opt<BrioEventDto>()
Payload brioPollEvent(wire::Reader&) {
    notAvailable(OpId::brioPollEvent);
}

// 58: Unit(Bytes) // PCM16 chunk
Payload brioSendAudioChunk(wire::Reader&) {
    notAvailable(OpId::brioSendAudioChunk);
}

// 59: Unit(Bytes) // packet
Payload brioSendContext(wire::Reader&) {
    notAvailable(OpId::brioSendContext);
}

// 60: Unit(Str) // message
Payload brioSendControl(wire::Reader&) {
    notAvailable(OpId::brioSendControl);
}

// 61: Unit(Str) // text
Payload brioSendText(wire::Reader&) {
    notAvailable(OpId::brioSendText);
}

// 62: Str(U32) // step
Payload brioTakeShaping(wire::Reader&) {
    notAvailable(OpId::brioTakeShaping);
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
