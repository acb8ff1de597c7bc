// Operations of the inkscript module: the script classifier (core/src/inkmodels/ink_readers.h).
#include "inkmodels/ink_readers.h"
#include "inkmodels/ink_router.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

// All three operations reach the classifier through here, so classifying uses the model that
// inkscriptLoad put in place.
inkmodels::ScriptClassifier& classifier() {
    return inkmodels::ScriptClassifier::instance();
}

// 35: ScriptGuess(List<InkPoint>, List<U32>) // points, counts
Payload inkscriptClassify(wire::Reader& in) {
    // The strokes arrive as one flat point list plus a length for each: counts of 3 and 2 mean
    // points 0 to 2, then 3 and 4.
    const std::vector<InkPoint> points = in.read<List<InkPoint>>();
    const std::vector<uint32_t> counts = in.read<List<U32>>();
    try {
        return encode<ScriptGuess>(classifier().classify(points, counts));
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
}

// 36: Bool()
Payload inkscriptIsLoaded(wire::Reader&) {
    return encode<Bool>(classifier().loaded());
}

// 37: Unit(Str) // model file
Payload inkscriptLoad(wire::Reader& in) {
    const std::string path = in.str();
    try {
        classifier().load(path);
    } catch (const inkmodels::InkModelError& e) {
        // Only the message is carried over; exceptions of unrelated types pass through unchanged.
        throw OpError(e.what());
    }
    // An empty reply therefore means that load returned without throwing.
    return unit();
}

} // namespace

void registerInkscriptOps(OpRegistry& r) {
    r.add(OpId::inkscriptClassify, inkscriptClassify);
    r.add(OpId::inkscriptIsLoaded, inkscriptIsLoaded);
    r.add(OpId::inkscriptLoad, inkscriptLoad);
}

} // namespace quirn::core
