// Awaiting pool work: the coroutine gets the job's value (or what it threw) and resumes once, on
// the UI thread, whether the job ended before the co_await or while the coroutine waited.
#include "platform/on_pool.h"

#include "support/wait_task.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace quirn;
using quirn::test::waitTask;

namespace {

TEST(OnPool, ResumesOnceOnTheUiThreadWithTheJobsValue) {
    enum class Ends { beforeTheAwait, whileTheCoroutineWaits };
    for (Ends ends : {Ends::beforeTheAwait, Ends::whileTheCoroutineWaits}) {
        SCOPED_TRACE(int(ends));
        std::latch release(1);
        auto work = onPool([&release] {
            release.wait();
            return std::string("read");
        });
        if (ends == Ends::beforeTheAwait) {
            release.count_down();
            while (!work.await_ready()) std::this_thread::yield();
        }
        int resumed = 0;
        QThread* resumedOn = nullptr;
        auto awaiting = [&]() -> QCoro::Task<std::string> {
            std::string value = co_await work;
            ++resumed;
            resumedOn = QThread::currentThread();
            co_return value;
        };
        auto task = awaiting();
        // A job already done is taken without a trip through the event loop.
        EXPECT_EQ(task.isReady(), ends == Ends::beforeTheAwait);
        if (ends == Ends::whileTheCoroutineWaits) release.count_down();
        EXPECT_EQ(waitTask(std::move(task)), "read");
        QCoreApplication::processEvents(); // a second resume would be queued by now
        EXPECT_EQ(resumed, 1);
        EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
    }
}

TEST(OnPool, WhatTheJobThrowsReachesTheAwaitingCoroutine) {
    auto failing = []() -> QCoro::Task<int> {
        auto work = onPool([]() -> int { throw std::runtime_error("disk gone"); });
        co_return co_await work;
    };
    EXPECT_THROW(
        {
            try {
                waitTask(failing());
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "disk gone");
                throw;
            }
        },
        std::runtime_error);

    bool ran = false;
    auto voidJob = [&]() -> QCoro::Task<> {
        auto work = onPool([&ran] { ran = true; });
        co_await work;
    };
    waitTask(voidJob());
    EXPECT_TRUE(ran);
}

// Jobs ending at every moment around the co_await, two in a row per coroutine as the whiteboard's
// runtime load does: each coroutine must get both values and finish exactly once.
TEST(OnPool, ManyAwaitsInARowEachResumeOnce) {
    constexpr int kCoroutines = 64, kRounds = 60;
    std::vector<int> finished(kCoroutines, 0);
    std::atomic<int> jobs{0};
    int pending = kCoroutines;
    auto reads = [&](int id) -> QCoro::Task<> {
        for (int round = 0; round < kRounds; ++round) {
            auto first = onPool([&jobs, round] {
                if (++jobs % 3 == 0) std::this_thread::yield();
                return round;
            });
            const int a = co_await first;
            auto second = onPool([&jobs, round] {
                ++jobs;
                return round + 1;
            });
            const int b = co_await second;
            EXPECT_EQ(a + 1, b);
        }
        ++finished[id];
        --pending;
    };
    std::vector<QCoro::Task<>> tasks;
    for (int id = 0; id < kCoroutines; ++id) tasks.push_back(reads(id));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pending > 0 && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(pending, 0);
    for (int id = 0; id < kCoroutines; ++id) EXPECT_EQ(finished[id], 1) << id;
    EXPECT_EQ(jobs.load(), 2 * kCoroutines * kRounds);
}

} // namespace
