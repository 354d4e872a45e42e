// The worker runs its tasks in order, on its own thread (watching for the
// next before it sleeps, or not) or on the caller's;
// what a task throws reaches the caller and ends the tasks after it; a
// worker ends only once its running task has.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "voc2tzx/pipeline/Worker.h"

namespace {

using voc2tzx::Worker;

// Its own thread or the caller's, and whether it watches.
class WorkerTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {
protected:
    static bool OwnThread() { return std::get<0>(GetParam()); }
    static bool Watching() { return std::get<1>(GetParam()); }
};

TEST_P(WorkerTest, RunsTasksInOrderAndWaitLeavesTheLastOnesToRun) {
    std::vector<int> order;
    Worker worker(OwnThread(), Watching());
    for (int i = 0; i < 100; ++i) worker.Post([&order, i] { order.push_back(i); });
    worker.Wait();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);

    // Wait(1) returns once the first has run, whatever the second is doing
    // (on the caller's thread each has run once posted).
    std::atomic<bool> release{!OwnThread()};
    std::atomic<int> first{0};
    worker.Post([&] { first = 1; });
    worker.Post([&] {
        while (!release) std::this_thread::yield();
    });
    if (OwnThread()) {
        worker.Wait(1);
        EXPECT_EQ(first, 1);
        release = true;
    }
    worker.Wait();
}

TEST_P(WorkerTest, WhatATaskThrowsIsThrownByWaitAndEndsTheTasksAfterIt) {
    std::vector<int> ran;
    Worker worker(OwnThread(), Watching());
    worker.Post([&] { ran.push_back(1); });
    worker.Post([] { throw std::runtime_error("cannot write"); });
    worker.Post([&] { ran.push_back(3); });
    try {
        worker.Wait();
        ADD_FAILURE() << "Wait returned";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cannot write");
    }
    EXPECT_EQ(ran, std::vector<int>{1});
    worker.Post([&] { ran.push_back(4); });
    EXPECT_THROW(worker.Wait(), std::runtime_error);
    EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(WorkerThreadTest, EndingWaitsForTheRunningTask) {
    std::atomic<bool> started{false}, finished{false};
    {
        Worker worker(true);
        worker.Post([&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
        while (!started) std::this_thread::yield();
    }
    EXPECT_TRUE(finished);
}

INSTANTIATE_TEST_SUITE_P(OwnThreadOrCallers, WorkerTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "OwnThread" : "CallersThread") +
                                    (std::get<1>(info.param) ? "Watching" : "");
                         });

}  // namespace
