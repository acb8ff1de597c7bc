// Operations of the genink module: the handwriting generator behind ghost ink
// (core/src/inkmodels/ink_writer.h).
#include "inkmodels/ink_router.h"
#include "inkmodels/ink_writer.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 27: Unit(Str) // model folder
Payload geninkLoad(wire::Reader& in) {
    const std::string folder = in.str();
    try {
        inkmodels::InkWriter::instance().load(folder);
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
    return unit();
}

// 28: List<GhostStroke>(Str, Str, F32) // word, language, neatness
Payload geninkStrokes(wire::Reader& in) {
    // Each read moves the reader on, so these three must stay in wire order: word, language,
    // neatness.
    const std::string word = in.str();
    const std::string language = in.str();
    const float neatness = in.read<F32>();
    std::vector<GhostStroke> out;
    try {
        for (const inkmodels::Polyline& s : inkmodels::InkWriter::instance().write(word, language, neatness)) {
            // One stroke per polyline, in the writer's order: polylines of 5 and 3 points become
            // two strokes of 5 and 3 points.
            GhostStroke stroke;
            for (const inkmodels::Pt& p : s) stroke.points.push_back(GhostPoint{float(p.x), float(p.y)});
            out.push_back(std::move(stroke));
        }
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
    // Reached only once the whole word is converted; an InkModelError leaves through the catch, so
    // the caller gets all the strokes or an error.
    return encode<List<GhostStroke>>(out);
}

} // namespace

// Neither call names a lane, so both take the default of add.
void registerGeninkOps(OpRegistry& r) {
    r.add(OpId::geninkLoad, geninkLoad);
    r.add(OpId::geninkStrokes, geninkStrokes);
}

} // namespace quirn::core
