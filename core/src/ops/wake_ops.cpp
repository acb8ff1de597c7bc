// Operations of the wake module: the wake-word detector.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 133: WakeCounters()
Payload wakeCounters(wire::Reader&) {
    notAvailable(OpId::wakeCounters);
}

// 135: WakeConfig()
Payload wakeDefaultConfig(wire::Reader&) {
    notAvailable(OpId::wakeDefaultConfig);
}

// 137: Unit(Bytes, Bytes, WakeConfig) // stage 1, stage 2, settings
Payload wakeLoad(wire::Reader&) {
    notAvailable(OpId::wakeLoad);
}

// 138: List<WakeTrigger>(List<F32>) // samples
Payload wakePush(wire::Reader&) {
    notAvailable(OpId::wakePush);
}

// 139: Unit()
Payload wakeReset(wire::Reader&) {
    notAvailable(OpId::wakeReset);
}

// 140: Unit(Bool) // on
Payload wakeSetTrace(wire::Reader&) {
    notAvailable(OpId::wakeSetTrace);
}

// 141: List<F32>()
Payload wakeTakeTrace(wire::Reader&) {
    notAvailable(OpId::wakeTakeTrace);
}

// 142: Unit()
Payload wakeUnload(wire::Reader&) {
    notAvailable(OpId::wakeUnload);
}

} // namespace

void registerWakeOps(OpRegistry& r) {
    r.add(OpId::wakeCounters, wakeCounters);
    r.add(OpId::wakeDefaultConfig, wakeDefaultConfig);
    r.add(OpId::wakeLoad, wakeLoad);
    r.add(OpId::wakePush, wakePush);
    r.add(OpId::wakeReset, wakeReset);
    r.add(OpId::wakeSetTrace, wakeSetTrace);
    r.add(OpId::wakeTakeTrace, wakeTakeTrace);
    r.add(OpId::wakeUnload, wakeUnload);
}

} // namespace quirn::core
