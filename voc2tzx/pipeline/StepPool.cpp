/*
 * Runs one step of indexed tasks at a time on the pool's threads and the calling thread. Run
 * publishes the task, its count and a new step number under the mutex; woken threads and the
 * caller then claim indices through Help. Calls to Run must not overlap, since they would share
 * the same step fields.
 */
#include "voc2tzx/pipeline/StepPool.h"

#include <system_error>

namespace voc2tzx {

StepPool::StepPool(unsigned threads) {
    for (unsigned t = 1; t < threads; ++t) {
        try {
            threads_.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the steps run on fewer, with the same results.
            break;
        }
    }
}

StepPool::~StepPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    step_begun_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void StepPool::Help(std::unique_lock<std::mutex>& lock) {
    while (task_ != nullptr && next_ < count_ && !failure_) {
        // Claimed and counted under one hold of the lock, so Run cannot see zero running tasks
        // while a claimed one is about to start.
        const std::size_t i = next_++;
        ++running_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*task_)(i);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // The first failure is kept, and setting it ends the loop above for every thread.
        if (failure && !failure_) failure_ = failure;
        --running_;
    }
    if (running_ == 0) step_done_.notify_all();
}

void StepPool::Serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // A thread that wakes after its step has ended finds task_ null, and Help does nothing.
        step_begun_.wait(lock, [&] { return stopping_ || step_ != seen; });
        if (stopping_) return;
        seen = step_;
        Help(lock);
    }
}

void StepPool::Run(std::size_t count, const IndexedTask& task, const Task& meanwhile, bool share) {
    std::exception_ptr meanwhile_failure;
    if (!share || threads_.empty()) {
        // As on the threads: the tasks run whatever happened meanwhile.
        try {
            if (meanwhile) meanwhile();
        } catch (...) {
            meanwhile_failure = std::current_exception();
        }
        for (std::size_t i = 0; i < count; ++i) task(i);
        if (meanwhile_failure) std::rethrow_exception(meanwhile_failure);
        return;
    }
    std::unique_lock lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    failure_ = nullptr;
    ++step_;
    lock.unlock();
    step_begun_.notify_all();
    try {
        if (meanwhile) meanwhile();
    } catch (...) {
        meanwhile_failure = std::current_exception();
    }
    lock.lock();
    Help(lock);
    // Help returns once no index is left to claim, while other threads may still be using the
    // caller's task.
    step_done_.wait(lock, [&] { return running_ == 0; });
    // No thread begins a task of this step from here on.
    task_ = nullptr;
    std::exception_ptr failure = meanwhile_failure ? meanwhile_failure : failure_;
    failure_ = nullptr;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace voc2tzx
