#pragma once
// The one way to switch the sync engine on: the product never does, so only the tests compile it.
#include "sync/sync_engine.h"

namespace quirn {

class SyncEngineTestAccess {
public:
    static void enable(SyncEngine& engine) { engine.enabled_ = true; }
    static bool idle(const SyncEngine& engine) { return engine.inFlight_.empty(); }
};

} // namespace quirn
