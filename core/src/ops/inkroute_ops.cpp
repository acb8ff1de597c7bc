// Operations of the inkroute module: the text-or-math router model.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 32: List<F32>(List<InkPoint>, List<U32>) // points, counts
Payload inkrouteClassify(wire::Reader&) {
    notAvailable(OpId::inkrouteClassify);
}

// 33: Bool()
Payload inkrouteIsLoaded(wire::Reader&) {
    notAvailable(OpId::inkrouteIsLoaded);
}

// 34: Unit(Bytes, U32) // model bytes, 2
Payload inkrouteLoad(wire::Reader&) {
    notAvailable(OpId::inkrouteLoad);
}

} // namespace

void registerInkrouteOps(OpRegistry& r) {
    r.add(OpId::inkrouteClassify, inkrouteClassify);
    r.add(OpId::inkrouteIsLoaded, inkrouteIsLoaded);
    r.add(OpId::inkrouteLoad, inkrouteLoad);
}

} // namespace quirn::core
