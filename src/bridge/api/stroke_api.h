#pragma once
// Free wrappers of the stroke smoothing operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 132, synchronous. Declares no error text. Smooths a whole stroke. Takes the brush's maximum radius, then its minimum;
// the wire carries the minimum first.
QList<StrokePoint> processStroke(const QList<RawPoint>& points, double maxRadius, double minRadius);

// 134, synchronous. Declares no error text. Smooths the stroke being drawn further: `stroke` is the
// number the last call gave (0 for a new stroke), `sent` how many samples were sent before and
// `more` the samples after them. Takes the brush's maximum radius, then its minimum.
StrokeTail processStrokeMore(quint64 stroke, quint32 sent, const QList<RawPoint>& more, double maxRadius,
                             double minRadius);

} // namespace quirn::native
