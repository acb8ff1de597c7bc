#pragma once
// A thread of its own that runs tasks one at a time, strictly in the order they were posted.
// The store runs every operation on the open document on one of these.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quirn::core {

class SerialQueue {
public:
    explicit SerialQueue(const char* name);
    ~SerialQueue(); // runs what is queued, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> task);
    // Posts `task` and blocks until it (and everything queued before it) has run. Called from the
    // queue's own thread it runs `task` at once instead of deadlocking.
    void runAndWait(const std::function<void()>& task);

    bool onQueueThread() const { return std::this_thread::get_id() == thread_.get_id(); }
    const char* name() const { return name_; }

private:
    void loop();

    const char* name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

// Runs tasks on a fixed set of worker threads, in no particular order.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace quirn::core
