#pragma once
// Waiting for a Qt Network reply with a stall limit, for the HTTP clients of the learning service
// and the sync service: a transfer that moves no byte either way for the limit is aborted, so a
// dead connection fails instead of waiting for good. The limit runs on Clock (FakeClock in tests).
#include <QtCore/QtGlobal>

#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace quirn {

// Completes once `reply` has finished; true when the stall limit cut it off (a limit of 0 or less
// is none). The reply is handed to deleteLater() before this completes: read it before the event
// loop turns again.
QCoro::Task<bool> finishedWithin(QNetworkReply* reply, qint64 stallMs);

} // namespace quirn
