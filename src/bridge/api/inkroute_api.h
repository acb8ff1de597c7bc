#pragma once
// Free wrappers of the ink router operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 32, asynchronous.
QCoro::Task<QList<double>> inkrouteClassify(const QList<InkPoint>& points, const QList<quint32>& counts);

// 33, asynchronous. Declares no error text.
QCoro::Task<bool> inkrouteIsLoaded();

// 34, asynchronous.
QCoro::Task<void> inkrouteLoad(const QByteArray& modelBytes, quint32 value2);

} // namespace quirn::native
