#pragma once
// Free wrappers of the photo vector operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 87, asynchronous.
QCoro::Task<PvCaptureDto> pvCapture(const QByteArray& jpeg);

// 88, asynchronous. Prepares the vectoriser; the page size 768 x 1024 is added.
QCoro::Task<void> pvInit(const QString& modelPath);

// 89, asynchronous.
QCoro::Task<void> pvReset();

// 90, asynchronous.
QCoro::Task<QByteArray> pvWarpJpeg(const QByteArray& jpeg, const QList<double>& corners, quint32 width, quint32 height,
                                   quint32 quarterTurns);

} // namespace quirn::native
