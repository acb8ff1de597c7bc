// Operations of the inkvision module: the per-script vision reader.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 42: Unit(Str, InkScript) // model folder, script
Payload inkvisionLoad(wire::Reader&) {
    notAvailable(OpId::inkvisionLoad);
}

// 45: Opt<Str>()
Payload inkvisionLoadedScript(wire::Reader&) {
    notAvailable(OpId::inkvisionLoadedScript);
}

// 47: InkVisionReading(List<InkPoint>, List<U32>) // points, counts
Payload inkvisionRead(wire::Reader&) {
    notAvailable(OpId::inkvisionRead);
}

} // namespace

void registerInkvisionOps(OpRegistry& r) {
    r.add(OpId::inkvisionLoad, inkvisionLoad);
    r.add(OpId::inkvisionLoadedScript, inkvisionLoadedScript);
    r.add(OpId::inkvisionRead, inkvisionRead);
}

} // namespace quirn::core
