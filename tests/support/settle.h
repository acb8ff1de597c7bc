#pragma once
// Lets queued events run, and those they queue in turn: for a number of passes of the event loop
// (a view's deferred layout, a coroutine resumed by a finished call, a posted repaint), or until a
// condition holds (a guard of 15 s against a hang, not a timer the test depends on).
#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

namespace quirn::test {

inline void settle(int passes) {
    for (int i = 0; i < passes; ++i) QCoreApplication::processEvents();
}

template <typename Pred> bool settleUntil(Pred done) {
    return QTest::qWaitFor(done, 15000);
}

} // namespace quirn::test
