#pragma once
// Free wrappers of the model-set operations: each gets the call surface of the one NativeCore
// (failing with the not-initialised state error before init) and calls its method, adding the
// fixed arguments and putting the arguments in wire order.
#include "bridge/records.h"

#include <qcoro/qcorotask.h>

namespace quirn::native {

// 77, asynchronous.
QCoro::Task<quint64> modelsApproxBytes(const QString& version);

// 78, asynchronous.
QCoro::Task<QString> modelsBaseUrl(const QString& version);

// 79, asynchronous.
QCoro::Task<void> modelsClear(const QString& folder, const QString& version);

// 82, asynchronous. Downloads one file of a model set; the caller holds the base URL first.
QCoro::Task<void> modelsFetchFile(const QString& baseUrl, const QString& folder, const QString& fileName,
                                  const QString& version);

// 86, asynchronous.
QCoro::Task<QList<QString>> modelsMissing(const QString& folder, const QString& version);

} // namespace quirn::native
