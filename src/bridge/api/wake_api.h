#pragma once
// Free wrappers of the wake-word operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 133, asynchronous. Declares no error text.
QCoro::Task<WakeCounters> wakeCounters();

// 135, asynchronous. Declares no error text.
QCoro::Task<WakeConfig> wakeDefaultConfig();

// 137, asynchronous.
QCoro::Task<void> wakeLoad(const QByteArray& stage1, const QByteArray& stage2, const WakeConfig& settings);

// 138, asynchronous.
QCoro::Task<QList<WakeTrigger>> wakePush(const QList<double>& samples);

// 139, asynchronous.
QCoro::Task<void> wakeReset();

// 140, asynchronous. Declares no error text.
QCoro::Task<void> wakeSetTrace(bool on);

// 141, asynchronous. Declares no error text.
QCoro::Task<QList<double>> wakeTakeTrace();

// 142, asynchronous. Declares no error text.
QCoro::Task<void> wakeUnload();

} // namespace quirn::native
