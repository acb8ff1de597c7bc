// Operations of the inkscript module: the script classifier.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 35: ScriptGuess(List<InkPoint>, List<U32>) // points, counts
Payload inkscriptClassify(wire::Reader&) {
    notAvailable(OpId::inkscriptClassify);
}

// 36: Bool()
Payload inkscriptIsLoaded(wire::Reader&) {
    notAvailable(OpId::inkscriptIsLoaded);
}

// 37: Unit(Str) // model file
Payload inkscriptLoad(wire::Reader&) {
    notAvailable(OpId::inkscriptLoad);
}

} // namespace

void registerInkscriptOps(OpRegistry& r) {
    r.add(OpId::inkscriptClassify, inkscriptClassify);
    r.add(OpId::inkscriptIsLoaded, inkscriptIsLoaded);
    r.add(OpId::inkscriptLoad, inkscriptLoad);
}

} // namespace quirn::core
