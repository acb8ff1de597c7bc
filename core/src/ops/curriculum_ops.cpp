// Operations of the curriculum module: course building through the web API.
//
// Every handler still answers "not available yet" (an error text where the operation declares one,
// else a panic). Replace a stub by decoding the arguments from `in` in wire order and returning the
// encoded result; see core/README.md.
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 22: CurriculumResultDto(Str, Str, Str, Opt<Str>, Opt<Bytes>) // endpoint, goal name, source text, MIME type, file
// bytes
Payload brioBuildCurriculum(wire::Reader&) {
    notAvailable(OpId::brioBuildCurriculum);
}

// 23: CurriculumResultDto(Str, U64, Str) // endpoint, course id, instruction
Payload brioRefineCurriculum(wire::Reader&) {
    notAvailable(OpId::brioRefineCurriculum);
}

} // namespace

void registerCurriculumOps(OpRegistry& r) {
    r.add(OpId::brioBuildCurriculum, brioBuildCurriculum);
    r.add(OpId::brioRefineCurriculum, brioRefineCurriculum);
}

} // namespace quirn::core
