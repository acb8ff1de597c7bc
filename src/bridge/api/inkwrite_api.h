#pragma once
// Free wrappers of the CTC text reader operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 50, asynchronous.
QCoro::Task<void> inkwriteLoad(const QByteArray& model, const QString& charset, const QString& charLm);

// 51, asynchronous.
QCoro::Task<Recognition> inkwriteRecognize(const QList<InkPoint>& points, const QList<quint32>& counts);

} // namespace quirn::native
