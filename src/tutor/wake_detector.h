#pragma once
// The wake-word detector as the listener sees it: the native core's two-stage detector, one per
// process, reached through the bridge. An interface so that the listener's ordering, dropping and
// reporting can be checked against a detector that answers when a test says so.
#include "bridge/records.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace quirn {

class WakeDetector {
public:
    virtual ~WakeDetector() = default;
    virtual QCoro::Task<native::WakeConfig> defaultConfig() = 0;
    virtual QCoro::Task<void> load(QByteArray stage1, QByteArray stage2, native::WakeConfig config) = 0;
    virtual QCoro::Task<void> reset() = 0;
    // The triggers decided within these samples (mono, 16 kHz, -1..1).
    virtual QCoro::Task<QList<native::WakeTrigger>> push(QList<double> samples) = 0;
    virtual QCoro::Task<native::WakeCounters> counters() = 0;
    virtual QCoro::Task<void> setTrace(bool on) = 0;
    // The windowed posteriors recorded since the last take.
    virtual QCoro::Task<QList<double>> takeTrace() = 0;
    virtual QCoro::Task<void> unload() = 0;
};

// The native core's detector.
std::unique_ptr<WakeDetector> makeNativeWakeDetector();

} // namespace quirn
