// Operations of the curriculum module: courses built and refined by the web API's course builder
// (core/src/curriculum/).
#include "curriculum/curriculum.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

template <class F> CurriculumResultDto courseStep(F&& step) {
    try {
        return step();
    } catch (const curriculum::CurriculumError& e) {
        throw OpError(e.what());
    }
}

// 22: CurriculumResultDto(Str, Str, Str, Opt<Str>, Opt<Bytes>) // endpoint, goal name, source text, MIME type, file
// bytes
Payload brioBuildCurriculum(wire::Reader& in) {
    const std::string endpoint = in.str();
    const std::string goal = in.str();
    const std::string text = in.str();
    const std::optional<std::string> mime = in.read<Opt<Str>>();
    const std::optional<Bytes8> file = in.read<Opt<Bytes>>();
    return encode<CurriculumResultDto>(courseStep([&] { return curriculum::build(endpoint, goal, text, mime, file); }));
}

// 23: CurriculumResultDto(Str, U64, Str) // endpoint, course id, instruction
Payload brioRefineCurriculum(wire::Reader& in) {
    const std::string endpoint = in.str();
    const uint64_t courseId = in.u64();
    const std::string instruction = in.str();
    return encode<CurriculumResultDto>(courseStep([&] { return curriculum::refine(endpoint, courseId, instruction); }));
}

} // namespace

void registerCurriculumOps(OpRegistry& r) {
    r.add(OpId::brioBuildCurriculum, brioBuildCurriculum);
    r.add(OpId::brioRefineCurriculum, brioRefineCurriculum);
}

} // namespace quirn::core
