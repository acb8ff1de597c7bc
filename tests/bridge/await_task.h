#pragma once
// The bridge tests' name for the shared helper that runs a task to its end (support/wait_task.h).
#include "support/wait_task.h"

namespace quirn::test {

template <class T> T awaitTask(QCoro::Task<T>&& task) { return waitTask(std::move(task)); }

} // namespace quirn::test
