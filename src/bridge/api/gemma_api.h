#pragma once
// Free wrappers of the on-device language model operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 25, asynchronous. Completes the prompt (the count 8 is added).
QCoro::Task<QString> gemmaComplete(const QString& prompt);

// 26, asynchronous.
QCoro::Task<void> gemmaLoad(const QString& modelFolder);

} // namespace quirn::native
