/*
 * Runs posted tasks one at a time and in order, on a single thread or inside Post when there is
 * none. Post counts a task as posted, Run counts it as done, and Wait compares the two counts. The
 * queue and the failure are guarded by the mutex; the counts and the stop flag are atomic so that
 * SpinUntil can poll them without it.
 */
#include "voc2tzx/pipeline/Worker.h"

#include <chrono>
#include <system_error>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voc2tzx {
namespace {

// How long a watching thread watches: on a virtual machine going to sleep
// and being woken costs tens of microseconds each.
constexpr auto kSpin = std::chrono::microseconds(500);

// May return with nothing ready once the time is up, so both callers check again under the lock.
template <typename Ready>
void SpinUntil(const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    while (!ready()) {
        for (int i = 0; i < 64; ++i) {
#if defined(__SSE2__)
            _mm_pause();
#endif
        }
        if (std::chrono::steady_clock::now() > until) return;
    }
}

}  // namespace

Worker::Worker(bool own_thread, bool watch) : watch_(watch) {
    if (!own_thread) return;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: the tasks run on the caller's, as they would
        // with one thread, with the same results.
    }
}

Worker::~Worker() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Worker::Post(std::function<void()> task) {
    if (!thread_.joinable()) {
        // Both counts rise together, so Wait never blocks without a thread.
        ++posted_;
        ++done_;
        if (!failure_) {
            try {
                task();
            } catch (...) {
                failure_ = std::current_exception();
            }
        }
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ++posted_;
    }
    changed_.notify_all();
}

void Worker::Wait(std::size_t leave) {
    if (watch_ && thread_.joinable()) SpinUntil([&] { return done_ + leave >= posted_; });
    std::unique_lock lock(mutex_);
    // With 5 posted and 2 to leave, this returns once 3 are done. Adding avoids the wrap-around of
    // subtracting when fewer than `leave` were posted.
    changed_.wait(lock, [&] { return done_ + leave >= posted_; });
    // The failure is not cleared, so later Waits throw it too.
    if (failure_) std::rethrow_exception(failure_);
}

void Worker::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (watch_ && tasks_.empty() && !stopping_) {
            // With the queue empty, every posted task is done, so a posted count above this means
            // new work.
            const std::size_t taken = done_;
            lock.unlock();
            SpinUntil([&] { return stopping_ || posted_ > taken; });
            lock.lock();
        }
        changed_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        if (!failure_) {
            lock.unlock();
            std::exception_ptr failure;
            try {
                task();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            if (failure && !failure_) failure_ = failure;
        }
        // Tasks skipped after a failure count as well, or Wait would never end.
        ++done_;
        changed_.notify_all();
    }
}

}  // namespace voc2tzx
