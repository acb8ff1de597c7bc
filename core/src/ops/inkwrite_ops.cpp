// Operations of the inkwrite module: the CTC handwriting reader.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 50: Unit(Bytes, Str, Str) // model, charset, char LM
Payload inkwriteLoad(wire::Reader&) {
    notAvailable(OpId::inkwriteLoad);
}

// 51: Recognition(List<InkPoint>, List<U32>) // points, counts
Payload inkwriteRecognize(wire::Reader&) {
    notAvailable(OpId::inkwriteRecognize);
}

} // namespace

void registerInkwriteOps(OpRegistry& r) {
    r.add(OpId::inkwriteLoad, inkwriteLoad);
    r.add(OpId::inkwriteRecognize, inkwriteRecognize);
}

} // namespace quirn::core
