/*
 * Fills the given registry by passing it to each module's register function in turn; a module left
 * out of this list would add none of its operations here.
 */
#include "ops/ops.h"

namespace quirn::core {

void registerAllOps(OpRegistry& r) {
    registerAuthOps(r);
    registerCryptoOps(r);
    registerCurriculumOps(r);
    registerDeviceOps(r);
    registerGemmaOps(r);
    registerGeninkOps(r);
    registerInkrouteOps(r);
    registerInkscriptOps(r);
    registerInkvisionOps(r);
    registerInkwriteOps(r);
    registerBrioOps(r);
    registerLibraryOps(r);
    registerModelsOps(r);
    registerPhotoVectorOps(r);
    registerStorageOps(r);
    registerStrokeOps(r);
    registerWakeOps(r);
}

} // namespace quirn::core
