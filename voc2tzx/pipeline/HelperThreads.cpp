/*
 * Runs queued work and the pipeline's stage jobs on one set of threads, the queue and the counts
 * kept under one mutex. Start splits the threads by index: the low ones loop in ServeStages, the
 * rest in ServeWork, each group asleep on its own condition variable. Share queues helper tasks
 * and then takes shares on its caller too, so it finishes even if no helper ever comes free. Serve
 * has to come before Start, which fixes the split.
 */
#include "voc2tzx/pipeline/HelperThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "voc2tzx/pipeline/StartThreads.h"

namespace voc2tzx {
namespace {

// What the caller and its helpers share. A helper that comes free only
// after every share was taken touches nothing but `next`: the work it
// would call may be gone by then.
struct Shares {
    const std::function<void(std::size_t)>* work = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable all_done;
    std::size_t done = 0;
    std::exception_ptr failure;
};

void TakeShares(Shares& shares) {
    while (true) {
        // Relaxed is enough: the counter only has to give each index once, and results are passed
        // on through the mutex below. With a count of 3 and two threads, 0, 1 and 2 are run, and 3
        // and 4 end the two loops.
        const std::size_t k = shares.next.fetch_add(1, std::memory_order_relaxed);
        if (k >= shares.count) return;
        std::exception_ptr failure;
        try {
            (*shares.work)(k);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(shares.mutex);
        if (failure && !shares.failure) shares.failure = failure;
        // A share that threw is counted as well, or Share would wait for ever.
        if (++shares.done == shares.count) shares.all_done.notify_all();
    }
}

}  // namespace

HelperThreads::~HelperThreads() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        work_.clear();
    }
    stages_ready_.notify_all();
    work_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void HelperThreads::Start() {
    if (!threads_.empty() || count_ == 0) return;
    // Under the lock, so that the threads see their list whole before they
    // take any work. The first so many serve the stages, as before any
    // other work: a stage's state stays in their caches.
    const std::lock_guard lock(mutex_);
    const unsigned for_stages = stages_ != nullptr ? most_in_stages_ : 0;
    threads_ = StartThreads(count_, [this, for_stages](unsigned t) {
        if (t < for_stages) {
            ServeStages();
        } else {
            ServeWork();
        }
    });
    // With 6 threads running and 4 for the stages, 2 are left; with only 3 running, 0, where a
    // plain unsigned subtraction would wrap.
    work_threads_ = threads_.size() > for_stages ? threads_.size() - for_stages : 0;
    // Cleared even if no thread could be had: a later Start then does nothing, and Give goes on
    // running work on its caller.
    count_ = 0;
}

void HelperThreads::Give(std::function<void()> work, bool first) {
    if (threads_.empty()) {
        work();
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (first) {
            work_.push_front({std::move(work), false});
        } else {
            work_.push_back({std::move(work), true});
        }
    }
    work_ready_.notify_one();
}

void HelperThreads::Serve(Stages& stages, unsigned most) {
    const std::lock_guard lock(mutex_);
    stages_ = &stages;
    most_in_stages_ = most;
    rules_.ServeStages(most);
}

void HelperThreads::Leave() {
    std::unique_lock lock(mutex_);
    // Cleared before the wait, so that no further thread enters while those inside come out.
    stages_ = nullptr;
    rules_.ServeStages(0);
    left_.wait(lock, [&] { return rules_.InStages() == 0; });
}

bool HelperThreads::StagesReady() const {
    return stages_ != nullptr && rules_.MayEnterStages(stages_->HasJob());
}

// Work its caller waits for stands first in the queue.
bool HelperThreads::WorkReady() const { return !work_.empty() && rules_.MayBegin(work_.front().beside); }

void HelperThreads::ServeStages() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (StagesReady()) {
            rules_.EnteredStages();
            Stages* stages = stages_;
            stages->RunJobs(lock);
            rules_.LeftStages();
            if (rules_.InStages() == 0 && stages_ == nullptr) left_.notify_all();
            continue;
        }
        ++sleeping_;
        stages_ready_.wait(lock, [&] { return stopping_ || StagesReady(); });
        --sleeping_;
    }
}

void HelperThreads::ServeWork() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (WorkReady()) {
            Work work = std::move(work_.front());
            work_.pop_front();
            rules_.Began(work.beside);
            lock.unlock();
            work.run();
            lock.lock();
            // Nobody is notified that a place came free: this thread looks at the queue again
            // itself before it sleeps.
            rules_.Ended(work.beside);
            continue;
        }
        work_ready_.wait(lock, [&] { return stopping_ || WorkReady(); });
    }
}

void HelperThreads::Share(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    // The caller takes shares too, so 2 shares ask for one helper at most.
    const std::size_t others = std::min(work_threads_, count - 1);
    // Shared ownership, as a helper task may still be queued when Share returns; it then finds no
    // index left.
    auto shares = std::make_shared<Shares>();
    shares->work = &work;
    shares->count = count;
    for (std::size_t h = 0; h < others; ++h) RunFirst([shares] { TakeShares(*shares); });
    TakeShares(*shares);
    std::unique_lock lock(shares->mutex);
    // Only shares already begun are left: they end.
    shares->all_done.wait(lock, [&] { return shares->done == shares->count; });
    if (shares->failure) std::rethrow_exception(shares->failure);
}

void ShareAmong(HelperThreads* helpers, std::size_t count, const std::function<void(std::size_t)>& work) {
    if (helpers != nullptr) return helpers->Share(count, work);
    std::exception_ptr failure;
    for (std::size_t k = 0; k < count; ++k) {
        try {
            work(k);
        } catch (...) {
            // The remaining shares still run after a failure, as they do on the pool, and the
            // first exception is the one thrown.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace voc2tzx
