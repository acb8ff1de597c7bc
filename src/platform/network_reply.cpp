/*
 * Waits for a network reply while a timer, replaced at each progress signal, watches for silence.
 * When it fires it queues an abort, and the finished signal that follows ends the wait.
 */
#include "platform/network_reply.h"

#include "platform/clock.h"

#include <QtNetwork/QNetworkReply>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace quirn {

QCoro::Task<bool> finishedWithin(QNetworkReply* reply, qint64 stallMs) {
    // Restarted by every byte that moves either way.
    struct Watch {
        std::unique_ptr<TimerHandle> timer;
        bool timedOut = false;
    };
    // The timer's callback holds watch and watch holds the timer; the reset after the wait breaks
    // that cycle.
    auto watch = std::make_shared<Watch>();
    auto arm = [watch, reply, stallMs] {
        if (stallMs <= 0) return;
        watch->timer = Clock::instance().after(stallMs, [watch, reply] {
            watch->timedOut = true;
            // Queued: aborting finishes the reply, which must not happen inside this callback.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
    };
    arm();
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [arm](qint64, qint64) { arm(); });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [arm](qint64, qint64) { arm(); });
    // A reply that has already finished does not emit the signal again, so awaiting it would never
    // resume.
    if (!reply->isFinished()) {
        auto finishing = qCoro(reply, &QNetworkReply::finished);
        co_await finishing;
    }
    watch->timer.reset();
    reply->deleteLater();
    const bool timedOut = watch->timedOut;
    co_return timedOut;
}

} // namespace quirn
