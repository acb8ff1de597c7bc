#pragma once
// Waits in real time, running the event loop, until `done` holds or `limitMs` has passed: for what
// the labs wait on outside the fake clock (reads off the UI thread, the native core, loopback
// services). Answers whether `done` came to hold.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

namespace quirn::lab {

template <class F> bool untilRealTime(F done, int limitMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace quirn::lab
