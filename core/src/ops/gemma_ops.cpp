// Operations of the gemma module: the on-device language model.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 25: Str(Str, U32) // prompt, 8
Payload gemmaComplete(wire::Reader&) {
    notAvailable(OpId::gemmaComplete);
}

// 26: Unit(Str) // model folder
Payload gemmaLoad(wire::Reader&) {
    notAvailable(OpId::gemmaLoad);
}

} // namespace

void registerGemmaOps(OpRegistry& r) {
    r.add(OpId::gemmaComplete, gemmaComplete);
    r.add(OpId::gemmaLoad, gemmaLoad);
}

} // namespace quirn::core
