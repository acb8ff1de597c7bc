// Operations of the inkroute module: the text-or-math router (core/src/inkmodels/).
#include "inkmodels/ink_router.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

inkmodels::InkRouter& router() {
    return inkmodels::InkRouter::instance();
}

// 32: List<F32>(List<InkPoint>, List<U32>) // points, point count of each stroke
Payload inkrouteClassify(wire::Reader& in) {
    const std::vector<InkPoint> points = in.read<List<InkPoint>>();
    const std::vector<uint32_t> counts = in.read<List<U32>>();
    try {
        return encode<List<F32>>(router().classify(points, counts));
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
}

// 33: Bool()
Payload inkrouteIsLoaded(wire::Reader&) {
    return encode<Bool>(router().loaded());
}

// 34: Unit(Bytes, U32) // model bytes, class count
Payload inkrouteLoad(wire::Reader& in) {
    const Bytes8 model = in.read<Bytes>();
    const uint32_t classes = in.u32();
    try {
        router().load(model, classes);
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
    return unit();
}

} // namespace

void registerInkrouteOps(OpRegistry& r) {
    r.add(OpId::inkrouteClassify, inkrouteClassify);
    r.add(OpId::inkrouteIsLoaded, inkrouteIsLoaded);
    r.add(OpId::inkrouteLoad, inkrouteLoad);
}

} // namespace quirn::core
