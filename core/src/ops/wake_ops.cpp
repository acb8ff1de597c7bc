// Operations of the wake module: the wake-word detector (core/src/wake/).
#include "ops/ops.h"
#include "wake/wake_detector.h"

namespace quirn::core {

namespace {

// Exposes one shared wake detector to callers over the wire. Loading hands it two stages and a
// config, pushing feeds it samples and returns the triggers found, and the remaining handlers
// reset, trace, count or unload. Because every handler that needs a detector goes through this
// accessor, what one call changes is what the next one meets.
wake::Detector& detector() {
    return wake::Detector::instance();
}

// Turns a WakeError into the operation's error text. Only load, push and reset run through it; a
// WakeError from another handler would leave untranslated.
template <class F> auto wakeStep(F&& step) {
    try {
        return step();
    } catch (const wake::WakeError& e) {
        throw OpError(e.what());
    }
}

// 133: WakeCounters()
Payload wakeCounters(wire::Reader&) {
    return encode<WakeCounters>(detector().counters());
}

// 135: WakeConfig()
Payload wakeDefaultConfig(wire::Reader&) {
    return encode<WakeConfig>(wake::defaultConfig());
}

// 137: Unit(Bytes, Bytes, WakeConfig) // stage 1, stage 2, settings
Payload wakeLoad(wire::Reader& in) {
    // All three values are decoded before the detector is touched, so a failed read leaves it as
    // it was. Both stages have the same type, so the compiler would not notice a swap.
    const Bytes8 stage1 = in.read<Bytes>();
    const Bytes8 stage2 = in.read<Bytes>();
    const WakeConfig config = in.read<WakeConfig>();
    wakeStep([&] {
        detector().load(stage1, stage2, config);
        return 0;
    });
    return unit();
}

// 138: List<WakeTrigger>(List<F32>) // samples
Payload wakePush(wire::Reader& in) {
    const std::vector<float> samples = in.read<List<F32>>();
    return encode<List<WakeTrigger>>(wakeStep([&] { return detector().push(samples); }));
}

// 139: Unit()
Payload wakeReset(wire::Reader&) {
    wakeStep([&] {
        detector().reset();
        return 0;
    });
    return unit();
}

// 140: Unit(Bool) // on
Payload wakeSetTrace(wire::Reader& in) {
    detector().setTrace(in.boolean());
    return unit();
}

// 141: List<F32>()
Payload wakeTakeTrace(wire::Reader&) {
    return encode<List<F32>>(detector().takeTrace());
}

// 142: Unit()
Payload wakeUnload(wire::Reader&) {
    detector().unload();
    return unit();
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
