#pragma once
// Registration of every module's operations: one register<Module>Ops per file <module>_ops.cpp.
// Registration runs while the library's Frame is being built: do not call Frame::instance() from
// it (handlers may, when they run).
#include "frame/op_registry.h"

namespace quirn::core {

void registerAuthOps(OpRegistry& r);
void registerCryptoOps(OpRegistry& r);
void registerCurriculumOps(OpRegistry& r);
void registerDeviceOps(OpRegistry& r);
void registerGemmaOps(OpRegistry& r);
void registerGeninkOps(OpRegistry& r);
void registerInkrouteOps(OpRegistry& r);
void registerInkscriptOps(OpRegistry& r);
void registerInkvisionOps(OpRegistry& r);
void registerInkwriteOps(OpRegistry& r);
void registerBrioOps(OpRegistry& r);
void registerLibraryOps(OpRegistry& r);
void registerModelsOps(OpRegistry& r);
void registerPhotoVectorOps(OpRegistry& r);
void registerStorageOps(OpRegistry& r);
void registerStrokeOps(OpRegistry& r);
void registerWakeOps(OpRegistry& r);

// All of the above.
void registerAllOps(OpRegistry& r);

} // namespace quirn::core
