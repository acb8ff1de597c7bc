// Operations of the gemma module: the on-device language model for ghost text, here our own
// next-word model (core/src/inkmodels/).
#include "inkmodels/ink_router.h"
#include "inkmodels/next_word.h"
#include "ops/ops.h"

namespace quirn::core {

namespace {

// 25: Str(Str, U32) // prompt, word count
Payload gemmaComplete(wire::Reader& in) {
    const std::string prompt = in.str();
    const uint32_t words = in.u32();
    try {
        return encode<Str>(inkmodels::NextWordModel::instance().complete(prompt, words));
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
}

// 26: Unit(Str) // model folder
Payload gemmaLoad(wire::Reader& in) {
    const std::string folder = in.str();
    try {
        inkmodels::NextWordModel::instance().load(folder);
    } catch (const inkmodels::InkModelError& e) {
        throw OpError(e.what());
    }
    return unit();
}

} // namespace

void registerGemmaOps(OpRegistry& r) {
    r.add(OpId::gemmaComplete, gemmaComplete);
    r.add(OpId::gemmaLoad, gemmaLoad);
}

} // namespace quirn::core
