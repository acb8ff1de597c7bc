// Operations of the inkwrite module: the Latin text reader (core/src/inkmodels/ink_readers.h).
#include "inkmodels/ink_readers.h"
#include "inkmodels/ink_router.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 50: Unit(Bytes, Str, Str) // model, character set, character model
Payload inkwriteLoad(wire::Reader& in) {
    const Bytes8 model = in.read<Bytes>();
    const std::string charset = in.str();
    const std::string charModel = in.str();
    try {
        inkmodels::TextReader::instance().load(model, charset, charModel);
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
    return unit();
}

// 51: Recognition(List<InkPoint>, List<U32>) // points, counts
Payload inkwriteRecognize(wire::Reader& in) {
    const std::vector<InkPoint> points = in.read<List<InkPoint>>();
    const std::vector<uint32_t> counts = in.read<List<U32>>();
    try {
        return encode<Recognition>(inkmodels::TextReader::instance().recognize(points, counts));
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
}

} // namespace

void registerInkwriteOps(OpRegistry& r) {
    r.add(OpId::inkwriteLoad, inkwriteLoad);
    r.add(OpId::inkwriteRecognize, inkwriteRecognize);
}

} // namespace quirn::core
