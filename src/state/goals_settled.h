#pragma once
// Waiting for the learner's goals before anything that needs the primary goal's course (a lesson,
// the syllabus, the placement check) is asked for.
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

namespace quirn {

class AppState;

// Completes once the goals are in or have failed: it loads them when nothing has yet, and waits
// for a load already running (the desk's, opened first at start). False when the state went
// meanwhile.
QCoro::Task<bool> goalsSettled(QPointer<AppState> state);

} // namespace quirn
