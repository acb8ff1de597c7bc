#pragma once
// Free wrappers of the handwriting generator operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 27, asynchronous.
QCoro::Task<void> geninkLoad(const QString& modelFolder);

// 28, asynchronous. Writes a word as strokes (language "en" and 0.6 are added).
QCoro::Task<QList<GhostStroke>> geninkStrokes(const QString& word);

} // namespace quirn::native
