// Work shared between a caller and the helper threads: every share runs
// once, the caller goes on only once all have ended, and helpers that are
// busy elsewhere leave the caller to do it all.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "voc2tzx/pipeline/HelperThreads.h"

namespace {

TEST(ShareOutTest, EveryShareRunsOnceBeforeTheCallerGoesOn) {
    for (const int threads : {-1, 0, 1, 3}) {
        std::unique_ptr<voc2tzx::HelperThreads> helpers;
        if (threads >= 0) {
            helpers = std::make_unique<voc2tzx::HelperThreads>(static_cast<unsigned>(threads));
            helpers->Start();
        }
        for (const std::size_t count : {0u, 1u, 7u, 1000u}) {
            SCOPED_TRACE(std::to_string(threads) + " helpers, " + std::to_string(count) + " shares");
            std::vector<std::atomic<int>> runs(count);
            // A few slow shares, so that some are still running on the
            // helpers when the caller has run out of its own.
            voc2tzx::ShareAmong(helpers.get(), count, [&](std::size_t k) {
                if (count < 10 && k % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                runs[k].fetch_add(1);
            });
            for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(runs[k].load(), 1) << "share " << k;
        }
    }
}

TEST(ShareOutTest, WhatAShareThrowsIsThrownOnceAllHaveEnded) {
    voc2tzx::HelperThreads helpers(2);
    helpers.Start();
    constexpr std::size_t kCount = 200;
    std::vector<std::atomic<int>> runs(kCount);
    try {
        helpers.Share(kCount, [&](std::size_t k) {
            runs[k].fetch_add(1);
            if (k == 17) throw std::runtime_error("share 17");
        });
        FAIL() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "share 17");
    }
    for (std::size_t k = 0; k < kCount; ++k) EXPECT_EQ(runs[k].load(), 1) << "share " << k;
}

TEST(ShareOutTest, HelpersBusyElsewhereLeaveTheCallerToDoItAll) {
    voc2tzx::HelperThreads helpers(1);
    helpers.Start();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    helpers.Run([&started, released] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    std::atomic<int> runs{0};
    helpers.Share(50, [&](std::size_t) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 50);
    release.set_value();
}

}  // namespace

namespace {

// The pool's rules for what a free thread takes: work beside the decoding
// on at most its share of the threads, short work its caller waits for
// before it and beside it, on the threads the other work leaves free.
TEST(HelperThreadsTest, WorkBesideTakesAtMostItsShareAndShortWorkGoesFirst) {
    voc2tzx::HelperThreads pool(3, 1);
    pool.Start();
    ASSERT_EQ(pool.size(), 3u);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> beside_running{0}, most_beside{0}, beside_done{0};
    for (int k = 0; k < 3; ++k) {
        pool.Run([&, released] {
            const int now = beside_running.fetch_add(1) + 1;
            int most = most_beside.load();
            while (now > most && !most_beside.compare_exchange_weak(most, now)) {
            }
            released.wait();
            beside_running.fetch_sub(1);
            beside_done.fetch_add(1);
        });
    }
    // One thread is held by the first; the others still take short work.
    std::atomic<int> short_runs{0};
    std::promise<void> two_short;
    std::atomic<int> started{0};
    for (int k = 0; k < 2; ++k) {
        pool.RunFirst([&] {
            short_runs.fetch_add(1);
            if (started.fetch_add(1) == 1) two_short.set_value();
        });
    }
    ASSERT_EQ(two_short.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(short_runs.load(), 2);
    EXPECT_LE(beside_running.load(), 1);
    release.set_value();
    for (int wait = 0; wait < 20000 && beside_done.load() < 3; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(beside_done.load(), 3);
    EXPECT_EQ(most_beside.load(), 1);
}

}  // namespace
