#pragma once
// Free wrappers of the vision reader operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 42, asynchronous.
QCoro::Task<void> inkvisionLoad(const QString& modelFolder, const InkScript& script);

// 45, asynchronous. Declares no error text.
QCoro::Task<std::optional<QString>> inkvisionLoadedScript();

// 47, asynchronous.
QCoro::Task<InkVisionReading> inkvisionRead(const QList<InkPoint>& points, const QList<quint32>& counts);

// The script of a vision model by name: "tamil" and "devanagari" name theirs, every other name latin.
inline InkScript inkScriptFromName(const QString& name) {
    if (name == QLatin1String("tamil")) return InkScript::tamil;
    if (name == QLatin1String("devanagari")) return InkScript::devanagari;
    return InkScript::latin;
}

} // namespace quirn::native
