#pragma once
// Free wrappers of the core initialiser operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 92, asynchronous. Declares no error text.
QCoro::Task<void> coreInit();

} // namespace quirn::native
