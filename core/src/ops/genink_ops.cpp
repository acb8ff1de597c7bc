// Operations of the genink module: the on-device handwriting generator.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 27: Unit(Str) // model folder
Payload geninkLoad(wire::Reader&) {
    notAvailable(OpId::geninkLoad);
}

// 28: List<GhostStroke>(Str, Str, F32) // word, "en", 0.6
Payload geninkStrokes(wire::Reader&) {
    notAvailable(OpId::geninkStrokes);
}

} // namespace

void registerGeninkOps(OpRegistry& r) {
    r.add(OpId::geninkLoad, geninkLoad);
    r.add(OpId::geninkStrokes, geninkStrokes);
}

} // namespace quirn::core
