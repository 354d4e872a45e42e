#include "voc2tzx/pipeline/HelperThreads.h"

#include <utility>

#include "voc2tzx/pipeline/StartThreads.h"

namespace voc2tzx {

HelperThreads::HelperThreads(unsigned count) : threads_(StartThreads(count, [this] { Serve(); })) {}

HelperThreads::~HelperThreads() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        work_.clear();
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void HelperThreads::Run(std::function<void()> work) { Give(std::move(work), false); }

void HelperThreads::RunFirst(std::function<void()> work) { Give(std::move(work), true); }

void HelperThreads::Give(std::function<void()> work, bool first) {
    if (threads_.empty()) {
        work();
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        if (first) {
            work_.push_front(std::move(work));
        } else {
            work_.push_back(std::move(work));
        }
    }
    ready_.notify_one();
}

void HelperThreads::Serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        ready_.wait(lock, [&] { return stopping_ || !work_.empty(); });
        if (stopping_) return;
        std::function<void()> work = std::move(work_.front());
        work_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace voc2tzx
