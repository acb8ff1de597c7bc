/*
 * Runs posted closures on background threads, a single one for SerialQueue and one or more for
 * WorkerPool. Posting appends to a deque under the mutex and wakes a sleeper; the loop takes the
 * front task under the lock but runs it after letting go, so a task can post further tasks.
 * Destruction sets the stop flag and joins, and a loop leaves only once the deque is empty.
 */
#include "frame/serial_queue.h"

#include <future>

namespace quirn::core {

// thread_ is declared last, so the mutex, condition and deque exist before loop() first touches
// them.
SerialQueue::SerialQueue(const char* name) : name_(name), thread_([this] { loop(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::runAndWait(const std::function<void()>& task) {
    if (onQueueThread()) {
        task();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // The closure can borrow task and done by reference because get() below holds this frame until
    // one outcome is set. That get() also rethrows the task's exception to the caller.
    post([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void SerialQueue::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return; // stopping and drained
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // An exception leaving a task here would end the process, so posted tasks must catch their
        // own.
        task();
    }
}

WorkerPool::WorkerPool(unsigned threads) {
    // With no threads, posted tasks would never run.
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void WorkerPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::loop() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace quirn::core
