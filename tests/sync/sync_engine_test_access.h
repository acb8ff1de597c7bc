#pragma once
// The one way to switch the sync engine on: the product never does, so only the tests compile it.
#include "sync/sync_engine.h"

namespace quirn {

class SyncEngineTestAccess {
public:
    static void enable(SyncEngine& engine) { engine.enabled_ = true; }
    static bool idle(const SyncEngine& engine) { return engine.inFlight_.empty(); }
    // For the windows' tests: a state as the engine would have reached it.
    static void setStatus(SyncEngine& engine, const QString& id, SyncStatus status) { engine.setStatus(id, status); }
    static void setCounts(SyncEngine& engine, int wrongKey, int importFailures) {
        engine.wrongKeyCount_ = wrongKey;
        engine.importFailures_ = importFailures;
    }
};

} // namespace quirn
