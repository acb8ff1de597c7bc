// Operations of the models module: downloadable model sets.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 77: U64(Str) // version
Payload modelsApproxBytes(wire::Reader&) {
    notAvailable(OpId::modelsApproxBytes);
}

// 78: Str(Str) // version
Payload modelsBaseUrl(wire::Reader&) {
    notAvailable(OpId::modelsBaseUrl);
}

// 79: Unit(Str, Str) // folder, version
Payload modelsClear(wire::Reader&) {
    notAvailable(OpId::modelsClear);
}

// 82: Unit(Str, Str, Str, Str) // folder, file name, version, base URL
Payload modelsFetchFile(wire::Reader&) {
    notAvailable(OpId::modelsFetchFile);
}

// 86: List<Str>(Str, Str) // folder, version
Payload modelsMissing(wire::Reader&) {
    notAvailable(OpId::modelsMissing);
}

} // namespace

void registerModelsOps(OpRegistry& r) {
    r.add(OpId::modelsApproxBytes, modelsApproxBytes);
    r.add(OpId::modelsBaseUrl, modelsBaseUrl);
    r.add(OpId::modelsClear, modelsClear);
    r.add(OpId::modelsFetchFile, modelsFetchFile);
    r.add(OpId::modelsMissing, modelsMissing);
}

} // namespace quirn::core
