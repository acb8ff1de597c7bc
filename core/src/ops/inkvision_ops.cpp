// Operations of the inkvision module: the per-script vision reader, one model at a time
// (core/src/inkmodels/ink_readers.h).
#include "inkmodels/ink_readers.h"
#include "inkmodels/ink_router.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

inkmodels::VisionReader& vision() {
    return inkmodels::VisionReader::instance();
}

// 42: Unit(Str, InkScript) // model folder, script
Payload inkvisionLoad(wire::Reader& in) {
    const std::string folder = in.str();
    const InkScript script = in.read<InkScript>();
    try {
        vision().load(folder, script);
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
    return unit();
}

// 45: Opt<Str>()
Payload inkvisionLoadedScript(wire::Reader&) {
    return encode<Opt<Str>>(vision().loadedScript());
}

// 47: InkVisionReading(List<InkPoint>, List<U32>) // points, counts
Payload inkvisionRead(wire::Reader& in) {
    const std::vector<InkPoint> points = in.read<List<InkPoint>>();
    const std::vector<uint32_t> counts = in.read<List<U32>>();
    try {
        return encode<InkVisionReading>(vision().read(points, counts));
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
}

} // namespace

void registerInkvisionOps(OpRegistry& r) {
    r.add(OpId::inkvisionLoad, inkvisionLoad);
    r.add(OpId::inkvisionLoadedScript, inkvisionLoadedScript);
    r.add(OpId::inkvisionRead, inkvisionRead);
}

} // namespace quirn::core
