#pragma once
// Free wrappers of the script classifier operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 35, asynchronous.
QCoro::Task<ScriptGuess> inkscriptClassify(const QList<InkPoint>& points, const QList<quint32>& counts);

// 36, asynchronous. Declares no error text.
QCoro::Task<bool> inkscriptIsLoaded();

// 37, asynchronous.
QCoro::Task<void> inkscriptLoad(const QString& modelFile);

} // namespace quirn::native
